// The property grid on the offscreen platform: its shape, the owner form's size, navigation by
// hand-made key, wheel and mouse events with their move events, validation, the row kinds, and
// what clearing and scrolling do to the controls that lie over the cells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QListWidget>
#include <QTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "framework/Log.h"
#include "remnants/widgets/PropGridRows.h"
#include "remnants/widgets/TOrmaColorDialog.h"
#include "remnants/widgets/TPropStrGrid.h"
#include "remnants/widgets/TSpinGaugeEdit.h"
#include "remnants/QtApplication.h"

namespace {

using namespace remnants;
using Varnu::Str;

using remnants_test::application;
using remnants_test::key;
using remnants_test::type;

// Gives each test a shown form with an empty grid on it and counts the grid's move events in
// `moves`. Tests add rows with addEdits() or operator<< and then drive the grid by events.
class Grid : public ::testing::Test {
 protected:
  // The comma expression makes the QApplication before the form is constructed, since Qt allows no
  // widget without one; the form itself gets a null parent.
  Grid() : form((application(), nullptr)) {
    // The form is the grid's parent and deletes it, so the fixture keeps a plain pointer and has
    // no destructor.
    grid = new TPropStrGrid(&form);
    grid->setGeometry(0, 0, 250, 300);
    grid->moveEvent = [this](PropGridRow*) { ++moves; };
    form.show();
  }
  // Row i is named "row<i>", captioned "Row <i>" and holds the value "<i>". Returns the last row
  // added, or null for a count of 0.
  PropGridRowEdit* addEdits(int count) {
    PropGridRowEdit* last = nullptr;
    for (int i = 0; i < count; ++i) {
      last = new PropGridRowEdit(Str("row") << i, Str("Row ") << i, Str(i));
      *grid << last;
    }
    return last;
  }
  // The cast is unchecked, so the row at this index must be a PropGridRowEdit.
  QLineEdit* editor(int row) { return static_cast<PropGridRowEdit*>(grid->rows()[row])->edit; }
  // Presses in the middle of the row's value cell. The event goes to the viewport, because an item
  // view takes its mouse input there, and the row must already have an item in column 1.
  void click(int row) {
    const QPoint at = grid->visualItemRect(grid->item(row, 1)).center();
    QMouseEvent event(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &event);
  }
  // A cell without an item reads as empty text, so tests can compare cells that were never filled.
  QString cell(int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
  }
  // A left press on whatever control of the form lies at a point of the form.
  void pressAt(QPoint at) {
    // childAt() picks the visible child that a real pointer would hit, so a control lying over the
    // wrong cell is found here. A failed ASSERT leaves just this helper, not the test that called
    // it.
    QWidget* target = form.childAt(at);
    ASSERT_NE(target, nullptr);
    const QPoint local = target->mapFrom(&form, at);
    QMouseEvent event(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
  QWidget form;
  TPropStrGrid* grid;
  int moves = 0;
};

TEST_F(Grid, NewGridShape) {
  EXPECT_EQ(grid->columnCount(), 2);
  EXPECT_EQ(grid->columnWidth(0), 120);
  EXPECT_EQ(grid->columnWidth(1), 120);
  // The grid already has a row 0 before any property row is added.
  EXPECT_EQ(grid->rowHeight(0), 21);
  EXPECT_EQ(form.minimumWidth(), 180);
  addEdits(1);
  EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsSelectable);
  EXPECT_EQ(grid->item(0, 0)->text(), "Row 0");
  EXPECT_EQ(grid->item(0, 1)->text(), "0");
}

// The minimum height is (rows + 2) * 22 + 60: three rows give 170 and four give 192.
TEST_F(Grid, OwnerFormGrowsWithTheRows) {
  addEdits(3);
  EXPECT_EQ(form.minimumHeight(), 170);
  addEdits(1);
  EXPECT_EQ(form.minimumHeight(), 192);
}

// At either end the key changes nothing and sends no move event. Within the rows the index, the
// table's current row and the visible editor have to move together.
TEST_F(Grid, UpAndDownStopAtTheEnds) {
  addEdits(3);
  grid->ctrlShow(0);
  key(grid, Qt::Key_Up);
  EXPECT_EQ(grid->currentRowIndex(), 0u);
  EXPECT_EQ(moves, 0);
  key(grid, Qt::Key_Down);
  EXPECT_EQ(grid->currentRowIndex(), 1u);
  EXPECT_EQ(grid->currentRow(), 1);
  EXPECT_TRUE(editor(1)->isVisible());
  EXPECT_FALSE(editor(0)->isVisible());
  grid->ctrlShow(2);
  // Drops the event counted for the Down key above, so that the next check sees just the press at
  // the last row.
  moves = 0;
  key(grid, Qt::Key_Down);
  EXPECT_EQ(grid->currentRowIndex(), 2u);
  EXPECT_EQ(moves, 0);
  EXPECT_TRUE(editor(2)->isVisible());
}

// A page jump that would pass the end stops on the last row, and it counts as one move however
// many rows it crosses.
TEST_F(Grid, PageDownWithThreeRowsBelowShowsTheLast) {
  addEdits(4);
  grid->ctrlShow(0);
  key(grid, Qt::Key_PageDown);
  EXPECT_EQ(grid->currentRowIndex(), 3u);
  EXPECT_EQ(moves, 1);
  key(grid, Qt::Key_PageUp);
  EXPECT_EQ(grid->currentRowIndex(), 0u);
  EXPECT_EQ(moves, 2);
}

// Hiding the editor leaves the current row as it is, so bringing it back with Escape is no move.
TEST_F(Grid, EscapeShowsTheHiddenEditorAgain) {
  addEdits(2);
  grid->ctrlShow(1);
  grid->setCtrlVisible(false);
  key(grid, Qt::Key_Escape);
  EXPECT_TRUE(editor(1)->isVisible());
  EXPECT_EQ(moves, 0);
}

TEST_F(Grid, WheelAndMouseDownMoveWithOneMoveEventEach) {
  addEdits(3);
  grid->ctrlShow(0);
  // An angle delta of -120 is one wheel notch downwards. The same event object is sent again
  // below.
  QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid->viewport(), &down);
  EXPECT_EQ(grid->currentRowIndex(), 1u);
  EXPECT_EQ(moves, 1);
  click(2);
  EXPECT_EQ(grid->currentRowIndex(), 2u);
  EXPECT_EQ(moves, 2);
  // A press on the current row, like a wheel notch at the last row, sends no move event.
  click(2);
  EXPECT_EQ(moves, 2);
  QApplication::sendEvent(grid->viewport(), &down);
  EXPECT_EQ(moves, 2);
}

// A value that validateEvent refuses changes neither the row nor its cell, so the two still agree
// on the last accepted value.
TEST_F(Grid, RejectedValueLeavesValueAndCell) {
  PropGridRowEdit* row = addEdits(1);
  row->validateEvent = [](PropGridRow* r) { return r->value != u"bad"; };
  row->setValue(u"good");
  EXPECT_EQ(grid->item(0, 1)->text(), "good");
  row->setValue(u"bad");
  EXPECT_EQ(row->value, u"good");
  EXPECT_EQ(grid->item(0, 1)->text(), "good");
}

// The text "1" alone means checked here; "true" is an ordinary other value and leaves the box
// empty.
TEST_F(Grid, CheckRowStartsCheckedOnlyOnOne) {
  auto* one = new PropGridRowChk(u"a", u"A", u"1");
  auto* word = new PropGridRowChk(u"b", u"B", u"true");
  *grid << one;
  *grid << word;
  EXPECT_TRUE(one->box->isChecked());
  EXPECT_FALSE(word->box->isChecked());
}

TEST_F(Grid, FindPosNameIsCaseSensitive) {
  addEdits(2);
  EXPECT_EQ(grid->findPosName(u"row1"), 1);
  EXPECT_EQ(grid->findPosName(u"ROW1"), -1);
}

// The name of the row last shown is kept in the static lastRowSelected, which all grids share.
// ctrlShow(2) stores "row2", and the next grid finds that name at its own index 1. A name that the
// grid doesn't have falls back to row 0.
TEST_F(Grid, SelectFirstReopensTheRowOfTheSameName) {
  addEdits(3);
  grid->ctrlShow(2);
  // This grid and the next are locals with a parent: they are destroyed before the form and take
  // themselves off its list of children.
  TPropStrGrid other(&form);
  other << new PropGridRowEdit(u"x", u"X", u"");
  other << new PropGridRowEdit(u"row2", u"Row 2", u"");
  other.selectFirst();
  EXPECT_EQ(other.currentRowIndex(), 1u);
  TPropStrGrid third(&form);
  third << new PropGridRowEdit(u"y", u"Y", u"");
  third << new PropGridRowEdit(u"z", u"Z", u"");
  third.ctrlShow(1);
  third.selectFirst();
  EXPECT_EQ(third.currentRowIndex(), 1u);
  TPropStrGrid::lastRowSelected = u"absent";
  third.selectFirst();
  EXPECT_EQ(third.currentRowIndex(), 0u);
}

TEST_F(Grid, ColourRowReadsANameThenAnIdFromTheDialog) {
  // The rows get the addresses of these colours, and the fixture destroys the grid after the test
  // body has ended, so the colours are static.
  static const OrmaColor red{u"Red", 4, 0x0000FF};
  static const OrmaColor green{u"Green", 9, 0x008000};
  struct Dialog : PropColorDialog {
    Str text;
    void setColorText(const Str& t) override { text = t; }
    Str colorText() const override { return u"9"; }
    // Accepts only if the row handed over its current value first, so the test also proves that
    // setColorText() comes before execute().
    bool execute() override { return text == u"red"; }
  } dialog;
  auto* row = new PropGridRowColor(u"c", u"Colour", u"red", {&red, &green}, &dialog);
  int changed = 0;
  row->changedEvent = [&changed](PropGridRow*) { ++changed; };
  *grid << row;
  // The 17 leading spaces keep the text clear of the swatch that lies over the cell.
  EXPECT_EQ(grid->item(0, 1)->text(), QString(17, ' ') + "red");
  EXPECT_EQ(row->swatch->grab().toImage().pixelColor(5, 5), QColor(255, 0, 0));
  row->ondialog(row->button);
  EXPECT_EQ(row->value, u"9");
  EXPECT_EQ(row->swatch->grab().toImage().pixelColor(5, 5), QColor(0, 128, 0));
  EXPECT_EQ(row->edit->text(), "9");
  // One change for the dialog's choice; adding the row to the grid counted none.
  EXPECT_EQ(changed, 1);
}

// Keys that the grid doesn't use for moving go to the current row's onkey(), but row 0 gets none.
// Down is used up by the grid, so the second row records F2 alone.
TEST_F(Grid, OtherKeysGoToTheCurrentRowExceptRowZero) {
  struct KeyRow : PropGridRowEdit {
    using PropGridRowEdit::PropGridRowEdit;
    std::vector<int> keys;
    void onkey(int code) override { keys.push_back(code); }
  };
  auto* first = new KeyRow(u"a", u"A", u"");
  auto* second = new KeyRow(u"b", u"B", u"");
  *grid << first;
  *grid << second;
  grid->ctrlShow(0);
  key(grid, Qt::Key_F2);
  grid->ctrlShow(1);
  key(grid, Qt::Key_F2);
  key(grid, Qt::Key_Down);
  EXPECT_TRUE(first->keys.empty());
  EXPECT_EQ(second->keys, std::vector<int>{Qt::Key_F2});
}

// The press goes straight to the box and not to the viewport, so the box itself has to make its
// row current. It toggles on the press, without a release, and a second press toggles back with no
// further move event.
TEST_F(Grid, PressOnACheckBoxSelectsItsRowAndToggles) {
  addEdits(1);
  auto* row = new PropGridRowChk(u"c", u"C", u"0");
  *grid << row;
  grid->ctrlShow(0);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), row->box->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(row->box, &press);
  EXPECT_TRUE(row->pressed);
  EXPECT_TRUE(row->box->isChecked());
  EXPECT_EQ(row->value, u"1");
  EXPECT_EQ(grid->currentRowIndex(), 1u);
  EXPECT_EQ(moves, 1);
  QApplication::sendEvent(row->box, &press);
  EXPECT_FALSE(row->box->isChecked());
  EXPECT_EQ(moves, 1);
}

