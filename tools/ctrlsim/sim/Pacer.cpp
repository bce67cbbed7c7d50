/*
 * Gives each byte the time at which a serial line would have finished carrying it, and releases it
 * once that time has come. push() appends the due times in order, so due() only has to look at the
 * front of the queue.
 */
#include "tools/ctrlsim/sim/Pacer.h"

#include <cctype>
#include <chrono>
#include <cstring>

#include "platform/serial/LineTiming.h"

namespace ctrlsim {

uint64_t nowUs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// A new rate times the bytes after the last one held, so none of them crosses sooner than the
// line would carry it.
void Pacer::configure(uint32_t baud, unsigned bitsPerChar) {
  baud_ = baud;
  // Counted in half bits, as charactersTimeUs() is given them: 11 bits become 22.
  halfBitsPerChar_ = 2 * bitsPerChar;
  busySinceUs_ = lastDueUs_;
  charactersSinceBusy_ = 0;
}

void Pacer::push(const bVect& bytes, uint64_t nowUs) {
  for (uint8_t byte : bytes) {
    // An idle line starts a new busy stretch; otherwise the count goes on. At 9600 baud and 10
    // bits, the third byte is due 3125 us after the start.
    if (lastDueUs_ <= nowUs) {
      busySinceUs_ = nowUs;
      charactersSinceBusy_ = 0;
    }
    ++charactersSinceBusy_;
    lastDueUs_ = busySinceUs_ + platform::serial::charactersTimeUs(baud_, halfBitsPerChar_, charactersSinceBusy_);
    queue_.push_back({lastDueUs_, byte});
  }
}

bVect Pacer::due(uint64_t nowUs) {
  bVect bytes;
  while (!queue_.empty() && queue_.front().dueUs <= nowUs) {
    bytes.push_back(queue_.front().byte);
    lastHandedDueUs_ = queue_.front().dueUs;
    queue_.pop_front();
  }
  return bytes;
}

unsigned frameBits(const char* frame) {
  if (std::strlen(frame) != 3 || !std::isdigit(static_cast<unsigned char>(frame[0])) ||
      !std::isdigit(static_cast<unsigned char>(frame[2])))
    return 0;
  unsigned data = static_cast<unsigned>(frame[0] - '0');
  unsigned stop = static_cast<unsigned>(frame[2] - '0');
  char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(frame[1])));
  if (data < 5 || data > 8 || stop < 1 || stop > 2 || std::strchr("NEOMS", parity) == nullptr) return 0;
  // 8E1 gives 1 + 8 + 1 + 1 = 11, 8N1 gives 10.
  return 1 + data + (parity == 'N' ? 0 : 1) + stop;
}

}  // namespace ctrlsim
