/*
 * Connects each kind of property row with its editor control. The grid first calls createControls,
 * which fills the row's control pointers, then setUp, which loads the value text into the control
 * and connects its signals. From then on a user's change runs through onchange, which turns the
 * control's state back into text for setValue, where it may be refused. The signal handlers
 * capture the row, so the controls must be deleted before it.
 */
#include "remnants/widgets/PropGridRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "framework/SysUtils.h"
#include "remnants/widgets/QtText.h"
#include "remnants/widgets/TPropStrGrid.h"
#include "remnants/widgets/TSpinGaugeEdit.h"

namespace remnants {

namespace {

// Date-time values count days from 1899-12-30, the time of day as the fraction.
QDateTime fromDays(double days) {
  // UTC has no daylight saving jumps, so a day is 86400000 ms throughout; 1.5 gives 1899-12-31
  // 12:00.
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  return epoch.addMSecs(static_cast<qint64>(std::llround(days * 86400000.0)));
}

QDateTime secondsEpoch() { return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC); }

// Calls back on a left press, before the control handles it.
class PressFilter : public QObject {
 public:
  PressFilter(QObject* parent, std::function<void(QMouseEvent*)> onPress) : QObject(parent), onPress_(std::move(onPress)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      onPress_(static_cast<QMouseEvent*>(event));
      // Returning true stops the press here: the control's own press handling does not run, so the
      // effect of the press is up to the callback.
      return true;
    }
    return false;
  }

 private:
  std::function<void(QMouseEvent*)> onPress_;
};

void onPress(QWidget* control, std::function<void(QMouseEvent*)> handler) {
  // The filter is a child of the control and is deleted with it.
  control->installEventFilter(new PressFilter(control, std::move(handler)));
}

}  // namespace

void PropGridRowDlg::createControls(TPropStrGrid& grid) { grid.addDlg(button, edit); }

void PropGridRowDlg::setUp(TPropStrGrid&) {
  button->setText(QStringLiteral("..."));
  QObject::connect(button, &QPushButton::clicked, button, [this] { ondialog(button); });
  edit->setText(toQString(value));
  editors = {edit};
  rightButton = button;
  // textEdited fires on the user's typing but not on setText, so filling the edit from code does
  // not come back through onchange.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [this] { onchange(edit); });
  button->setEnabled(!readOnly);
  edit->setEnabled(editEnabled());
}

void PropGridRowDlg::onchange(QObject*) { setValue(toStr(edit->text())); }

void PropGridRowDlg::ondialog(QObject*) {
  if (!dialog) return;
  if (const auto chosen = dialog(value)) {
    setValue(*chosen);
    // Read back from the row and not from the dialog's answer: after a refusal the edit shows the
    // value that stayed.
    edit->setText(toQString(getValue()));
  }
}

void PropGridRowTime::createControls(TPropStrGrid& grid) { grid.addTime(picker); }

void PropGridRowTime::setUp(TPropStrGrid& grid) {
  // The picker is filled before its signal is connected, or this would already count as a change.
  // The cell then gets the readable text in place of the raw seconds the grid put there.
  picker->setDateTime(fromDays(days(value.toInt())));
  grid.setCell(index, 1, toStr(shown()));
  editors = {picker};
  picker->setEnabled(!readOnly);
  QObject::connect(picker, &QDateTimeEdit::dateTimeChanged, picker, [this] { onchange(picker); });
}

double PropGridRowTime::days(int32_t seconds) const { return Varnu::secondsToDateTime(seconds); }

QString PropGridRowTime::shown() const { return QLocale().toString(picker->time(), QLocale::ShortFormat); }

void PropGridRowTime::onchange(QObject*) {
  QDateTime chosen = picker->dateTime();
  chosen.setTimeSpec(Qt::UTC);
  const Varnu::Str seconds(static_cast<int>(secondsEpoch().secsTo(chosen)));
  setValue(seconds);
  // setValue has just put the bare number in the cell, such as 86400 for 2000-01-02 00:00. If it
  // was accepted, the formatted text replaces it; after a refusal the cell still shows the old
  // text.
  if (grid && value == seconds) grid->setCell(index, 1, toStr(shown()));
}

void PropGridRowDate::createControls(TPropStrGrid& grid) { grid.addDate(picker); }

double PropGridRowDate::days(int32_t seconds) const { return Varnu::secondsToDate(seconds); }

QString PropGridRowDate::shown() const { return QLocale().toString(picker->date(), QLocale::ShortFormat); }

