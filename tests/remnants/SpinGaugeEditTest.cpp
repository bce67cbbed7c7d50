// The spin edit as a widget on the offscreen platform, driven by hand-made mouse and key events
// and checked by the pixels it paints and the text it shows while it is typed into.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "remnants/GaugeMath.h"
#include "remnants/widgets/TAGauge.h"
#include "remnants/widgets/TSpinGaugeEdit.h"
#include "remnants/widgets/TSpinGaugePopup.h"
#include "remnants/widgets/TUpDown.h"
#include "remnants/QtApplication.h"

namespace {

using remnants::TSpinGaugeEdit;

using remnants_test::application;
using remnants_test::key;
using remnants_test::type;

// `held` is the set of buttons down once the event has happened: left for a press or a drag, none
// for a release.
void send(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

void press(QWidget* target, QPoint at) { send(target, QEvent::MouseButtonPress, at, Qt::LeftButton); }
void release(QWidget* target, QPoint at) { send(target, QEvent::MouseButtonRelease, at, Qt::NoButton); }

// How far down its travel (0 top, 1000 bottom) a vertical slider draws its thumb: a vertical
// QSlider puts its minimum at the bottom.
int thumbFromTop(const QSlider* slider) {
  // The last argument turns the scale over, so the maximum gives 0 and the minimum 1000.
  return QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), slider->sliderPosition(), 1000, true);
}

// Gives each test a shown edit with a gauge. The C locale fixes the decimal point, and a width of
// 106 leaves the gauge 102 pixels, so that pointer positions and values can be compared easily.
class SpinEdit : public ::testing::Test {
 protected:
  // The comma expression makes the QApplication before the edit, which is a widget and can't exist
  // without one.
  SpinEdit() : edit((application(), nullptr), QLocale::c()) {
    edit.SetGuageHeight(10);
    edit.setGeometry(100, 100, 106, 60);
    edit.show();
  }
  // grab() paints the gauge at once, so no paint event has to be waited for.
  QImage gaugePicture() { return edit.gauge()->grab().toImage(); }
  TSpinGaugeEdit edit;
};

TEST_F(SpinEdit, NewControlShowsZero) {
  EXPECT_EQ(edit.text(), "0");
  EXPECT_EQ(edit.gauge()->width(), 102);
}

// The first press takes the value under the pointer. With an increment of 20 the same place gives
// 2.5 steps, rounded to 3, so 60. A drag past the left end stays at the minimum.
TEST_F(SpinEdit, GaugeDragSetsTheValue) {
  press(edit.gauge(), {50, 3});
  release(edit.gauge(), {50, 3});
  EXPECT_EQ(edit.text(), "50");
  edit.SetIncrementGauge(20);
  press(edit.gauge(), {50, 3});
  EXPECT_EQ(edit.text(), "60");
  send(edit.gauge(), QEvent::MouseMove, {-4, 3}, Qt::LeftButton);
  EXPECT_EQ(edit.text(), "0");
  release(edit.gauge(), {-4, 3});
}

TEST_F(SpinEdit, BarIsPaintedInTheRampColour) {
  edit.SetGuageBeginColor(QColor(0, 0, 0));
  edit.SetGuageEndColor(QColor(255, 255, 255));
  edit.SetValue(50);
  const QImage picture = gaugePicture();
  // From black to white the three channels are equal, so the result compares directly with a QRgb
  // although the two types order red and blue differently.
  const QRgb expected = remnants::barColour(0x000000, 0xFFFFFF, remnants::gaugeBar(50, {0, 100}, 0, 101).level);
  // The mask removes the alpha byte. x = 20 lies inside the half-filled bar, x = 90 beyond it.
  EXPECT_EQ(picture.pixel(20, 5) & 0xFFFFFF, expected);
  EXPECT_EQ(picture.pixel(90, 5), edit.palette().color(QPalette::Base).rgb());
}

