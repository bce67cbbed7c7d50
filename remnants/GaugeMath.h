#pragma once
// The spin edit's gauge and popup track bar as arithmetic: where the bar ends, which colour it
// takes, and which value a pointer position stands for. Rectangles are Qt's (width counts pixels).
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <optional>

namespace remnants {

// Nearest integer, halves away from zero.
long nearest(double x);

struct GaugeRange {
  double lo;
  double hi;
};
// The gauge's own range, or the value's range when both gauge limits are 0.
GaugeRange gaugeRange(double gaugeMin, double gaugeMax, double minValue, double maxValue);

struct GaugeBar {
  int left;
  int right;  // exclusive
  bool filled;
  long level;  // 1..257 along the colour ramp
  std::optional<int> centreLine;
};
// The bar of a gauge whose client area is `width` pixels wide.
GaugeBar gaugeBar(double value, GaugeRange range, double aroundCentre, int width);

// The colour (0xRRGGBB) `level` 256ths of the way from begin to end, each channel modulo 256.
uint32_t barColour(uint32_t begin, uint32_t end, long level);

// The value a drag on the gauge sets, none over an empty range.
std::optional<double> gaugeDragValue(int x, GaugeRange range, int gaugeWidth, double incrementGauge);

// The value a drag beside the popup's track bar sets, none when the channel leaves no travel.
std::optional<double> trackDragValue(QPoint pointer, QRect channel, QRect thumb, bool vertical,
                                     double minValue, double maxValue, double incrementGauge);

// The track bar's position (0..1000) for a value, a value outside the range at the nearer end.
// A vertical QSlider already counts from its bottom, as the pointer's travel does.
int trackPosition(double value, double minValue, double maxValue);

}  // namespace remnants
