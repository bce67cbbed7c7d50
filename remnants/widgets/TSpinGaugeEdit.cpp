/*
 * Joins a line edit, an up/down control, a gauge strip and a track bar in a popup around one
 * number held in value_. Arrow keys and the up/down control meet in UpDownClick(), while pressing,
 * dragging and releasing the speed button drives the track bar. Typed text comes back through
 * Change() and set values through valueSet(); both repaint the gauge and fire OnChange, and
 * valueSet() also keeps an open popup in step. Leaving the edit or pressing Return hands the text
 * to value_.focusExit().
 */
#include "remnants/widgets/TSpinGaugeEdit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "remnants/GaugeMath.h"
#include "remnants/widgets/Glyphs.h"
#include "remnants/widgets/TAGauge.h"
#include "remnants/widgets/TSpinGaugePopup.h"
#include "remnants/widgets/TUpDown.h"

namespace remnants {

namespace {

// The track bar as designed; the popup's short side leaves out 10 pixels of it.
constexpr int kTrackBarDesignHeight = 45;
constexpr int kPopupBorder = 4;

// QSlider keeps its own way of filling a style option protected, so the fields are copied by hand
// to ask the style where a part lies. The rectangle is in the slider's coordinates.
QRect sliderPart(QSlider* slider, QStyle::SubControl part) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  option.tickPosition = slider->tickPosition();
  option.tickInterval = slider->tickInterval();
  // A vertical slider has its minimum at the bottom; without this flag the style would report the
  // thumb at the mirrored position.
  option.upsideDown = slider->orientation() == Qt::Vertical;
  return slider->style()->subControlRect(QStyle::CC_Slider, &option, part, slider);
}

}  // namespace

TSpinGaugeEdit::TSpinGaugeEdit(QWidget* owner, QLocale locale) : QLineEdit(owner), value_(*this, std::move(locale)) {
  buttonPanel_ = new QFrame(this);
  buttonPanel_->setFrameShape(QFrame::NoFrame);
  buttonPanel_->setAutoFillBackground(true);
  buttonPanel_->setBackgroundRole(QPalette::Button);
  gauge_ = new TAGauge(this, value_);
  upDown_ = new TUpDown(buttonPanel_);
  upDown_->setGeometry(1, 1, 13, 17);
  upDown_->OnClick = [this](bool up) { UpDownClick(up ? UpDownButton::up : UpDownButton::down); };
  speedButton_ = new QToolButton(buttonPanel_);
  speedButton_->setGeometry(15, 1, 13, 17);
  speedButton_->installEventFilter(this);

  popup_ = new TSpinGaugePopup(this);
  popup_->OnShow = [this] { OnFormShow(); };
  auto* innerPanel = new QFrame(popup_);
  auto* popupLayout = new QVBoxLayout(popup_);
  popupLayout->setContentsMargins(0, 0, 0, 0);
  popupLayout->addWidget(innerPanel);
  auto* innerLayout = new QVBoxLayout(innerPanel);
  innerLayout->setContentsMargins(kPopupBorder, kPopupBorder, kPopupBorder, kPopupBorder);
  trackBar_ = new QSlider(innerPanel);
  trackBar_->setRange(0, 1000);
  trackBar_->setTickInterval(50);
  trackBar_->setFocusPolicy(Qt::NoFocus);
  trackBar_->resize(trackBar_->width(), kTrackBarDesignHeight);
  innerLayout->addWidget(trackBar_);
  // Read straight after the resize, before a layout can change the height: 45 - 10 = 35 pixels.
  // SetButtonHandle() below needs it.
  popupThickness_ = trackBar_->height() - 10;

  SetButtonHandle();
  setCursor(Qt::ArrowCursor);
  connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
  connect(this, &QLineEdit::returnPressed, this, [this] { value_.focusExit(); });
  setAcceptDrops(false);
  // Change(), valueSet() and rangeChanged() use gauge_ or popup_ unchecked, so values are set only
  // once both exist.
  SetValue(0);
  SetIncrement(1);
  setMinimumHeight(GetMinHeight());
}

TSpinGaugeEdit::~TSpinGaugeEdit() = default;

void TSpinGaugeEdit::SetGaugeAroundCenter(double v) {
  if (v == gauge_->GaugeAroundCenter) return;
  gauge_->GaugeAroundCenter = v;
  gauge_->update();
}
double TSpinGaugeEdit::GetGaugeAroundCenter() const { return gauge_->GaugeAroundCenter; }
void TSpinGaugeEdit::SetIncrementGauge(double v) { gauge_->IncrementGauge = v; }
double TSpinGaugeEdit::GetIncrementGauge() const { return gauge_->IncrementGauge; }

void TSpinGaugeEdit::SetGuageBeginColor(QColor colour) {
  if (colour == gauge_->GuageBeginColor) return;
  gauge_->GuageBeginColor = colour;
  gauge_->update();
}
QColor TSpinGaugeEdit::GetGuageBeginColor() const { return gauge_->GuageBeginColor; }

