/*
 * Collects request bytes and tells from the function code, and a byte count where there is one,
 * when a request is whole; take() then empties the buffer for the next.
 */
#include "tools/ctrlsim/sim/RtuFramer.h"

namespace ctrlsim {

size_t RtuFramer::expectedLength() const {
  if (bytes_.size() < 2) return 0;
  switch (bytes_[1]) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06:
      return 8;
    case 0x0F: case 0x10:
      // Nine fixed bytes plus the data: a byte count of 4 makes 13.
      return bytes_.size() < 7 ? 0 : 9 + bytes_[6];
    default:
      return 0;
  }
}

bool RtuFramer::push(uint8_t byte) {
  bytes_.push_back(byte);
  size_t expected = expectedLength();
  return expected != 0 && bytes_.size() >= expected;
}

bVect RtuFramer::take() {
  bVect frame;
  frame.swap(bytes_);
  return frame;
}

bool RtuFramer::crcValid(const bVect& frame) {
  if (frame.size() < 4) return false;
  uint16_t crc = Crc16Modbus(bVect(frame.begin(), frame.end() - 2));
  return frame[frame.size() - 2] == (crc >> 8) && frame.back() == (crc & 0xFF);
}

}  // namespace ctrlsim