// After clear() a control may be deleted or merely hidden. One that still exists gets a press all
// the same, and it must not act on its removed row.
TEST_F(Grid, ClearedRowsLeaveNoControlThatReachesThem) {
  static const OrmaColor red{u"Red", 4, 0x0000FF};
  auto* check = new PropGridRowChk(u"c", u"C", u"0");
  auto* colour = new PropGridRowColor(u"k", u"K", u"red", {&red}, nullptr);
  *grid << check;
  *grid << colour;
  grid->ctrlShow(1);
  // QPointer turns null when its widget is deleted, which is how the loop below tells the two
  // outcomes apart.
  const std::vector<QPointer<QWidget>> controls{check->box, colour->panel, colour->swatch, colour->button};
  grid->clear();
  for (const QPointer<QWidget>& control : controls) {
    if (!control) continue;
    EXPECT_FALSE(control->isVisible()) << control->metaObject()->className();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), control->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(control, &press);
  }
  EXPECT_EQ(moves, 0);
}

// clear() leaves the table with one blank row. The next property row has to fill that one instead
// of going below it, or every index would be off by one. The form's minimum height follows the new
// count too, from 170 down to 148.
TEST_F(Grid, RowsAddedAfterClearLandInTheirOwnRows) {
  addEdits(3);
  grid->clear();
  EXPECT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(cell(0, 0), "");
  EXPECT_EQ(cell(0, 1), "");
  *grid << new PropGridRowEdit(u"a", u"A", u"a");
  *grid << new PropGridRowEdit(u"b", u"B", u"b");
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(cell(0, 0), "A");
  EXPECT_EQ(cell(0, 1), "a");
  EXPECT_EQ(cell(1, 0), "B");
  EXPECT_EQ(cell(1, 1), "b");
  EXPECT_EQ(form.minimumHeight(), (2 + 2) * 22 + 60);
}

