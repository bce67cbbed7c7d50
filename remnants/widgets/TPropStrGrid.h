#pragma once
// A two-column property grid: captions in a fixed column 0, values in column 1, and the current
// row's editor laid over its value cell. The grid owns its rows.
#include <QPointer>
#include <QTableWidget>
#include <functional>
#include <vector>

#include "framework/Str.h"
#include "remnants/widgets/PropGridRow.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;

namespace remnants {

class TSpinGaugeEdit;

class TPropStrGrid : public QTableWidget {
 public:
  explicit TPropStrGrid(QWidget* owner);
  ~TPropStrGrid() override;

  // The name of the row whose editor was shown last, by any grid.
  static Varnu::Str lastRowSelected;
  // The value text with which a check-box row starts checked.
  static const Varnu::Str checkedText;

  std::function<void(PropGridRow*)> moveEvent;

  void operator<<(PropGridEditorRow* row);
  void operator<<(PropGridRow* row);

  void addDlg(QPushButton*& button, QLineEdit*& edit);
  void addTime(QDateTimeEdit*& picker);
  void addDate(QDateTimeEdit*& picker);
  void addChk(QCheckBox*& box);
  void addMaskEdit(QLineEdit*& edit);
  void addEdit(QLineEdit*& edit);
  void addSpin(TSpinGaugeEdit*& spin);
  void addCombo(QComboBox*& combo);
  // For the rows that make their own controls (the colour row): parented like the others.
  QWidget* editorParent();
  void own(QWidget* control);

  void initRow(int index, PropGridRow* row);
  void ctrlShow(int index);
  void setCtrlVisible(bool visible);
  void selectFirst();
  int findPosName(const Varnu::Str& name) const;
  void resizeRows();
  void setText(const Varnu::Str& text);
  void clear();
  void adjustForm();

  void selUp();
  void selDown();
  void selHome();
  void selEnd();
  void selPriorPg();
  void selNextPg();
  void adjustUpDownSelection(int row);

  unsigned currentRowIndex() const { return currentRow_; }
  const std::vector<PropGridRow*>& rows() const { return rows_; }
  void setCell(int row, int column, const Varnu::Str& text);
  // The value cell of a row in the coordinates of the grid's parent.
  QRect valueCellInParent(int row) const;
  // Lays a control that shows in every row (a check box, a colour swatch) over its part of the
  // row's value cell, and shows it only while that cell is in sight.
  void placeInCell(QWidget* control, int row, const QRect& wanted) const;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 public:
  // The press on a check box or a colour swatch, passed on as a press on the grid.
  void pressFromEditor(PropGridRow* row, bool& pressed, QWidget* control, QMouseEvent* event, bool toggle);

 private:
  bool hasRow(unsigned index) const { return index < rows_.size(); }
  QRect inParent(const QRect& viewportRect) const;
  void scrolled();
  void fireMove();
  void selectValueCell(int row);
  void mouseWheelDown();
  void mouseWheelUp();
  template <class Control>
  Control* addControl();

  unsigned currentRow_ = 0;
  std::vector<PropGridRow*> rows_;
  // Parented to the grid's parent, but the grid's to destroy; a parent that goes first takes them along.
  // The controls made for a row are kept apart, entry i for row i: they go when the row goes.
  std::vector<QPointer<QWidget>> controls_;
  std::vector<std::vector<QPointer<QWidget>>> rowControls_;
  QWidget* form_;
};

}  // namespace remnants
