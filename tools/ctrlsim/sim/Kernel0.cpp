/*
 * Collects command bytes into frame_ until the length the command implies is reached, checks the
 * trailer, then runs the command and answers with a checksum. A frame with a wrong trailer is
 * noted and dropped without a reply. Erasing finishes later through a timer callback, while the
 * other commands answer before receive returns. A pause on the line can discard an unfinished
 * frame through silence.
 */
#include "tools/ctrlsim/sim/Kernel0.h"

#include "tools/ctrlsim/sim/Checksums.h"

namespace ctrlsim {
namespace {

constexpr uint8_t kTransferUnit = 0xFE;
constexpr uint8_t kEraseChip = 0xEF;
constexpr uint8_t kKernel0Write = 0xED;
constexpr size_t kTrailer = 3;
constexpr size_t kWriteHeader = 6;  // command, address (3), length (2)

// Low byte first: 01 02 03 after the command byte is address 0x030201.
uint32_t address24(const bVect& frame) { return frame[1] | frame[2] << 8 | frame[3] << 16; }
size_t writeLength(const bVect& frame) { return frame[4] | frame[5] << 8; }

}  // namespace

// Needs a non-empty frame; 0 means the length is not known yet. A write whose length bytes are 00
// 01 carries 256 data bytes, so the whole frame is 6 + 256 + 3 = 265 bytes.
size_t Kernel0::expectedLength() const {
  switch (frame_[0]) {
    case kTransferUnit: return 1 + kTrailer;
    case kEraseChip: return 4 + kTrailer;
    default:
      if (frame_.size() < kWriteHeader) return 0;
      return kWriteHeader + writeLength(frame_) + kTrailer;
  }
}

void Kernel0::receive(uint8_t byte) {
  // Only the first byte of a frame is checked this way; later bytes may have any value.
  if (frame_.empty() && byte != kTransferUnit && byte != kEraseChip && byte != kKernel0Write) {
    context_.transcript().note("kernel ignores byte " + std::to_string(byte));
    return;
  }
  frame_.push_back(byte);
  size_t expected = expectedLength();
  if (expected == 0 || frame_.size() < expected) return;
  if (trailerValid()) execute();
  else context_.transcript().note("kernel: command trailer wrong");
  // Cleared only after execute, because write reads its address, length and data straight from the
  // frame.
  frame_.clear();
}

bool Kernel0::trailerValid() const {
  size_t body = frame_.size() - kTrailer;
  return kernelTrailer(frame_.data(), body) == bVect(frame_.begin() + static_cast<long>(body), frame_.end());
}

void Kernel0::execute() {
  switch (frame_[0]) {
    case kTransferUnit: transferUnit(); break;
    case kEraseChip: eraseChip(); break;
    default: write(); break;
  }
}

// The checksum covers the reply from checksumFrom up to the byte before its last one.
void Kernel0::answer(bVect body, size_t checksumFrom) {
  // For ED status with checksumFrom 0 this sums ED alone; for EF 00 status with 1 it sums only the
  // 00. The last byte, such as the status, stays outside the sum.
  uint16_t checksum = rotl5Checksum(body.data() + checksumFrom, body.size() - 1 - checksumFrom);
  if (context_.faults().take(FaultKind::BadChecksum, Channel::Kernel)) checksum ^= 0x0101;
  body.push_back(static_cast<uint8_t>(checksum & 0xFF));
  body.push_back(static_cast<uint8_t>(checksum >> 8));
  context_.reply(body, Channel::Kernel);
}

uint8_t Kernel0::status(bool ok) {
  // A forced status changes the answer alone: the callers have already erased or programmed the
  // flash by then.
  if (auto forced = context_.faults().take(FaultKind::KernelStatus, Channel::Kernel)) return static_cast<uint8_t>(*forced);
  return ok ? 0 : 1;
}

void Kernel0::transferUnit() { answer({kTransferUnit, context_.profile().transferUnit}, 0); }

void Kernel0::eraseChip() {
  context_.transcript().note("kernel erases the chip");
  // The callback runs after frame_ has been cleared, so it must not read the command from there.
  context_.after(context_.profile().eraseMs, [this] {
    context_.flash().eraseAll();
    answer({kEraseChip, 0x00, status(true)}, 1);
  });
}

void Kernel0::write() {
  // Compare before lastWrite_ is overwritten. The whole frame counts, address included, and a
  // repeat is still programmed and answered.
  if (frame_ == lastWrite_) context_.duplicate("kernel write at " + std::to_string(address24(frame_)));
  lastWrite_ = frame_;
  bool ok = context_.flash().program(address24(frame_), frame_.data() + kWriteHeader, writeLength(frame_));
  if (!ok) context_.transcript().note("kernel: programming failed at " + std::to_string(address24(frame_)));
  answer({kKernel0Write, status(ok)}, 0);
}

void Kernel0::silence(uint64_t quietMs) { dropPartialFrame(context_, frame_, quietMs, "kernel drops a partial command"); }

}  // namespace ctrlsim
