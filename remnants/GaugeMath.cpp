/*
 * Turns values into gauge pixels, colour levels and slider positions, and pointer positions back
 * into values. The functions keep no state: gaugeBar and gaugeDragValue take their limits as a
 * GaugeRange, the type gaugeRange returns, and the level in a GaugeBar has the scale barColour
 * expects. For an empty range the drawing side divides by 100 instead, while a drag on the gauge
 * gives no value.
 */
#include "remnants/GaugeMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace remnants {

namespace {

// 7.3 with an increment of 0.5 is 14.6 steps, rounded to 15, which gives 7.5. Multiples count from
// 0, not from the range's lower end; an increment of 0 or less turns the rounding off.
double quantised(double value, double incrementGauge) {
  return incrementGauge > 0 ? nearest(value / incrementGauge) * incrementGauge : value;
}

int channel(uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

}  // namespace

// A typed value may lie far outside the range; saturating at the 32-bit limits keeps the bar and
// colour arithmetic inside a long.
long nearest(double x) {
  constexpr double limit = std::numeric_limits<int32_t>::max();
  // Written as a negation so that NaN is caught here too and does not reach lround.
  if (!(x > -limit)) return static_cast<long>(-limit);
  return x < limit ? std::lround(x) : static_cast<long>(limit);
}

GaugeRange gaugeRange(double gaugeMin, double gaugeMax, double minValue, double maxValue) {
  if (gaugeMin == 0 && gaugeMax == 0) return {minValue, maxValue};
  return {gaugeMin, gaugeMax};
}

GaugeBar gaugeBar(double value, GaugeRange range, double aroundCentre, int width) {
  const auto [lo, hi] = range;
  const double span = hi - lo <= 0 ? 100 : hi - lo;
  // Value 50 in 0..100 at width 200 ends the bar at 50 * 200 / 100 + 1 = 101.
  const int barEnd = static_cast<int>(std::min<long>(width, nearest((value - lo) * width / span + 1)));
  const double c = aroundCentre;
  if (c > lo && c < hi) {
    const int centre = static_cast<int>(std::min<long>(width, nearest((c - lo) * width / span + 1)));
    // The ramp starts at the centre on both sides: with c = 50 and hi = 100, value 75 gives 25 *
    // 256 / 50 + 1 = 129.
    const long level = value > c ? nearest((value - c) * 256 / (hi - c) + 1) : nearest((c - value) * 256 / (c - lo) + 1);
    return {std::min(barEnd, centre), std::max(barEnd, centre), value != c, level, centre};
  }
  return {0, barEnd, barEnd > 0, nearest((value - lo) * 256 / span + 1), std::nullopt};
}

uint32_t barColour(uint32_t begin, uint32_t end, long level) {
  uint32_t colour = 0;
  for (int shift : {16, 8, 0}) {
    const long from = channel(begin, shift);
    colour |= static_cast<uint32_t>((from + (channel(end, shift) - from) * level / 256) & 0xFF) << shift;
  }
  return colour;
}

std::optional<double> gaugeDragValue(int x, GaugeRange range, int gaugeWidth, double incrementGauge) {
  const auto [lo, hi] = range;
  if (hi - lo <= 0) return std::nullopt;
  if (x <= 0) return lo;
  return quantised(lo + x * (hi - lo) / (gaugeWidth - 2), incrementGauge);
}

std::optional<double> trackDragValue(QPoint pointer, QRect channel, QRect thumb, bool vertical,
                                     double minValue, double maxValue, double incrementGauge) {
  const int span = vertical ? channel.height() - thumb.height() : channel.width() - thumb.width();
  if (span == 0) return std::nullopt;
  const int pos = vertical ? channel.bottom() - pointer.y() : pointer.x() - channel.left() - thumb.width();
  // The pointer may leave the channel; travel stays within 0..span.
  const int travel = std::max(std::min(pos, span), 0);
  return quantised(minValue + travel * (maxValue - minValue) / span, incrementGauge);
}

int trackPosition(double value, double minValue, double maxValue) {
  const double range = maxValue - minValue <= 0 ? 100 : maxValue - minValue;
  // Value 5 in 0..20 gives 250.
  const double position = (value - minValue) * 1000 / range;
  // Limited before it becomes an integer: a typed value may lie far outside any int.
  if (!(position > 0)) return 0;
  return static_cast<int>(std::min(position, 1000.0));
}

}  // namespace remnants
