/*
 * Builds a window that never takes the activation and calls OnShow after Qt's own show handling,
 * for last-moment placing.
 */
#include "remnants/widgets/TSpinGaugePopup.h"

namespace remnants {

TSpinGaugePopup::TSpinGaugePopup(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
}

void TSpinGaugePopup::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (OnShow) OnShow();
}

}  // namespace remnants
