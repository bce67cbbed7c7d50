#include "tools/ctrlsim/sim/Pacer.h"

#include <gtest/gtest.h>

namespace ctrlsim {
namespace {

TEST(Pacer, CharacterFrames) {
  EXPECT_EQ(frameBits("8N1"), 10u);
  EXPECT_EQ(frameBits("8E1"), 11u);
  EXPECT_EQ(frameBits("7O2"), 11u);
  EXPECT_EQ(frameBits("8X1"), 0u);
  EXPECT_EQ(frameBits("9N1"), 0u);
  EXPECT_EQ(frameBits("8N"), 0u);
}

TEST(Pacer, BytesTakeTheirTimeOnTheLine) {
  Pacer pacer;
  pacer.configure(9600, 10);  // 1042 us a character
  pacer.push(bVect{1, 2, 3}, 0);
  EXPECT_TRUE(pacer.due(1000).empty());
  EXPECT_EQ(pacer.due(1042), bVect{1});
  EXPECT_EQ(pacer.due(3126), (bVect{2, 3}));
  pacer.push(bVect{4}, 10000);
  EXPECT_TRUE(pacer.due(10500).empty()) << "an idle line does not store up time";
  EXPECT_EQ(pacer.due(11042), bVect{4});
}

// The last byte of a long burst is due when the wire would have carried the whole burst, to the
// microsecond: never before, and not later by a rounded-up microsecond for every byte.
TEST(Pacer, LongBurstsKeepTheWiresPace) {
  struct Case {
    uint32_t baud;
    unsigned bitsPerChar;
    size_t bytes;
    uint64_t wireUs;
  };
  const Case cases[] = {
      {115200, 10, 1152, 100000},  // 86.8 us a character
      {9600, 10, 3, 3125},         // 1041.7 us a character
      {19200, 11, 100, 57292},     // 572.9 us a character: 57291.7 us
  };
  for (const Case& c : cases) {
    Pacer pacer;
    pacer.configure(c.baud, c.bitsPerChar);
    pacer.push(bVect(c.bytes, 0x55), 1000);
    EXPECT_EQ(pacer.due(1000 + c.wireUs - 1).size(), c.bytes - 1) << c.baud;
    EXPECT_EQ(pacer.due(1000 + c.wireUs).size(), 1u) << c.baud;
  }
}

TEST(Pacer, AFasterRateTimesOnlyTheBytesAfterThoseHeld) {
  Pacer pacer;
  pacer.configure(9600, 10);
  pacer.push(bVect{1, 2, 3}, 0);  // the last due at 3125 us
  pacer.configure(115200, 10);
  pacer.push(bVect{4}, 0);
  EXPECT_EQ(pacer.due(3211), (bVect{1, 2, 3}));
  EXPECT_EQ(pacer.due(3212), bVect{4});
}

TEST(Pacer, OffPassesEverythingAtOnce) {
  Pacer pacer;
  pacer.configure(0, 10);
  EXPECT_FALSE(pacer.paced());
  pacer.push(bVect{1, 2}, 5);
  EXPECT_EQ(pacer.due(5), (bVect{1, 2}));
}

}  // namespace
}  // namespace ctrlsim
