#include "tools/ctrlsim/sim/Checksums.h"

namespace ctrlsim {
namespace {

uint16_t rotl5(uint16_t value) { return static_cast<uint16_t>((value << 5) | (value >> 11)); }

}  // namespace

uint8_t sum8(const uint8_t* data, size_t length) {
  unsigned sum = 0;
  for (size_t i = 0; i < length; ++i) sum += data[i];
  return static_cast<uint8_t>(sum);
}

uint8_t bootFrameChecksum(const uint8_t* data, size_t length) {
  uint32_t total = 0;
  for (size_t i = 0; i < length; ++i) total += data[i];
  unsigned folded = (total & 0xFF) + ((total >> 8) & 0xFF) + ((total >> 16) & 0xFF);
  if (folded > 0xFF) folded = (folded + 1) & 0xFF;
  return static_cast<uint8_t>(0xFF - folded);
}

bVect kernelTrailer(const uint8_t* data, size_t length) {
  // Crc16Modbus keeps the byte sent first in the high half, which is the order the trailer uses.
  uint16_t t = Crc16Modbus(bVect(data, data + length));
  bVect trailer;
  for (int i = 0; i < 3; ++i) {
    t = rotl5(t);
    trailer.push_back(static_cast<uint8_t>(t & 0xFF));
    t &= 0xFF00;
  }
  return trailer;
}

uint16_t rotl5Checksum(const uint8_t* data, size_t length) {
  uint16_t h = 0;
  for (size_t i = 0; i < length; ++i) h = rotl5(h) ^ data[i];
  return h;
}

uint16_t crc16Xmodem(const uint8_t* data, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

}  // namespace ctrlsim