void PropGridRowChk::createControls(TPropStrGrid& grid) { grid.addChk(box); }

void PropGridRowChk::setUp(TPropStrGrid& grid) {
  box->show();
  box->resize(box->width(), 10);
  box->setText(QString());
  // Text other than checkedText leaves the box unchecked. This comes before the connect below, so
  // that loading does not write the value back.
  box->setChecked(value == TPropStrGrid::checkedText);
  editors = {box};
  box->setEnabled(!readOnly);
  QObject::connect(box, &QCheckBox::toggled, box, [this] { onchange(box); });
  // The first press goes through the grid, which toggles the box and makes the row current; later
  // ones arrive at onreclick.
  onPress(box, [this, &grid](QMouseEvent* event) { grid.pressFromEditor(this, pressed, box, event, true); });
}

// The box shows its row's state in every row in sight, not only in the current one.
void PropGridRowChk::setCtrlVisible(bool) { resize(); }

void PropGridRowChk::resize() {
  if (!grid) return;
  const QRect cell = grid->valueCellInParent(index);
  // placeInCell also decides whether the box is visible, which is why setCtrlVisible can ignore
  // its argument.
  grid->placeInCell(box, index, QRect(cell.left(), cell.top() + 2, cell.width(), cell.height() - 2));
}

// Once the row is current, a further press on the box toggles it like any check box.
void PropGridRowChk::onreclick(PropGridRow*) { box->toggle(); }

void PropGridRowChk::onchange(QObject*) { setValue(box->isChecked() ? TPropStrGrid::checkedText : Varnu::Str("0")); }

void PropGridRowEdit::createControls(TPropStrGrid& grid) { grid.addEdit(edit); }

void PropGridRowEdit::setUp(TPropStrGrid&) {
  edit->setText(toQString(value));
  editors = {edit};
  edit->setEnabled(!readOnly);
  QObject::connect(edit, &QLineEdit::textEdited, edit, [this] { onchange(edit); });
}

void PropGridRowEdit::onchange(QObject*) { setValue(toStr(edit->text())); }

PropGridRowMaskEdit::PropGridRowMaskEdit(Varnu::Str name, Varnu::Str caption, Varnu::Str value, Varnu::Str mask)
    : PropGridRowEdit(std::move(name), std::move(caption), std::move(value)), mask(std::move(mask)) {}

void PropGridRowMaskEdit::setUp(TPropStrGrid& grid) {
  PropGridRowEdit::setUp(grid);
  edit->setInputMask(toQString(mask));
}

void PropGridRowSpin::createControls(TPropStrGrid& grid) { grid.addSpin(spin); }

void PropGridRowSpin::setUp(TPropStrGrid&) {
  // Limits and precision are in place before the value, and OnChange is set last, so loading the
  // value does not call onchange.
  spin->SetIncrement(increment);
  spin->SetPrecision(precision);
  spin->SetMinValue(minimum);
  spin->SetMaxValue(maximum);
  bool ok = false;
  // The C locale reads a point as the decimal separator whatever the user's settings; text that is
  // not a number starts the editor at 0.
  const double number = QLocale::c().toDouble(toQString(value), &ok);
  spin->SetValue(ok ? number : 0);
  editors = {spin};
  spin->setEnabled(!readOnly);
  spin->OnChange = [this](TSpinGaugeEdit* sender) { onchange(sender); };
}

// Reading the value must not put the text right while the user is still typing it; leaving the
// edit does that, and the change it makes comes back here.
void PropGridRowSpin::onchange(QObject*) {
  const double typed = spin->CheckValue(spin->textValue());
  // Fixed notation with the row's precision: 2.5 at precision 2 is stored as 2.50.
  setValue(toStr(QLocale::c().toString(typed, 'f', precision)));
}

void PropGridRowCombo::createControls(TPropStrGrid& grid) { grid.addCombo(combo); }

void PropGridRowCombo::setUp(TPropStrGrid& grid) {
  // Items appear in ascending key order, but the row's value is the item's text, not its key.
  // Adding the first item selects it, so the signal is connected only once the list is filled and
  // the value chosen.
  for (const auto& [key, item] : items) combo->addItem(toQString(item.text));
  grid.setCell(index, 1, value);
  // A list that is not editable can only select an entry it holds; for an unknown text the first
  // entry stays selected while value and cell keep their text.
  combo->setCurrentText(toQString(value));
  editors = {combo};
  combo->setEnabled(!readOnly);
  QObject::connect(combo, &QComboBox::currentTextChanged, combo, [this] { onchange(combo); });
}