TEST_F(SpinEdit, CentreModeAtTheCentreDrawsOnlyTheCentreLine) {
  edit.SetGaugeAroundCenter(50);
  edit.SetValue(50);
  const QImage picture = gaugePicture();
  // Taken from gaugeBar() with the same arguments as the painting, so this test checks the drawing
  // and leaves the arithmetic to the gauge's own tests. The line is present because a centre is
  // set.
  const int centre = *remnants::gaugeBar(50, {0, 100}, 50, 101).centreLine;
  const QRgb background = edit.palette().color(QPalette::Base).rgb();
  // The first and last columns are left out, as the bar isn't drawn there.
  for (int x = 1; x < picture.width() - 1; ++x) {
    if (x == centre) {
      EXPECT_EQ(picture.pixel(x, 5), edit.palette().color(QPalette::WindowText).rgb());
    } else {
      EXPECT_EQ(picture.pixel(x, 5), background) << x;
    }
  }
}

// A step that would pass a limit stops on it: 8 + 3 gives 10 and 2 - 3 gives 0.
TEST_F(SpinEdit, UpAndDownKeysStep) {
  edit.SetMaxValue(10);
  edit.SetIncrement(3);
  edit.SetValue(8);
  key(&edit, Qt::Key_Up);
  EXPECT_EQ(edit.text(), "10");
  edit.SetValue(2);
  key(&edit, Qt::Key_Down);
  EXPECT_EQ(edit.text(), "0");
}

