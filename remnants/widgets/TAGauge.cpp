/*
 * Shows the owner's number as a coloured bar and lets the mouse set it. The number, its limits and
 * its text live in a SpinGaugeValue held by reference, which must outlive the gauge; the gauge
 * itself keeps the colours, the drag settings and whether a drag is under way. Painting and
 * dragging derive their range from the same four limits.
 */
#include "remnants/widgets/TAGauge.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "remnants/GaugeMath.h"

namespace remnants {

TSpinGaugeEdit::TAGauge::TAGauge(TSpinGaugeEdit* owner, SpinGaugeValue& value)
    : QWidget(owner), GuageBeginColor(owner->palette().color(QPalette::Highlight)), owner_(owner), value_(value) {
  // The whole picture is copied over the control; erasing it first would only flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSpinGaugeEdit::TAGauge::paintEvent(QPaintEvent*) {
  QPixmap picture(size());
  QPainter painter(&picture);
  // A new pixmap has undefined content, so the whole area is filled before anything else is drawn.
  painter.fillRect(rect(), owner_->palette().color(QPalette::Base));
  const GaugeRange range =
      gaugeRange(value_.GaugeMinValue(), value_.GaugeMaxValue(), value_.MinValue(), value_.MaxValue());
  const GaugeBar bar = gaugeBar(value_.textValue(), range, GaugeAroundCenter, width() - 1);
  const QColor colour = QColor::fromRgb(
      barColour(GuageBeginColor.rgb() & 0xFFFFFF, GuageEndColor.rgb() & 0xFFFFFF, bar.level) | 0xFF000000);
  // bar.right is exclusive: left 10 and right 30 fill columns 10 to 29.
  if (bar.filled) painter.fillRect(QRect(bar.left, 0, bar.right - bar.left, height()), colour);
  if (bar.centreLine) {
    painter.setPen(owner_->palette().color(QPalette::WindowText));
    painter.drawLine(*bar.centreLine, 0, *bar.centreLine, height());
  }
  painter.setPen(owner_->palette().color(QPalette::Button));
  painter.drawRect(0, 0, width() - 1, height() - 1);
  painter.end();
  QPainter(this).drawPixmap(0, 0, picture);
}

void TSpinGaugeEdit::TAGauge::applyPointer(QMouseEvent* event) {
  // While the mouse is grabbed the pointer may lie outside the widget, so x can be negative or
  // beyond the width. When gaugeDragValue gives nothing, the value stays.
  const auto x = static_cast<int16_t>(event->position().toPoint().x());
  const GaugeRange range =
      gaugeRange(value_.GaugeMinValue(), value_.GaugeMaxValue(), value_.MinValue(), value_.MaxValue());
  if (const auto value = gaugeDragValue(x, range, width(), IncrementGauge)) value_.SetValue(*value);
}

void TSpinGaugeEdit::TAGauge::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  grabMouse();
  captured_ = true;
  applyPointer(event);
  owner_->setFocus();
  owner_->deselect();
}

void TSpinGaugeEdit::TAGauge::mouseMoveEvent(QMouseEvent* event) {
  if (captured_) applyPointer(event);
}

void TSpinGaugeEdit::TAGauge::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !captured_) return;
  applyPointer(event);
  captured_ = false;
  releaseMouse();
  if (owner_->AutoSelect && !(event->buttons() & Qt::LeftButton)) owner_->selectAll();
}

}  // namespace remnants
