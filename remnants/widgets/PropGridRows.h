#pragma once
// The property grid's row kinds: each creates its editor through the grid, takes its value text
// into the editor, and writes the editor's changes back through setValue.
#include <QObject>
#include <map>
#include <optional>

#include "remnants/Colororma.h"
#include "remnants/widgets/PropGridRow.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLineEdit;
class QPushButton;

namespace remnants {

class TSpinGaugeEdit;

// A row with an edit and a "..." button; the dialog, when set, gives a new text or none.
class PropGridRowDlg : public PropGridEditorRow {
 public:
  using PropGridEditorRow::PropGridEditorRow;
  std::function<std::optional<Varnu::Str>(const Varnu::Str&)> dialog;
  QLineEdit* edit = nullptr;
  QPushButton* button = nullptr;

  void createControls(TPropStrGrid& grid) override;
  void setUp(TPropStrGrid& grid) override;
  void onchange(QObject* sender) override;
  virtual void ondialog(QObject* sender);

 protected:
  virtual bool editEnabled() const { return !readOnly; }
};

// A dialog row whose text changes only through the dialog.
class PropGridRowDateTime : public PropGridRowDlg {
 public:
  using PropGridRowDlg::PropGridRowDlg;

 protected:
  bool editEnabled() const override { return false; }
};

// Whole seconds since 2000-01-01 00:00 (decimal or "0x" hexadecimal) in a time or date picker.
class PropGridRowTime : public PropGridEditorRow {
 public:
  using PropGridEditorRow::PropGridEditorRow;
  QDateTimeEdit* picker = nullptr;

  void createControls(TPropStrGrid& grid) override;
  void setUp(TPropStrGrid& grid) override;
  void onchange(QObject* sender) override;

 protected:
  // The picker's start: the date and time of the value, or its date only.
  virtual double days(int32_t seconds) const;
  virtual QString shown() const;
};

class PropGridRowDate : public PropGridRowTime {
 public:
  using PropGridRowTime::PropGridRowTime;

  void createControls(TPropStrGrid& grid) override;

 protected:
  double days(int32_t seconds) const override;
  QString shown() const override;
};

class PropGridRowChk : public PropGridEditorRow {
 public:
  using PropGridEditorRow::PropGridEditorRow;
  bool pressed = false;
  QCheckBox* box = nullptr;

  void createControls(TPropStrGrid& grid) override;
  void setUp(TPropStrGrid& grid) override;
  void onreclick(PropGridRow* row) override;
  void onchange(QObject* sender) override;
  void setCtrlVisible(bool visible) override;
  void resize() override;
};

class PropGridRowEdit : public PropGridEditorRow {
 public:
  using PropGridEditorRow::PropGridEditorRow;
  QLineEdit* edit = nullptr;

  void createControls(TPropStrGrid& grid) override;
  void setUp(TPropStrGrid& grid) override;
  void onchange(QObject* sender) override;
};

// An edit under an input mask (Qt's mask syntax).
class PropGridRowMaskEdit : public PropGridRowEdit {
 public:
  PropGridRowMaskEdit(Varnu::Str name, Varnu::Str caption, Varnu::Str value, Varnu::Str mask);
  Varnu::Str mask;

  void setUp(TPropStrGrid& grid) override;
};

// A number with a point as its separator, edited in a spin edit.
class PropGridRowSpin : public PropGridEditorRow {
 public:
  using PropGridEditorRow::PropGridEditorRow;
  double minimum = 0;
  double maximum = 100;
  double increment = 1;
  int precision = 0;
  TSpinGaugeEdit* spin = nullptr;

  void createControls(TPropStrGrid& grid) override;
  void setUp(TPropStrGrid& grid) override;
  void onchange(QObject* sender) override;
};

struct ComboItem {
  Varnu::Str text;
};

class PropGridRowCombo : public PropGridEditorRow {
 public:
  using PropGridEditorRow::PropGridEditorRow;
  std::map<int32_t, ComboItem> items;
  QComboBox* combo = nullptr;

  void createControls(TPropStrGrid& grid) override;
  void setUp(TPropStrGrid& grid) override;
  void onchange(QObject* sender) override;
};

// What the colour row needs of a colour dialog.
class PropColorDialog {
 public:
  virtual ~PropColorDialog() = default;
  virtual void setColorText(const Varnu::Str& text) = 0;
  virtual Varnu::Str colorText() const = 0;
  // Shows the dialog modally; true when the user accepted.
  virtual bool execute() = 0;
};

// A colour swatch: the value names a colour when the row is added and is a decimal colour id
// after a choice in the dialog.
class PropGridRowColor : public PropGridEditorRow {
 public:
  PropGridRowColor(Varnu::Str name, Varnu::Str caption, Varnu::Str value, OrmaColorList colours,
                   PropColorDialog* dialog);
  bool pressed = false;
  QLineEdit* edit = nullptr;
  QFrame* swatch = nullptr;
  QFrame* panel = nullptr;
  QPushButton* button = nullptr;
  OrmaColorList colours;
  PropColorDialog* colorDialog;

  void createControls(TPropStrGrid& grid) override;
  void setUp(TPropStrGrid& grid) override;
  void onchange(QObject* sender) override;
  void setCtrlVisible(bool visible) override;
  void setTop(int y) override;
  void resize() override;
  void ondialog(QObject* sender);

 private:
  void paintSwatch(uint32_t colourValue);
};

}  // namespace remnants
