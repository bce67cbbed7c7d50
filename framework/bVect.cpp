#include "framework/bVect.h"

#include <zlib.h>

#include <array>

namespace {

// The Modbus specification's two byte tables: the low and the high byte of the 16-bit
// register that eight steps of the reflected polynomial 0xA001 give for each index.
struct Crc16Tables {
  std::array<uint8_t, 256> high{};
  std::array<uint8_t, 256> low{};
};

constexpr Crc16Tables makeCrc16Tables() {
  Crc16Tables tables;
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reg = i;
    for (int step = 0; step < 8; ++step) reg = (reg & 1) ? (reg >> 1) ^ 0xA001u : reg >> 1;
    tables.high[i] = static_cast<uint8_t>(reg & 0xFF);
    tables.low[i] = static_cast<uint8_t>(reg >> 8);
  }
  return tables;
}

constexpr auto kCrc16Tables = makeCrc16Tables();

static_assert(kCrc16Tables.high[1] == 0xC1 && kCrc16Tables.high[3] == 0x40);
static_assert(kCrc16Tables.low[1] == 0xC0 && kCrc16Tables.low[3] == 0x01);

}  // namespace

bVect& operator<<(bVect& bytes, const bVect& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

bVect& operator<<(bVect& bytes, const unsigned char& byte) {
  bytes.push_back(byte);
  return bytes;
}

// zlib's CRC-32 is the same one, computed several bytes at a time; it takes and gives the
// complemented register.
uint32_t crc32(const unsigned char* data, uint32_t length, uint32_t start) {
  if (length == 0) return ~start;
  return static_cast<uint32_t>(crc32_z(~start, data, length));
}

uint16_t Crc16Modbus(const bVect& bytes) {
  uint8_t first = 0xFF, second = 0xFF;
  for (unsigned char byte : bytes) {
    uint8_t index = byte ^ first;
    first = second ^ kCrc16Tables.high[index];
    second = kCrc16Tables.low[index];
  }
  return static_cast<uint16_t>(first << 8 | second);
}
