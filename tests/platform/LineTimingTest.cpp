#include "platform/serial/LineTiming.h"

#include <gtest/gtest.h>

using platform::serial::characterTimeUs;

struct CharacterTimeCase {
  uint32_t baud;
  unsigned halfBits;
  uint64_t us;
};

TEST(LineTiming, CharacterTimeIsRoundedUpToWholeMicroseconds) {
  const CharacterTimeCase cases[] = {
      {9600, 2 * 10, 1042},     // 8N1: 1041.7 us
      {19200, 2 * 11, 573},     // 8E1: 572.9 us
      {115200, 2 * 10, 87},     // 86.8 us
      {19200, 2 + 14 + 3, 495}, // 7N1.5: 494.8 us
      {1000000, 2 * 10, 10},    // exact
      {921600, 2 * 10, 11},
      {0, 2 * 10, 0},           // no rate: nothing to pace
  };
  for (const auto& c : cases) EXPECT_EQ(characterTimeUs(c.baud, c.halfBits), c.us) << c.baud << " " << c.halfBits;
}
