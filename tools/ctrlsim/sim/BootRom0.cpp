#include "tools/ctrlsim/sim/BootRom0.h"

#include "tools/ctrlsim/sim/Checksums.h"

namespace ctrlsim {
namespace {

constexpr uint8_t kSync = 0x18;
constexpr uint8_t kSyncAnswer = 0x11;
constexpr uint8_t kRom0Load = 0x00;
constexpr uint8_t kJump = 0x40;
constexpr uint8_t kAck = 0x01;
constexpr size_t kRom0LoadHeader = 5;
constexpr size_t kMaxLoadLength = 4095;
constexpr size_t kJumpLength = 5;

}  // namespace

size_t BootRom0::loadLength() const { return size_t{frame_[3]} << 8 | frame_[4]; }

size_t BootRom0::expectedLength() const {
  if (frame_[0] == kJump) return kJumpLength;
  if (frame_.size() < kRom0LoadHeader) return 0;
  return kRom0LoadHeader + loadLength() + 1;
}

void BootRom0::receive(uint8_t byte) {
  if (frame_.empty()) {
    if (byte == kSync) {
      context_.reply({kSyncAnswer}, Channel::Boot);
      return;
    }
    if (byte != kRom0Load && byte != kJump) {
      context_.transcript().note("boot ROM ignores byte " + std::to_string(byte));
      return;
    }
  }
  frame_.push_back(byte);
  if (frame_[0] == kRom0Load && frame_.size() == kRom0LoadHeader && (loadLength() == 0 || loadLength() > kMaxLoadLength)) {
    context_.transcript().note("boot ROM refuses a load frame of length " + std::to_string(loadLength()));
    frame_.clear();
    return;
  }
  size_t expected = expectedLength();
  if (expected == 0 || frame_.size() < expected) return;
  if (frame_[0] == kRom0Load) load();
  else jump();
  frame_.clear();
}

void BootRom0::load() {
  if (sum8(frame_.data(), frame_.size() - 1) != frame_.back()) {
    context_.transcript().note("boot ROM: load frame checksum error");
    return;
  }
  uint16_t address = static_cast<uint16_t>(frame_[1] << 8 | frame_[2]);
  loadIntoRam(context_, frame_, lastLoad_, address, kRom0LoadHeader, loadLength());
  context_.reply({kAck}, Channel::Boot);
}

void BootRom0::jump() {
  if (context_.storage().ramBytesLoaded == 0) {
    context_.transcript().note("boot ROM: jump with nothing loaded");
    return;
  }
  context_.reply({kAck}, Channel::Boot);
  context_.startKernel();
}

void BootRom0::silence(uint64_t quietMs) { dropPartialFrame(context_, frame_, quietMs, "boot ROM drops a partial frame"); }

}  // namespace ctrlsim
