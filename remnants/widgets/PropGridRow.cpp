/*
 * Holds the shared step that changes a row's value and the placing of editors over a value cell. A
 * change goes through setValue, which asks the validate event before it updates the grid's cell;
 * the grid calls setTop and setCtrlVisible as rows become current.
 */
#include "remnants/widgets/PropGridRow.h"

#include "remnants/widgets/TPropStrGrid.h"

namespace remnants {

PropGridRow::PropGridRow(Varnu::Str name, Varnu::Str caption, Varnu::Str value)
    : name(std::move(name)), caption(std::move(caption)), value(std::move(value)) {}

void PropGridRow::setValue(const Varnu::Str& text) {
  // The event receives the row itself, so the new text must already be in value when it runs; a
  // refusal puts the old text back and leaves the cell alone.
  const Varnu::Str saved = value;
  value = text;
  const bool accepted = !validateEvent || validateEvent(this);
  if (!accepted) {
    value = saved;
    return;
  }
  if (grid) grid->setCell(index, 1, value);
}

void PropGridEditorRow::setCtrlVisible(bool visible) {
  for (QWidget* editor : editors) editor->setVisible(visible);
  if (rightButton) rightButton->setVisible(visible);
}

void PropGridEditorRow::setTop(int y) {
  if (!grid) return;
  const QRect cell = grid->valueCellInParent(index);
  // In a cell 100 wide and 21 high the editor gets 79 pixels and the button the last 21.
  const int buttonWidth = rightButton ? cell.height() : 0;
  for (QWidget* editor : editors) editor->setGeometry(cell.left(), y, cell.width() - buttonWidth, cell.height() - 2);
  if (rightButton) rightButton->setGeometry(cell.right() - buttonWidth + 1, y, buttonWidth, cell.height() - 2);
}

}  // namespace remnants