void PropGridRowCombo::onchange(QObject*) { setValue(toStr(combo->currentText())); }

PropGridRowColor::PropGridRowColor(Varnu::Str name, Varnu::Str caption, Varnu::Str value, OrmaColorList colours,
                                   PropColorDialog* dialog)
    : PropGridEditorRow(std::move(name), std::move(caption), std::move(value)),
      colours(std::move(colours)),
      colorDialog(dialog) {}

void PropGridRowColor::createControls(TPropStrGrid& grid) {
  edit = new QLineEdit(grid.editorParent());
  button = new QPushButton(grid.editorParent());
  panel = new QFrame(grid.editorParent());
  // The swatch belongs to the panel and is deleted with it, so only the three outer controls are
  // handed to the grid.
  swatch = new QFrame(panel);
  for (QWidget* control : {static_cast<QWidget*>(edit), static_cast<QWidget*>(button), static_cast<QWidget*>(panel)}) {
    grid.own(control);
  }
  edit->hide();
  button->hide();
  button->setText(QStringLiteral("..."));
  QObject::connect(button, &QPushButton::clicked, button, [this] { ondialog(button); });
  panel->setAutoFillBackground(true);
  panel->setBackgroundRole(QPalette::Base);
  swatch->setAutoFillBackground(true);
  // Its own role: it would take the panel's, and fill with the panel's colour in place of its own.
  swatch->setBackgroundRole(QPalette::Window);
  panel->show();
}

void PropGridRowColor::setUp(TPropStrGrid& grid) {
  // The panel covers the start of the cell; the text follows after it.
  grid.setCell(index, 1, Varnu::Str(u' ', 17) + value);
  edit->setText(toQString(value));
  paintSwatch(OrmaColorValueById(colours, OrmaColorIdByName(colours, value)));
  button->setEnabled(true);
  edit->setEnabled(false);
  QObject::connect(edit, &QLineEdit::textEdited, edit, [this] { onchange(edit); });
  onPress(swatch, [this, &grid](QMouseEvent* event) { grid.pressFromEditor(this, pressed, panel, event, false); });
}

void PropGridRowColor::onchange(QObject*) { setValue(toStr(edit->text())); }

void PropGridRowColor::paintSwatch(uint32_t colourValue) {
  // For 0xFF8000 the parts are red 0, green 128 and blue 255.
  QPalette palette = swatch->palette();
  // The colour list keeps the GUI library's encoding: red in the low byte.
  palette.setColor(QPalette::Window, QColor(colourValue & 0xFF, (colourValue >> 8) & 0xFF, (colourValue >> 16) & 0xFF));
  swatch->setPalette(palette);
}

// Only the button comes and goes with the current row. This kind leaves editors and rightButton
// empty, so the base versions would do nothing.
void PropGridRowColor::setCtrlVisible(bool visible) { button->setVisible(visible); }

void PropGridRowColor::setTop(int y) {
  if (!grid) return;
  resize();
  const QRect cell = grid->valueCellInParent(index);
  button->setGeometry(cell.right() - cell.height() + 2, y, cell.height(), cell.height() - 2);
}

// The swatch shows in every row in sight, at the start of its value cell.
void PropGridRowColor::resize() {
  if (!grid) return;
  const QRect cell = grid->valueCellInParent(index);
  // In a cell 21 high the panel is 20 by 17 and the swatch 16 by 13, which leaves a rim of 2
  // pixels on each side.
  grid->placeInCell(panel, index, QRect(cell.left() + 1, cell.top() + 2, 20, cell.height() - 4));
  swatch->setGeometry(2, 2, 16, cell.height() - 8);
}

void PropGridRowColor::ondialog(QObject* sender) {
  if (!sender || !colorDialog) return;
  // Set before the dialog runs, so that it can open on the current colour; cancelling leaves the
  // row untouched.
  colorDialog->setColorText(value);
  if (!colorDialog->execute()) return;
  setValue(colorDialog->colorText());
  if (swatch) {
    bool ok = false;
    const int id = toQString(value).toInt(&ok);
    paintSwatch(OrmaColorValueById(colours, ok ? id : 0));
  }
  if (edit) edit->setText(toQString(getValue()));
  if (changedEvent) changedEvent(this);
}

}  // namespace remnants