void TSpinGaugeEdit::SetGuageEndColor(QColor colour) {
  if (colour == gauge_->GuageEndColor) return;
  gauge_->GuageEndColor = colour;
  gauge_->update();
}
QColor TSpinGaugeEdit::GetGuageEndColor() const { return gauge_->GuageEndColor; }

void TSpinGaugeEdit::SetGuageHeight(int height) {
  if (height == guageHeight_) return;
  guageHeight_ = height;
  // A new minimum resizes the edit only if it is too low now, so layOut() has to be called as
  // well.
  setMinimumHeight(GetMinHeight());
  layOut();
}

void TSpinGaugeEdit::SetTrackBarOrientation(Orientation orientation) {
  if (orientation == trackBarOrientation_) return;
  trackBarOrientation_ = orientation;
  SetButtonHandle();
}

void TSpinGaugeEdit::SetTrackBarEnabled(bool enabled) {
  if (enabled == trackBarEnabled_) return;
  trackBarEnabled_ = enabled;
  // layOut() asks whether the button is visible, so this must come first.
  speedButton_->setVisible(enabled);
  layOut();
  update();
}

// During a drag this is what moves the thumb. Change() fires OnChange too when a set alters the
// text, so a handler must bear repeated calls.
void TSpinGaugeEdit::valueSet() {
  gauge_->update();
  if (popup_->isVisible()) UpdateFormView();
  if (OnChange) OnChange(this);
}

void TSpinGaugeEdit::rangeChanged() { gauge_->update(); }

void TSpinGaugeEdit::Change() {
  gauge_->update();
  if (OnChange) OnChange(this);
}

// A held left button means the mouse is still at work in the edit or on a control, so the
// selection is left alone. Arrow keys and the release of the speed button do select.
void TSpinGaugeEdit::selectAllWhenAutoSelect() {
  if (AutoSelect && !(QApplication::mouseButtons() & Qt::LeftButton)) selectAll();
}

void TSpinGaugeEdit::UpDownClick(UpDownButton button) {
  setFocus();
  button == UpDownButton::up ? value_.up() : value_.down();
  // Posted, so the up-down control has finished its own step before its position is reset.
  QMetaObject::invokeMethod(this, [this] { WMUpdateMe(); }, Qt::QueuedConnection);
  selectAllWhenAutoSelect();
  gauge_->update();
}

// Keeps the up-down control away from its own limits, so that it never stops stepping.
void TSpinGaugeEdit::WMUpdateMe() { upDown_->Position = 50; }

void TSpinGaugeEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    UpDownClick(event->key() == Qt::Key_Up ? UpDownButton::up : UpDownButton::down);
    event->accept();
    return;
  }
  // The value is only typed or stepped: the clipboard is neither filled nor read.
  if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TSpinGaugeEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  for (QAction* action : menu->actions()) {
    const QString text = action->text();
    // Qt appends a tab and the shortcut to these captions, hence the prefix test. The entries stay
    // in the menu, but triggering them does nothing.
    if (text.startsWith(QLineEdit::tr("Cu&t")) || text.startsWith(QLineEdit::tr("&Paste"))) {
      disconnect(action, &QAction::triggered, nullptr, nullptr);
    }
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

// Text dropped in would be a paste by another road.
void TSpinGaugeEdit::dragEnterEvent(QDragEnterEvent* event) { event->ignore(); }
void TSpinGaugeEdit::dragMoveEvent(QDragMoveEvent* event) { event->ignore(); }
void TSpinGaugeEdit::dropEvent(QDropEvent* event) { event->ignore(); }

// Another window taking the activation, or a menu popping up, only lends the focus: the user has
// not left the edit, so a half-typed "-" must neither be put right nor be selected for typing over
// when the focus comes back.
bool TSpinGaugeEdit::lendsFocus(const QFocusEvent* event) {
  return event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
}

void TSpinGaugeEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Reads and clears the flag, so it spares one return only: switching windows and back keeps the
  // selection, tabbing in later selects everything.
  if (!std::exchange(focusLent_, false)) selectAllWhenAutoSelect();
}

void TSpinGaugeEdit::focusOutEvent(QFocusEvent* event) {
  focusLent_ = lendsFocus(event);
  // Comes before the base handler, which emits editingFinished; its receivers then read the text
  // as focusExit() left it.
  if (!focusLent_) value_.focusExit();
  QLineEdit::focusOutEvent(event);
}

int TSpinGaugeEdit::GetMinHeight() const {
  const int h = fontMetrics().height();
  const int hs = QFontMetrics(QApplication::font()).height();
  constexpr int kBorderHeight = 1;
  // With both fonts 16 high and a gauge of 6 this gives 16 + 4 + 4 + 6 + 3 = 33.
  return h + std::min(hs, h) / 4 + 4 * kBorderHeight + guageHeight_ + 3;
}

void TSpinGaugeEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  layOut();
}

void TSpinGaugeEdit::layOut() {
  // isVisibleTo() also holds before the edit itself is shown; isVisible() would be false then and
  // the button would get no room.
  const int speedWidth = speedButton_->isVisibleTo(this) ? speedButton_->width() : 0;
  const int panelHeight = height() - guageHeight_ - 4;
  // For an edit 100 wide with both controls 13 wide, the panel starts at 100 - 13 - 13 - 7 = 67
  // and is 29 wide.
  buttonPanel_->setGeometry(width() - upDown_->width() - speedWidth - 7, 0, upDown_->width() + speedButton_->width() + 3,
                            panelHeight);
  upDown_->resize(upDown_->width(), panelHeight - 2);
  speedButton_->resize(speedButton_->width(), panelHeight - 2);
  gauge_->setGeometry(0, height() - guageHeight_ - 5, width() - 4, guageHeight_ + 2);
}

void TSpinGaugeEdit::SetButtonHandle() {
  const bool vertical = trackBarOrientation_ == Orientation::vertical;
  trackBar_->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  trackBar_->setTickPosition(QSlider::TicksAbove);
  speedButton_->setIcon(vertical ? dropLeftGlyph() : dropDownGlyph());
  if (vertical) {
    popup_->resize(popupThickness_, TrackBarWidth());
  } else {
    popup_->resize(TrackBarWidth(), popupThickness_);
  }
}

// Acts on the events and still lets the button have them. Qt keeps sending moves to the widget
// that was pressed, so a drag goes on outside it.
bool TSpinGaugeEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == speedButton_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: SpeedButtonMouseDown(static_cast<QMouseEvent*>(event)); break;
      case QEvent::MouseMove: SpeedButtonMouseMove(static_cast<QMouseEvent*>(event)); break;
      case QEvent::MouseButtonRelease: SpeedButtonMouseUp(static_cast<QMouseEvent*>(event)); break;
      default: break;
    }
  }
  return QLineEdit::eventFilter(watched, event);
}

void TSpinGaugeEdit::SpeedButtonMouseDown(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Must be stored before UpdateFormView() shows the popup, because OnFormShow() lines the thumb
  // up with it.
  pressPoint_ = event->globalPosition().toPoint();
  const bool vertical = trackBarOrientation_ == Orientation::vertical;
  // Only the coordinate across the track survives OnFormShow(): y for a horizontal bar, x for a
  // vertical one.
  const QPoint corner(vertical ? speedButton_->width() : 0, speedButton_->height());
  popup_->move(speedButton_->mapToGlobal(corner));
  UpdateFormView();
}

void TSpinGaugeEdit::UpdateFormView() {
  const bool vertical = trackBarOrientation_ == Orientation::vertical;
  trackBar_->setValue(trackPosition(GetValue(), MinValue(), MaxValue()));
  if (vertical) {
    popup_->resize(popup_->width(), TrackBarWidth());
  } else {
    popup_->resize(TrackBarWidth(), popup_->height());
  }
  setFocus();
  deselect();
  // On a popup already open this sends no show event, so the window stays put while the thumb
  // moves.
  popup_->show();
}

// Puts the thumb's centre under the pressed point. Pressed at x 500 with a thumb at 120 and 10
// wide, the popup goes to 500 - 120 - 5 - 4 = 371. It waits for the show event because the track
// bar has its size by then.
void TSpinGaugeEdit::OnFormShow() {
  const QRect thumb = sliderPart(trackBar_, QStyle::SC_SliderHandle);
  if (trackBarOrientation_ == Orientation::vertical) {
    popup_->move(popup_->x(), pressPoint_.y() - thumb.top() - thumb.height() / 2 - kPopupBorder);
  } else {
    popup_->move(pressPoint_.x() - thumb.left() - thumb.width() / 2 - kPopupBorder, popup_->y());
  }
  speedButton_->setDown(true);
}

void TSpinGaugeEdit::SpeedButtonMouseMove(QMouseEvent* event) {
  if (!popup_->isVisible()) return;
  const QRect groove = sliderPart(trackBar_, QStyle::SC_SliderGroove);
  const QRect channel(popup_->mapToGlobal(groove.topLeft()), groove.size());
  const QRect thumb = sliderPart(trackBar_, QStyle::SC_SliderHandle);
  const auto value = trackDragValue(event->globalPosition().toPoint(), channel, thumb,
                                    trackBarOrientation_ == Orientation::vertical, MinValue(), MaxValue(),
                                    GetIncrementGauge());
  if (value) SetValue(*value);
}

void TSpinGaugeEdit::SpeedButtonMouseUp(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  popup_->hide();
  // The filter runs before the button's own release handling, which then finds the button up and
  // emits no click.
  speedButton_->setDown(false);
  speedButton_->setEnabled(false);
  speedButton_->setEnabled(true);
  selectAllWhenAutoSelect();
}

}  // namespace remnants
