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

TEST(Pacer, OffPassesEverythingAtOnce) {
  Pacer pacer;
  pacer.configure(0, 10);
  EXPECT_FALSE(pacer.paced());
  pacer.push(bVect{1, 2}, 5);
  EXPECT_EQ(pacer.due(5), (bVect{1, 2}));
}

}  // namespace
}  // namespace ctrlsim
