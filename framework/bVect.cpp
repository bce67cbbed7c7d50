#include "framework/bVect.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = i;
    for (int step = 0; step < 8; ++step) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    table[i] = reg;
  }
  return table;
}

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

constexpr auto kCrc32Table = makeCrc32Table();
constexpr auto kCrc16Tables = makeCrc16Tables();

static_assert(kCrc32Table[1] == 0x77073096 && kCrc32Table[3] == 0x990951BA);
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

uint32_t crc32(const unsigned char* data, uint32_t length, uint32_t start) {
  uint32_t reg = start;
  for (uint32_t i = 0; i < length; ++i) reg = kCrc32Table[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
  return ~reg;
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