// Every second row a check box, the others a colour swatch: both stay on their own cells.
TEST_F(Grid, CheckBoxesAndSwatchesFollowTheirCellsWhenTheGridScrolls) {
  static const OrmaColor red{u"Red", 4, 0x0000FF};
  std::vector<QWidget*> shown;
  for (int i = 0; i < 30; ++i) {
    if (i % 2 == 0) {
      auto* row = new PropGridRowChk(Str("r") << i, Str("R") << i, u"0");
      *grid << row;
      shown.push_back(row->box);
    } else {
      auto* row = new PropGridRowColor(Str("r") << i, Str("R") << i, u"red", {&red}, nullptr);
      *grid << row;
      shown.push_back(row->panel);
    }
  }
  grid->ctrlShow(0);
  // Thirty rows are far taller than the 300 pixels of the grid, so row 10 can really reach the top
  // and rows 0 to 9 leave the view.
  grid->scrollToItem(grid->item(10, 1), QAbstractItemView::PositionAtTop);
  // The controls lie on the form and not inside the viewport, so the viewport's rectangle is
  // mapped to the form before it is compared with the cells.
  const QRect viewport(grid->viewport()->mapTo(&form, QPoint(0, 0)), grid->viewport()->size());
  for (int i = 0; i < 30; ++i) {
    const QRect cellRect = grid->valueCellInParent(i);
    // A control shows only while its whole cell is in view. The viewport doesn't clip widgets that
    // belong to the form, so at a half-visible row the control would stick out over the edge.
    EXPECT_EQ(shown[i]->isVisible(), viewport.contains(cellRect)) << "row " << i;
    if (shown[i]->isVisible()) {
      EXPECT_TRUE(cellRect.contains(shown[i]->geometry())) << "row " << i;
    }
  }
  EXPECT_FALSE(shown[0]->isVisible());
  ASSERT_TRUE(shown[10]->isVisible());
  // Where row 10 now shows, a press reaches row 10's box, not row 0's.
  pressAt(grid->valueCellInParent(10).topLeft() + QPoint(6, 8));
  EXPECT_EQ(grid->currentRowIndex(), 10u);
  EXPECT_EQ(grid->rows()[10]->value, u"1");
  EXPECT_EQ(grid->rows()[0]->value, u"0");
}