// The value changes during the press, but the up-down goes back to its middle position through a
// queued call, so that happens only when the event loop runs.
TEST_F(SpinEdit, UpDownPositionReturnsTo50AfterTheQueuedCall) {
  press(edit.upDown(), {3, 2});
  EXPECT_EQ(edit.text(), "1");
  EXPECT_EQ(edit.upDown()->Position, 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(edit.upDown()->Position, 50);
}

// The popup lives as long as the button is held: the press opens it and the release closes it. It
// must not become the active window, or the edit would lose the activation while the user drags.
TEST_F(SpinEdit, PopupOpensUnderTheSpeedButton) {
  QToolButton* button = edit.speedButton();
  press(button, {4, 4});
  ASSERT_TRUE(edit.popup()->isVisible());
  const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
  EXPECT_EQ(edit.popup()->y(), below.y());
  EXPECT_TRUE(button->isDown());
  EXPECT_EQ(edit.popup()->width(), edit.TrackBarWidth());
  EXPECT_TRUE(edit.popup()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(edit.popup()->isActiveWindow());
  release(button, {4, 4});
  EXPECT_FALSE(edit.popup()->isVisible());
  EXPECT_FALSE(button->isDown());
}

TEST_F(SpinEdit, DraggingThePressedSpeedButtonMovesTheValue) {
  QToolButton* button = edit.speedButton();
  press(button, {4, 4});
  // The move is sent to the button, which holds the mouse during a drag, so a far point on the
  // screen is turned into the button's own coordinates.
  send(button, QEvent::MouseMove, button->mapFromGlobal(QPoint(100000, 0)), Qt::LeftButton);
  EXPECT_EQ(edit.text(), "100");
  // The track bar counts from 0 to 1000 whatever the range of the value.
  EXPECT_EQ(edit.trackBar()->value(), 1000);
  send(button, QEvent::MouseMove, button->mapFromGlobal(QPoint(-100000, 0)), Qt::LeftButton);
  EXPECT_EQ(edit.text(), "0");
  release(button, {4, 4});
}

// With all the text selected, a working cut would empty the edit and put "42" on the clipboard,
// and a working paste would bring in "keep".
TEST_F(SpinEdit, CutAndPasteLeaveTheClipboardAlone) {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->setText("keep");
  edit.SetValue(42);
  edit.selectAll();
  key(&edit, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "keep");
  EXPECT_EQ(edit.text(), "42");
  key(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.text(), "42");
}

TEST_F(SpinEdit, ContextMenuCutAndPasteDoNothing) {
  QClipboard* clipboard = QApplication::clipboard();
  // "7" is a valid number, so a paste that got through would show in the text and not be refused
  // for its content.
  clipboard->setText("7");
  edit.SetValue(42);
  edit.selectAll();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&edit, &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  int triggered = 0;
  for (QAction* action : menu->actions()) {
    // An action's text may carry its shortcut after a tab, so only the start is compared, and with
    // the line edit's own translation so that the language doesn't matter.
    if (action->text().startsWith(QLineEdit::tr("Cu&t")) || action->text().startsWith(QLineEdit::tr("&Paste"))) {
      action->trigger();
      ++triggered;
    }
  }
  menu->close();
  // Without this check the test would pass if the menu had no such entries and nothing was
  // triggered.
  EXPECT_EQ(triggered, 2);
  EXPECT_EQ(clipboard->text(), "7");
  EXPECT_EQ(edit.text(), "42");
}

TEST_F(SpinEdit, LeavingTheEditLimitsTheValue) {
  // A lone minus sign is no number; leaving the edit turns it into 0.
  edit.setText("-");
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(&edit, &out);
  EXPECT_EQ(edit.text(), "0");
}

// Upwards means larger: a pointer far above the popup gives the maximum with the thumb at the top,
// and one far below gives the minimum with the thumb at the bottom.
TEST_F(SpinEdit, VerticalPopupThumbFollowsThePointer) {
  edit.SetTrackBarOrientation(TSpinGaugeEdit::Orientation::vertical);
  QToolButton* button = edit.speedButton();
  QSlider* slider = edit.trackBar();
  press(button, {4, 4});
  send(button, QEvent::MouseMove, button->mapFromGlobal(QPoint(0, -100000)), Qt::LeftButton);
  EXPECT_EQ(edit.text(), "100");
  EXPECT_EQ(thumbFromTop(slider), 0) << "at the maximum the thumb sits at the top";
  send(button, QEvent::MouseMove, button->mapFromGlobal(QPoint(0, 100000)), Qt::LeftButton);
  EXPECT_EQ(edit.text(), "0");
  EXPECT_EQ(thumbFromTop(slider), 1000) << "at the minimum the thumb sits at the bottom";
  release(button, {4, 4});
}

struct OutOfRangeCase {
  TSpinGaugeEdit::Orientation orientation;
  const char* typed;
  int trackPosition;
};

// googletest finds this by argument-dependent lookup and uses it to describe the case in its
// messages.
void PrintTo(const OutOfRangeCase& c, std::ostream* out) {
  *out << (c.orientation == TSpinGaugeEdit::Orientation::vertical ? "vertical " : "horizontal ") << c.typed;
}

class SpinEditOutOfRange : public ::testing::TestWithParam<OutOfRangeCase> {};

// A typed value outside the range is limited only when the edit is left; the popup and the gauge
// meet it before that.
TEST_P(SpinEditOutOfRange, PopupAndGaugeTakeATypedValueFarOutsideTheRange) {
  const OutOfRangeCase& c = GetParam();
  application();
  TSpinGaugeEdit edit(nullptr, QLocale::c());
  edit.SetGuageHeight(10);
  edit.setGeometry(100, 100, 106, 60);
  edit.show();
  edit.SetTrackBarOrientation(c.orientation);
  edit.setText(c.typed);
  // Painting already reads the text, so the gauge meets the out-of-range value here, before the
  // popup does.
  edit.gauge()->grab();
  press(edit.speedButton(), {4, 4});
  // The position is limited to 0 or 1000 even where the typed value fits no 32-bit integer, such
  // as 99999999999 or 1e300.
  EXPECT_EQ(edit.trackBar()->value(), c.trackPosition);
  release(edit.speedButton(), {4, 4});
}

INSTANTIATE_TEST_SUITE_P(
    BothOrientations, SpinEditOutOfRange,
    ::testing::Values(OutOfRangeCase{TSpinGaugeEdit::Orientation::horizontal, "99999999999", 1000},
                      OutOfRangeCase{TSpinGaugeEdit::Orientation::vertical, "99999999999", 1000},
                      OutOfRangeCase{TSpinGaugeEdit::Orientation::horizontal, "-99999999999", 0},
                      OutOfRangeCase{TSpinGaugeEdit::Orientation::vertical, "1e300", 1000},
                      OutOfRangeCase{TSpinGaugeEdit::Orientation::horizontal, "-1e300", 0}));

struct TypingCase {
  QLocale locale;
  int precision;
  double start;
  const char* keys;
  const char* typed;     // the text after the keys, the gauge painted between them
  const char* accepted;  // after Return
};

// Backspace is written as <BS>, since the raw character would garble the message.
void PrintTo(const TypingCase& c, std::ostream* out) {
  *out << c.locale.name().toStdString() << " " << c.start << " then \"" << QString(c.keys).replace('\b', "<BS>").toStdString()
       << '"';
}

class SpinEditTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(SpinEditTyping, TextStaysAsTypedUntilTheEditIsAccepted) {
  const TypingCase& c = GetParam();
  application();
  TSpinGaugeEdit edit(nullptr, c.locale);
  edit.SetGuageHeight(10);
  edit.setGeometry(100, 100, 106, 60);
  edit.show();
  // Raises the maximum so that 1500 is in range; otherwise Return would limit it and hide what the
  // typing did.
  edit.SetMaxValue(10000);
  edit.SetPrecision(c.precision);
  edit.SetValue(c.start);
  // The cursor goes to the end with nothing selected, so the keys continue the text instead of
  // replacing it.
  edit.end(false);
  // Painting the gauge between two keys is what showed the faults of reading a half-typed text.
  type(&edit, c.keys, [&edit] { edit.gauge()->grab(); });
  EXPECT_EQ(edit.text(), c.typed);
  key(&edit, Qt::Key_Return);
  EXPECT_EQ(edit.text(), c.accepted);
}

// Numbers are shown without a group separator, and German uses a comma. With a minimum of 0, "-5"
// stays as typed and becomes 0 on Return. "-" and "12x" aren't numbers and become 0 as well.
INSTANTIATE_TEST_SUITE_P(
    Locales, SpinEditTyping,
    ::testing::Values(TypingCase{QLocale(QLocale::English), 0, 1500, "", "1500", "1500"},
                      TypingCase{QLocale(QLocale::English), 0, 1500, "\b", "150", "150"},
                      TypingCase{QLocale(QLocale::German), 2, 1500, "", "1500,00", "1500,00"},
                      TypingCase{QLocale::c(), 0, 7, "\b-5", "-5", "0"},
                      TypingCase{QLocale::c(), 0, 7, "\b-", "-", "0"},
                      TypingCase{QLocale::c(), 0, 7, "\b12x", "12x", "0"}));

// Another window taking the activation, or the edit's own context menu, only lends the focus: the
// user comes back to the text as it was left, neither put right nor selected for typing over.
enum class Interruption { otherWindow, contextMenu };

void PrintTo(Interruption interruption, std::ostream* out) {
  *out << (interruption == Interruption::otherWindow ? "another window" : "the context menu");
}

// A text typed in two halves with an interruption between them. The first half may be something
// that isn't a number yet, such as "-", which is just what must survive.
struct InterruptedCase {
  const char* before;  // typed over the selected text, the gauge painted after every key
  const char* after;   // typed on once the edit has its focus back
  const char* typed;
  const char* accepted;  // after Return
  double value;
};

void PrintTo(const InterruptedCase& c, std::ostream* out) {
  *out << '"' << QString(c.before).replace('\b', "<BS>").toStdString() << "\" then \"" << c.after << '"';
}

// Keys as the platform delivers them (shortcut override, press, release), the gauge painted after each.
void typePainted(TSpinGaugeEdit& edit, const QString& keys) {
  for (const QChar c : keys) {
    if (c == u'\b') {
      QTest::keyClick(&edit, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(&edit, QString(c));
    }
    // repaint() draws immediately, where update() would wait for the event loop and could miss the
    // half-typed state.
    edit.gauge()->repaint();
  }
}

// The platform reports the activation as an event of its own; it is delivered before this returns.
bool activate(QWidget& window) {
  window.activateWindow();
  // Activation is only requested by the call above, so the events have to be processed before the
  // result can be asked for.
  QCoreApplication::processEvents();
  return window.isActiveWindow();
}

void openAndCloseContextMenu(TSpinGaugeEdit& edit) {
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&edit, &event);
  // A failed ASSERT ends this helper alone; the caller goes on with its own checks.
  ASSERT_NE(QApplication::activePopupWidget(), nullptr);
  QApplication::activePopupWidget()->close();
}

// Each case is a pair from Combine(), so two interruptions and five texts make ten runs.
class SpinEditInterrupted : public ::testing::TestWithParam<std::tuple<Interruption, InterruptedCase>> {};

TEST_P(SpinEditInterrupted, TypingGoesOnWhereItWasLeft) {
  const auto& [interruption, c] = GetParam();
  application();
  TSpinGaugeEdit edit(nullptr, QLocale::c());
  edit.SetGuageHeight(10);
  edit.setGeometry(100, 100, 106, 60);
  // Puts -5 and -0.5 inside the range, so that Return doesn't limit them.
  edit.SetMinValue(-50);
  edit.show();
  // The window has to be active before setFocus() can give the edit the real focus, and
  // selectAll() comes last so that the first key replaces the initial text.
  ASSERT_TRUE(activate(edit));
  edit.setFocus();
  edit.selectAll();
  typePainted(edit, c.before);
  // Kept to compare with after the interruption, because the text may be unfinished and have no
  // usable value.
  const QString held = edit.text();
  if (interruption == Interruption::otherWindow) {
    QWidget other;
    other.setGeometry(300, 100, 50, 50);
    other.show();
    ASSERT_TRUE(activate(other));
    // Paints while the edit is without focus, which must not rewrite the unfinished text.
    edit.gauge()->repaint();
    ASSERT_TRUE(activate(edit));
  } else {
    openAndCloseContextMenu(edit);
  }
  ASSERT_TRUE(edit.hasFocus());
  EXPECT_EQ(edit.text().toStdString(), held.toStdString());
  // A selection here would make the next key wipe out the first half of the text.
  EXPECT_FALSE(edit.hasSelectedText());
  typePainted(edit, c.after);
  EXPECT_EQ(edit.text().toStdString(), c.typed);
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(edit.text().toStdString(), c.accepted);
  EXPECT_EQ(edit.GetValue(), c.value);
}

// "-" and "5" join to "-5", and "-0" and ".5" to "-0.5". Left unfinished, "-" is accepted as 0 but
// "+" as the minimum, -50. The case that starts with Backspace interrupts an empty edit.
INSTANTIATE_TEST_SUITE_P(
    MinimumBelowZero, SpinEditInterrupted,
    ::testing::Combine(::testing::Values(Interruption::otherWindow, Interruption::contextMenu),
                       ::testing::Values(InterruptedCase{"-", "5", "-5", "-5", -5},
                                         InterruptedCase{"-", "", "-", "0", 0},
                                         InterruptedCase{"-0", ".5", "-0.5", "-0.5", -0.5},
                                         InterruptedCase{"\b", "7", "7", "7", 7},
                                         InterruptedCase{"+", "", "+", "-50", -50})));

// Only a focus that was lent comes back without the selection: a window opening on the edit enters it.
TEST_F(SpinEdit, AWindowFirstActivatedOnTheEditSelectsItsText) {
  edit.SetValue(42);
  // Here the focus is set before the activation, so the edit is entered for the first time as its
  // window opens, and its whole text is selected.
  edit.setFocus();
  ASSERT_TRUE(activate(edit));
  EXPECT_EQ(edit.selectedText().toStdString(), "42");
}

// Both events are sent by hand, so the test covers the refusal at the edge of the edit as well as
// a drop that arrives all the same. "7" would be a valid value, so a drop that got in would change
// the 42.
TEST_F(SpinEdit, DropsAreRefusedLikePaste) {
  edit.SetValue(42);
  QMimeData text;
  text.setText("7");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&edit, &enter);
  EXPECT_FALSE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&edit, &drop);
  EXPECT_EQ(edit.text(), "42");
  EXPECT_FALSE(edit.acceptDrops());
}

}  // namespace
