#pragma once
// Holds bytes back so that they pass no faster than a serial line with the given rate and frame
// (start bit, data bits, parity bit, stop bits) would carry them.
#include <cstdint>
#include <deque>

#include "framework/bVect.h"

namespace ctrlsim {

class Pacer {
 public:
  // bitsPerChar 0 switches pacing off.
  void configure(uint32_t baud, unsigned bitsPerChar);
  bool paced() const { return baud_ != 0 && halfBitsPerChar_ != 0; }
  void push(const bVect& bytes, uint64_t nowUs);
  // The bytes whose time on the line has come.
  bVect due(uint64_t nowUs);
  // When the last byte that due() handed on had crossed the line.
  uint64_t lastHandedDueUs() const { return lastHandedDueUs_; }
  bool empty() const { return queue_.empty(); }
  size_t size() const { return queue_.size(); }
  // When the next byte's time on the line comes; only for a pacer that is not empty.
  uint64_t nextDueUs() const { return queue_.front().dueUs; }
  // When the last byte held is due; only for a pacer that is not empty.
  uint64_t lastDueUs() const { return queue_.back().dueUs; }
  void clear() { queue_.clear(); }

 private:
  struct Timed {
    uint64_t dueUs;
    uint8_t byte;
  };
  uint32_t baud_ = 0;
  unsigned halfBitsPerChar_ = 0;
  // Each byte is due by the time the line has been busy since it last fell idle, not a rounded
  // character time after the byte before it: rounding every character up would slow a long
  // burst down by up to a microsecond a byte (0.2 % at 115200 baud).
  uint64_t busySinceUs_ = 0;
  uint64_t charactersSinceBusy_ = 0;
  uint64_t lastDueUs_ = 0;
  uint64_t lastHandedDueUs_ = 0;
  std::deque<Timed> queue_;
};

// The steady clock in microseconds, the time base of every pacer.
uint64_t nowUs();

// "8N1", "8E1", "7E2"...: the bits one character takes on the line, 0 when unreadable.
unsigned frameBits(const char* frame);

}  // namespace ctrlsim