TEST_F(Grid, SpinRowLeavesTheTextAsTypedUntilAccepted) {
  auto* row = new PropGridRowSpin(u"s", u"S", u"7");
  row->minimum = -10;
  *grid << row;
  grid->ctrlShow(0);
  // Puts the cursor behind the 7 with nothing selected, so that Backspace removes that digit.
  row->spin->end(false);
  type(row->spin, "\b-5", [] {});
  EXPECT_EQ(row->spin->text(), "-5");
  EXPECT_EQ(row->value, u"-5");
  // The text becomes "-50", below the minimum of -10, and Return limits it to -10.
  type(row->spin, "0", [] {});
  key(row->spin, Qt::Key_Return);
  EXPECT_EQ(row->spin->text(), "-10");
  EXPECT_EQ(row->value, u"-10");
}

// Values are seconds since the start of 2000, in decimal or hexadecimal. 0xE10 is 3600, so 01:00;
// 90000 is 86400 + 3600, so the second of January, and the date row drops the odd hour.
TEST_F(Grid, TimeAndDateRowsCountSecondsSince2000) {
  auto* time = new PropGridRowTime(u"t", u"T", u"0xE10");
  auto* date = new PropGridRowDate(u"d", u"D", u"90000");
  *grid << time;
  *grid << date;
  EXPECT_EQ(time->picker->time(), QTime(1, 0));
  EXPECT_EQ(grid->item(0, 1)->text(), QLocale().toString(QTime(1, 0), QLocale::ShortFormat));
  EXPECT_EQ(date->picker->date(), QDate(2000, 1, 2));
  EXPECT_EQ(date->picker->time(), QTime(0, 0));
  time->picker->setTime(QTime(2, 0));
  EXPECT_EQ(time->value, u"7200");
}

