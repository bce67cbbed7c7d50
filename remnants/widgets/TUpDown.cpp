/*
 * Turns a left press in the upper or lower half into a step of Position and a call to OnClick, and
 * paints the two arrows.
 */
#include "remnants/widgets/TUpDown.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace remnants {

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {}

// Position is settled before OnClick runs. At 100 a step up gives 101, which becomes 0 with Wrap
// and 100 without.
void TUpDown::step(bool up) {
  Position += up ? Increment : -Increment;
  if (Position > Max) Position = Wrap ? Min : Max;
  if (Position < Min) Position = Wrap ? Max : Min;
  if (OnClick) OnClick(up);
}

void TUpDown::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) step(event->position().y() < height() / 2.0);
}

void TUpDown::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  const int half = height() / 2;
  option.rect = QRect(0, 0, width(), half);
  style()->drawPrimitive(QStyle::PE_IndicatorArrowUp, &option, &painter, this);
  option.rect = QRect(0, half, width(), height() - half);
  style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
}

}  // namespace remnants
