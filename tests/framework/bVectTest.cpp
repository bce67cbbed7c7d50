#include "framework/bVect.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(bVect, AppendsChainInOrder) {
  bVect v;
  bVect& same = v << static_cast<unsigned char>(1) << static_cast<unsigned char>(2) << bVect{3, 4} << bVect{};
  EXPECT_EQ(&same, &v);
  EXPECT_EQ(v, (bVect{1, 2, 3, 4}));
  bVect empty;
  empty << v;
  EXPECT_EQ(empty, v);
}

TEST(Checksums, Crc32) {
  const char* digits = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const unsigned char*>(digits), 9, 0xFFFFFFFF), 0xCBF43926u);
  EXPECT_EQ(crc32(nullptr, 0, 0xFFFFFFFF), 0u);
  EXPECT_EQ(crc32(nullptr, 0, 0x12345678), 0xEDCBA987u) << "no bytes: the complement of the start";
  // The start is the raw register, so a checksum carries on over a second buffer from the
  // complement of the first result.
  const uint32_t firstPart = crc32(reinterpret_cast<const unsigned char*>(digits), 4, 0xFFFFFFFF);
  EXPECT_EQ(crc32(reinterpret_cast<const unsigned char*>(digits) + 4, 5, ~firstPart), 0xCBF43926u);
}

TEST(Checksums, Crc16Modbus) {
  EXPECT_EQ(Crc16Modbus(bVect{}), 0xFFFF);
  EXPECT_EQ(Crc16Modbus(bVect{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x374B);
  EXPECT_EQ(Crc16Modbus(bVect{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}), 0x840A);
}
