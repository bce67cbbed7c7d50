#pragma once
// How long a character occupies a serial line, shared by everything that holds bytes to the
// wire's pace (the fake device, the controller simulator), so that both pace alike.
#include <cstdint>

namespace platform::serial {

// How long a run of characters back to back occupies the line. Start bit, data bits, parity bit
// and stop bits, counted in half bits so that 1.5 stop bits can be told; rounded up to whole
// microseconds, so a paced line is never faster than the wire. A rate of 0 gives 0: nothing to
// pace.
constexpr uint64_t charactersTimeUs(uint32_t baud, unsigned halfBitsPerChar, uint64_t characters) {
  return baud == 0 ? 0 : (characters * halfBitsPerChar * 500000 + baud - 1) / baud;
}

constexpr uint64_t characterTimeUs(uint32_t baud, unsigned halfBitsPerChar) {
  return charactersTimeUs(baud, halfBitsPerChar, 1);
}

}  // namespace platform::serial
