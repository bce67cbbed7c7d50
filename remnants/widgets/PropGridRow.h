#pragma once
// A row of the property grid: its name, caption and value text, the events the grid fires for it,
// and the editor controls it lays over its value cell while it is the current row.
#include <QWidget>
#include <functional>
#include <vector>

#include "framework/Str.h"

namespace remnants {

class TPropStrGrid;

class PropGridRow {
 public:
  using Event = std::function<void(PropGridRow*)>;

  PropGridRow(Varnu::Str name, Varnu::Str caption, Varnu::Str value);
  virtual ~PropGridRow() = default;
  PropGridRow(const PropGridRow&) = delete;
  PropGridRow& operator=(const PropGridRow&) = delete;

  Event enterEvent;
  Event spareEvent;
  Event leaveEvent;
  Event changedEvent;
  std::function<bool(PropGridRow*)> validateEvent;
  Varnu::Str name;
  Varnu::Str caption;
  Varnu::Str value;
  Varnu::Str spareText;
  TPropStrGrid* grid = nullptr;
  bool readOnly = false;
  int added = 0;
  int index = 0;

  virtual void onreclick(PropGridRow*) {}
  virtual void onchange(QObject* sender) = 0;
  // Takes the text unless the validate event refuses it; an accepted text shows in the value cell.
  virtual void setValue(const Varnu::Str& text);
  virtual Varnu::Str getValue() const { return value; }
  virtual void resize() {}
  virtual void onkey(int) {}
  virtual Varnu::Str getText() const { return value; }
  virtual void setCtrlVisible(bool visible) = 0;
  virtual void setTop(int y) = 0;

  // Typed rows create their controls and set them up when the grid adds them; a plain row has none.
  virtual bool typed() const { return false; }
  virtual void createControls(TPropStrGrid&) {}
  virtual void setUp(TPropStrGrid&) {}
};

// A row whose editor controls lie over its value cell: the first over the cell's width, a button
// (when there is one) at the cell's right end.
class PropGridEditorRow : public PropGridRow {
 public:
  using PropGridRow::PropGridRow;

  bool typed() const override { return true; }
  void setCtrlVisible(bool visible) override;
  void setTop(int y) override;

 protected:
  // The controls that show while the row is current; `button` is placed at the right end.
  std::vector<QWidget*> editors;
  QWidget* rightButton = nullptr;
};

}  // namespace remnants
