/*
 * Holds the simulator's checksum routines to fixed answers, including empty input and sums that
 * overflow a byte.
 */
#include "tools/ctrlsim/sim/Checksums.h"

#include <gtest/gtest.h>

#include <string>

namespace ctrlsim {
namespace {

uint8_t bootChecksum(const bVect& bytes) { return bootFrameChecksum(bytes.data(), bytes.size()); }

TEST(Checksums, BootFrameChecksumFoldsOnce) {
  EXPECT_EQ(bootChecksum({0x87, 0x00}), 0x78);
  // The bytes add up to 0x190; the carry folds back in as 0x90 + 0x01 = 0x91, whose complement is
  // 0x6E.
  EXPECT_EQ(bootChecksum({0x90, 0x00, 0x00, 0xFF, 0x01}), 0x6E);
  EXPECT_EQ(bootChecksum({}), 0xFF);
  EXPECT_EQ(bootChecksum(bVect(256, 0xFF)), 0x00);
  EXPECT_EQ(bootChecksum({0xFF, 0xFF, 0xFF}), 0x00);
}

TEST(Checksums, LoadFrameSum) {
  bVect frame{0x00, 0x80, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44};
  // The full sum is 0x12E, and only its low byte remains.
  EXPECT_EQ(sum8(frame.data(), frame.size()), 0x2E);
}

TEST(Checksums, KernelTrailerOfTheTransferUnitCommand) {
  uint8_t command = 0xFE;
  EXPECT_EQ(kernelTrailer(&command, 1), (bVect{0x07, 0x1B, 0x00}));
}

TEST(Checksums, Rotl5) {
  uint8_t reply[] = {0xFE};
  EXPECT_EQ(rotl5Checksum(reply, 1), 0x00FE);
  uint8_t two[] = {0x01, 0x02};
  // The running value is shifted left by five before the next byte is XORed in: 0x20 ^ 0x02 =
  // 0x22.
  EXPECT_EQ(rotl5Checksum(two, 2), (0x01 << 5) ^ 0x02);
}

TEST(Checksums, Crc16Xmodem) {
  std::string digits = "123456789";
  std::string abc = "abc";
  EXPECT_EQ(crc16Xmodem(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x31C3);
  EXPECT_EQ(crc16Xmodem(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()), 0x9DD6);
  // With no bytes the start value 0 comes back.
  EXPECT_EQ(crc16Xmodem(nullptr, 0), 0x0000);
}

}  // namespace
}  // namespace ctrlsim
