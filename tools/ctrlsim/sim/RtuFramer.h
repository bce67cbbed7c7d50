#pragma once
// Cuts Modbus RTU requests out of the byte stream: a request is whole when the length its function
// code implies has arrived; a request of unknown length ends with a pause.
#include <cstddef>

#include "framework/bVect.h"

namespace ctrlsim {

class RtuFramer {
 public:
  // Adds a byte; true when the bytes now form one whole request of known length.
  bool push(uint8_t byte);
  bool active() const { return !bytes_.empty(); }
  bVect take();

  // Whether a frame's last two bytes are the CRC-16/MODBUS of the rest, low byte first.
  static bool crcValid(const bVect& frame);

 private:
  size_t expectedLength() const;
  bVect bytes_;
};

}  // namespace ctrlsim
