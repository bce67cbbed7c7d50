#include "ctrlJet/local/bootrom/KernelFrames.h"

#include <algorithm>

#include "ctrlJet/local/DwlJet.h"
#include "ctrlJet/local/LocalTexts.h"

namespace Varnu::CTRLJET {
namespace {

uint16_t rotl5(uint16_t value) { return static_cast<uint16_t>(value << 5 | value >> 11); }

}  // namespace

uint32_t kernelTrailer(uint16_t crc) {
  uint32_t trailer = 0;
  uint16_t t = crc;
  for (int i = 0; i < 3; ++i) {
    t = rotl5(t);
    trailer |= static_cast<uint32_t>(t & 0xFF) << (8 * i);
    t &= 0xFF00;
  }
  return trailer;
}

uint16_t rotl5Checksum(const uint8_t* first, const uint8_t* last) {
  uint16_t h = 0;
  for (; first < last; ++first) h = rotl5(h) ^ *first;
  return h;
}

uint8_t bootLoadChecksum(const bVect& bytes) {
  uint8_t sum = 0;
  for (unsigned char byte : bytes) sum = static_cast<uint8_t>(sum + byte);
  return sum;
}

uint8_t bootFrameChecksum(const bVect& bytes) {
  uint32_t total = 0;
  for (unsigned char byte : bytes) total += byte;
  uint32_t s = (total & 0xFF) + ((total >> 8) & 0xFF) + ((total >> 16) & 0xFF);
  if (s > 0xFF) s = (s + 1) & 0xFF;
  return static_cast<uint8_t>(0xFF - s);
}

uint16_t Crc16Xmodem(const bVect& bytes) {
  uint16_t crc = 0;
  for (unsigned char byte : bytes) {
    crc = static_cast<uint16_t>(crc >> 8 | crc << 8);
    crc ^= byte;
    crc ^= static_cast<uint16_t>((crc & 0xFF) >> 4);
    crc ^= static_cast<uint16_t>(crc << 12);
    crc ^= static_cast<uint16_t>((crc & 0xFF) << 5);
  }
  return crc;
}

bool allErased(const uint8_t* data, size_t length) {
  return std::all_of(data, data + length, [](uint8_t byte) { return byte == 0xFF; });
}

void flashTouchedNext(DwlJet& job) {
  job.checkAbort();
  job.stopEndsWaits = false;
  job.holdIncompleteOnceSent(localText(LocalText::STR_MSG_MAY_HOLD_INCOMPLETE_PROGRAM));
}

}  // namespace Varnu::CTRLJET
