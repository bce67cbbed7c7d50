// The spin edit as a widget on the offscreen platform, driven by hand-made mouse and key events
// and checked by the pixels it paints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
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

void send(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

void press(QWidget* target, QPoint at) { send(target, QEvent::MouseButtonPress, at, Qt::LeftButton); }
void release(QWidget* target, QPoint at) { send(target, QEvent::MouseButtonRelease, at, Qt::NoButton); }

class SpinEdit : public ::testing::Test {
 protected:
  SpinEdit() : edit((application(), nullptr), QLocale::c()) {
    edit.SetGuageHeight(10);
    edit.setGeometry(100, 100, 106, 60);
    edit.show();
  }
  QImage gaugePicture() { return edit.gauge()->grab().toImage(); }
  TSpinGaugeEdit edit;
};

TEST_F(SpinEdit, NewControlShowsZero) {
  EXPECT_EQ(edit.text(), "0");
  EXPECT_EQ(edit.gauge()->width(), 102);
}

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
  const QRgb expected = remnants::barColour(0x000000, 0xFFFFFF, remnants::gaugeBar(50, {0, 100}, 0, 101).level);
  EXPECT_EQ(picture.pixel(20, 5) & 0xFFFFFF, expected);
  EXPECT_EQ(picture.pixel(90, 5), edit.palette().color(QPalette::Base).rgb());
}

TEST_F(SpinEdit, CentreModeAtTheCentreDrawsOnlyTheCentreLine) {
  edit.SetGaugeAroundCenter(50);
  edit.SetValue(50);
  const QImage picture = gaugePicture();
  const int centre = *remnants::gaugeBar(50, {0, 100}, 50, 101).centreLine;
  const QRgb background = edit.palette().color(QPalette::Base).rgb();
  for (int x = 1; x < picture.width() - 1; ++x) {
    if (x == centre) {
      EXPECT_EQ(picture.pixel(x, 5), edit.palette().color(QPalette::WindowText).rgb());
    } else {
      EXPECT_EQ(picture.pixel(x, 5), background) << x;
    }
  }
}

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

TEST_F(SpinEdit, UpDownPositionReturnsTo50AfterTheQueuedCall) {
  press(edit.upDown(), {3, 2});
  EXPECT_EQ(edit.text(), "1");
  EXPECT_EQ(edit.upDown()->Position, 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(edit.upDown()->Position, 50);
}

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
  send(button, QEvent::MouseMove, button->mapFromGlobal(QPoint(100000, 0)), Qt::LeftButton);
  EXPECT_EQ(edit.text(), "100");
  EXPECT_EQ(edit.trackBar()->value(), 1000);
  send(button, QEvent::MouseMove, button->mapFromGlobal(QPoint(-100000, 0)), Qt::LeftButton);
  EXPECT_EQ(edit.text(), "0");
  release(button, {4, 4});
}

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
  clipboard->setText("7");
  edit.SetValue(42);
  edit.selectAll();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&edit, &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  int triggered = 0;
  for (QAction* action : menu->actions()) {
    if (action->text().startsWith(QLineEdit::tr("Cu&t")) || action->text().startsWith(QLineEdit::tr("&Paste"))) {
      action->trigger();
      ++triggered;
    }
  }
  menu->close();
  EXPECT_EQ(triggered, 2);
  EXPECT_EQ(clipboard->text(), "7");
  EXPECT_EQ(edit.text(), "42");
}

TEST_F(SpinEdit, LeavingTheEditLimitsTheValue) {
  edit.setText("-");
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(&edit, &out);
  EXPECT_EQ(edit.text(), "0");
}

}  // namespace
