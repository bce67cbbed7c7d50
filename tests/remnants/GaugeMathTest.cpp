// The gauge's bar, colour ramp and the values that pointer positions stand for.
#include <gtest/gtest.h>

#include "remnants/GaugeMath.h"

namespace {

using namespace remnants;

TEST(GaugeMath, NearestRoundsHalvesAwayFromZero) {
  EXPECT_EQ(nearest(2.5), 3);
  EXPECT_EQ(nearest(-2.5), -3);
  EXPECT_EQ(nearest(2.4), 2);
  // Typed values far outside every range saturate at the 32-bit limits.
  EXPECT_EQ(nearest(1e300), INT32_MAX);
  // The negative limit is -INT32_MAX and not INT32_MIN, so both limits lie equally far from zero.
  EXPECT_EQ(nearest(-1e300), -INT32_MAX);
}

TEST(GaugeMath, GaugeRangeFallsBackToTheValueRange) {
  EXPECT_EQ(gaugeRange(0, 0, 5, 10).hi, 10);
  EXPECT_EQ(gaugeRange(0, 50, 5, 10).hi, 50);
}

TEST(GaugeMath, DragOnA102PixelGauge) {
  EXPECT_EQ(gaugeDragValue(50, {0, 100}, 102, 0), 50);
  // 50 / 20 is 2.5 steps, which rounds up to 3 and gives 60; an increment of 0 leaves the value
  // unsnapped.
  EXPECT_EQ(gaugeDragValue(50, {0, 100}, 102, 20), 60);
  EXPECT_EQ(gaugeDragValue(-3, {10, 100}, 102, 0), 10);
  EXPECT_FALSE(gaugeDragValue(50, {10, 10}, 102, 0));
}

TEST(GaugeMath, BarFromTheLeftEnd) {
  const GaugeBar bar = gaugeBar(50, {0, 100}, 0, 100);
  EXPECT_EQ(bar.left, 0);
  EXPECT_EQ(bar.right, 51);
  EXPECT_TRUE(bar.filled);
  // Half the range gives 1 + 50 * 256 / 100 = 129.
  EXPECT_EQ(bar.level, 129);
  EXPECT_FALSE(bar.centreLine);
  EXPECT_EQ(gaugeBar(500, {0, 100}, 0, 100).right, 100);
  // An empty range has no width to divide by and still yields a bar one pixel wide.
  EXPECT_EQ(gaugeBar(0, {0, 0}, 0, 100).right, 1);
}

TEST(GaugeMath, CentreModeWithTheValueAtTheCentreDrawsOnlyTheLine) {
  const GaugeBar bar = gaugeBar(50, {0, 100}, 50, 100);
  EXPECT_FALSE(bar.filled);
  EXPECT_EQ(bar.centreLine, 51);
  // 25 lies halfway from the centre to the minimum, so the level is again 129: it grows with the
  // distance from the centre.
  const GaugeBar below = gaugeBar(25, {0, 100}, 50, 100);
  EXPECT_TRUE(below.filled);
  EXPECT_EQ(below.left, 26);
  EXPECT_EQ(below.right, 51);
  EXPECT_EQ(below.level, 129);
}

TEST(GaugeMath, ColourRamp) {
  const uint32_t begin = 0x0078D7;
  const uint32_t end = 0xFF0000;
  // At the minimum the level is 1: one 256th of each difference, truncated toward zero.
  EXPECT_EQ(gaugeBar(0, {0, 100}, 0, 100).level, 1);
  EXPECT_EQ(barColour(begin, end, 1), begin);
  EXPECT_EQ(barColour(0x000000, 0xFFFFFF, 129), 0x808080u);
  // In the low byte 0xD7 is 215, and -215 * 129 / 256 = -108.3 is cut to -108, which leaves 107,
  // or 0x6B.
  EXPECT_EQ(barColour(begin, end, 129), 0x803C6Bu);
  // The sum wraps: 200 + 55 * 600 / 256 = 328.
  EXPECT_EQ(barColour(0xC80000, 0xFF0000, 600), 0x480000u);
}

TEST(GaugeMath, TrackDrag) {
  const QRect channel(10, 5, 200, 4);
  const QRect thumb(0, 0, 20, 15);
  EXPECT_EQ(trackDragValue({30, 0}, channel, thumb, false, 0, 100, 0), 0);
  // The travel is 200 - 20 = 180 pixels and starts at x = 10 + 20 = 30, so 120 lies 90 pixels in,
  // at half.
  EXPECT_EQ(trackDragValue({120, 0}, channel, thumb, false, 0, 100, 0), 50);
  EXPECT_EQ(trackDragValue({900, 0}, channel, thumb, false, 0, 100, 0), 100);
  EXPECT_FALSE(trackDragValue({120, 0}, QRect(10, 5, 20, 4), thumb, false, 0, 100, 0));
  const QRect column(5, 10, 4, 220);
  // An upright track counts from its bottom: 100 pixels up a travel of 220 - 20 = 200 is half.
  EXPECT_EQ(trackDragValue({0, column.bottom() - 100}, column, QRect(0, 0, 15, 20), true, 0, 100, 0), 50);
}

TEST(GaugeMath, TrackPosition) {
  struct Case {
    double value, minValue, maxValue;
    int position;
  };
  // Positions run from 0 to 1000. Far values have to be limited before they become an int, and an
  // empty range gives 0.
  for (const Case& c : {Case{25, 0, 100, 250}, Case{500, 0, 100, 1000}, Case{5, 10, 10, 0}, Case{1e12, 0, 100, 1000},
                        Case{-1e12, 0, 100, 0}, Case{1e300, -5, 5, 1000}, Case{-1e300, -5, 5, 0}}) {
    EXPECT_EQ(trackPosition(c.value, c.minValue, c.maxValue), c.position) << c.value;
  }
}

}  // namespace