// The stored value uses a point whatever the locale, and "2,5" can't be read and counts as 0. A
// value set in the editor is written back with the row's precision, so 7.24 becomes "7.2".
TEST_F(Grid, SpinRowReadsItsValueWithAPoint) {
  auto* spin = new PropGridRowSpin(u"s", u"S", u"2.5");
  spin->precision = 1;
  auto* garbage = new PropGridRowSpin(u"g", u"G", u"2,5");
  // With a minimum below zero, the 0 expected later can't be the result of limiting to the
  // minimum.
  garbage->minimum = -10;
  *grid << spin;
  *grid << garbage;
  EXPECT_EQ(spin->spin->GetValue(), 2.5);
  EXPECT_EQ(garbage->spin->GetValue(), 0);
  spin->spin->SetValue(7.24);
  EXPECT_EQ(spin->value, u"7.2");
}

TEST_F(Grid, ComboRowListsItemsInKeyOrder) {
  auto* row = new PropGridRowCombo(u"k", u"K", u"Two");
  // Given as 7, 2, 5 and listed as 2, 5, 7, so index 1 is "Five". The items are set before the row
  // joins the grid.
  row->items = {{7, {u"Seven"}}, {2, {u"Two"}}, {5, {u"Five"}}};
  *grid << row;
  ASSERT_EQ(row->combo->count(), 3);
  EXPECT_EQ(row->combo->itemText(0), "Two");
  EXPECT_EQ(row->combo->itemText(2), "Seven");
  EXPECT_EQ(row->combo->currentText(), "Two");
  row->combo->setCurrentIndex(1);
  EXPECT_EQ(row->value, u"Five");
  EXPECT_EQ(grid->item(0, 1)->text(), "Five");
}

TEST_F(Grid, ReadOnlyRowsDisableTheirEditors) {
  auto* edit = new PropGridRowEdit(u"e", u"E", u"x");
  edit->readOnly = true;
  // This row isn't marked read-only, yet its text field is disabled: its value is changed through
  // the button.
  auto* dateTime = new PropGridRowDateTime(u"dt", u"DT", u"x");
  *grid << edit;
  *grid << dateTime;
  EXPECT_FALSE(edit->edit->isEnabled());
  EXPECT_TRUE(dateTime->button->isEnabled());
  EXPECT_FALSE(dateTime->edit->isEnabled());
}

TEST(ColorDialog, GivesTheChosenIdAndWhetherItWasAccepted) {
  application();
  static const OrmaColor red{u"Red", 4, 0x0000FF};
  static const OrmaColor green{u"Green", 9, 0x008000};
  // The list may hold a null entry; looking up "green" has to get past it.
  TOrmaColorDialog dialog(nullptr, {&red, nullptr, &green});
  dialog.setColorText(u"green");
  EXPECT_EQ(dialog.colorText(), u"9");
  dialog.setColorText(u"4");
  EXPECT_EQ(dialog.colorText(), u"4");
  // execute() blocks until the dialog closes, so the answer is queued first and arrives once the
  // dialog's own event loop runs.
  QTimer::singleShot(0, &dialog, &QDialog::accept);
  EXPECT_TRUE(dialog.execute());
  QTimer::singleShot(0, &dialog, &QDialog::reject);
  EXPECT_FALSE(dialog.execute());
}

// The grid resizes its parent only if that is a form. With a plain inner widget as parent it
// writes a log entry and leaves the outer form's minimum height at 0.
TEST(GridOwner, OwnerThatIsNoFormWritesTheLogEntry) {
  application();
  QTemporaryDir dir;
  const QString path = dir.filePath("program.log");
  Varnu::setProgramLogPath(Str(reinterpret_cast<const char16_t*>(path.utf16())));
  QWidget form;
  QWidget* inner = new QWidget(&form);
  {
    TPropStrGrid grid(inner);
    grid << new PropGridRowEdit(u"a", u"A", u"");
  }
  // The log path is shared by the whole program, so it is taken off the temporary file before that
  // file's directory is removed.
  Varnu::setProgramLogPath(Str());
  QFile log(path);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  // The number belongs to the expected log text, so it must be kept in step with what adjustForm
  // writes.
  EXPECT_TRUE(text.contains("TPropStrGrid::adjustForm:801")) << text.constData();
  EXPECT_TRUE(text.contains("Error in dynamic cast to TForm*"));
  EXPECT_TRUE(text.contains("\tPropStrGrid\tTPropStrGrid::adjustForm:801")) << text.constData();
  EXPECT_EQ(form.minimumHeight(), 0);
}

}  // namespace
