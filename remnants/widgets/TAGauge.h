#pragma once
// The spin edit's gauge: the value as a coloured bar, composed off screen and copied in one step,
// and dragged with the mouse captured.
#include <QColor>
#include <QWidget>

#include "remnants/widgets/TSpinGaugeEdit.h"

namespace remnants {

class TSpinGaugeEdit::TAGauge : public QWidget {
 public:
  TAGauge(TSpinGaugeEdit* owner, SpinGaugeValue& value);

  QColor GuageBeginColor;
  QColor GuageEndColor = QColor(255, 0, 0);
  double IncrementGauge = 0;
  double GaugeAroundCenter = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void applyPointer(QMouseEvent* event);

  TSpinGaugeEdit* owner_;
  SpinGaugeValue& value_;
  bool captured_ = false;
};

}  // namespace remnants
