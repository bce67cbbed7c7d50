/*
 * Checks the simulated flash on small address ranges, each built from a start and an exclusive
 * end, with a fill byte for the initial content.
 */
#include "tools/ctrlsim/sim/Flash.h"

#include <gtest/gtest.h>

namespace ctrlsim {
namespace {

TEST(Flash, ProgrammingOnlyClearsBits) {
  Flash flash({{0x1000, 0x1010}}, 0xFF);
  uint8_t first[] = {0xF0, 0x0F};
  EXPECT_TRUE(flash.program(0x1000, first, 2));
  uint8_t again[] = {0xF0, 0x0F};
  EXPECT_TRUE(flash.program(0x1000, again, 2)) << "the same data again is harmless";
  uint8_t setsBits[] = {0xFF, 0x00};
  EXPECT_FALSE(flash.program(0x1000, setsBits, 2)) << "a bit cannot go from 0 to 1 without an erase";
  // The refused write still acted as an AND: 0xF0 & 0xFF stays 0xF0, 0x0F & 0x00 becomes 0x00.
  EXPECT_EQ(flash.read(0x1000, 2), (bVect{0xF0, 0x00}));
  EXPECT_FALSE(flash.isBlank());
  flash.eraseAll();
  EXPECT_TRUE(flash.isBlank());
  EXPECT_EQ(flash.read(0x1000, 2), (bVect{0xFF, 0xFF}));
}

TEST(Flash, RangesAreHonoured) {
  Flash flash({{0x1000, 0x1010}, {0x2000, 0x2004}}, 0x00);
  uint8_t data[4] = {0, 0, 0, 0};
  EXPECT_TRUE(flash.contains(0x2000, 4));
  EXPECT_FALSE(flash.contains(0x2002, 4));
  EXPECT_FALSE(flash.program(0x100E, data, 4)) << "a write across the end of a range is refused";
  EXPECT_TRUE(flash.read(0x1010, 1).empty());
  // The fill byte 0x00 differs from the erased value 0xFF.
  EXPECT_FALSE(flash.isBlank());
}

}  // namespace
}  // namespace ctrlsim
