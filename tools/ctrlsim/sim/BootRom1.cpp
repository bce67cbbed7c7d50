#include "tools/ctrlsim/sim/BootRom1.h"

#include "tools/ctrlsim/sim/Checksums.h"

namespace ctrlsim {
namespace {

constexpr uint8_t kPrefix = 0x00;
constexpr uint8_t kSecurity = 0x90;
constexpr uint8_t kRom1Load = 0x12;
constexpr uint8_t kRun = 0x9F;
constexpr uint8_t kConnect = 0x66;
constexpr uint8_t kCalibrate = 0x87;
constexpr size_t kRom1LoadHeader = 6;  // 12 AL AH 00 LL CS1

}  // namespace

size_t BootRom1::expectedLength() const {
  switch (frame_[0]) {
    case kPrefix: return 5;
    case kSecurity: return 6;
    case kRun: return 5;
    default:
      if (frame_.size() < kRom1LoadHeader) return 0;
      return kRom1LoadHeader + (frame_[4] == 0 ? 256 : frame_[4]) + 1;
  }
}

void BootRom1::receive(uint8_t byte) {
  bool opens = byte == kPrefix || byte == kSecurity || byte == kRom1Load || byte == kRun;
  if (frame_.empty() && !opens) {
    context_.transcript().note("boot ROM ignores byte " + std::to_string(byte));
    return;
  }
  frame_.push_back(byte);
  bool badPrefix = frame_[0] == kPrefix && frame_.size() >= 3 &&
                   (frame_[1] != 0x55 || (frame_[2] != kConnect && frame_[2] != kCalibrate));
  if (badPrefix) {
    context_.transcript().note("boot ROM: unknown 00 frame");
    frame_.clear();
    return;
  }
  size_t expected = expectedLength();
  if (expected == 0 || frame_.size() < expected) return;
  execute();
  frame_.clear();
}

bool BootRom1::checksumAt(size_t position, size_t from) const {
  bool ok = bootFrameChecksum(frame_.data() + from, position - from) == frame_[position];
  if (!ok) context_.transcript().note("boot ROM: frame checksum error");
  return ok;
}

void BootRom1::execute() {
  if (frame_[0] == kPrefix && frame_[2] == kConnect) return connect();
  if (!connected_) {
    context_.transcript().note("boot ROM: frame before the connection");
    return;
  }
  switch (frame_[0]) {
    case kPrefix:
      if (checksumAt(4, 2)) acknowledge();
      break;
    case kSecurity:
      if (checksumAt(5, 0)) acknowledge();
      break;
    case kRom1Load:
      load();
      break;
    default:
      if (!checksumAt(4, 0)) break;
      if (context_.storage().ramBytesLoaded == 0) {
        context_.transcript().note("boot ROM: run with nothing loaded");
        break;
      }
      acknowledge();
      context_.startKernel();
  }
}

void BootRom1::connect() {
  if (frame_[3] != 0x77 || frame_[4] != 0x88) {
    context_.transcript().note("boot ROM: malformed connection frame");
    return;
  }
  connected_ = true;
  context_.reply({0x46}, Channel::Boot);
}

void BootRom1::load() {
  if (!checksumAt(5, 0) || !checksumAt(frame_.size() - 1, 0)) return;
  uint16_t address = static_cast<uint16_t>(frame_[1] | frame_[2] << 8);
  loadIntoRam(context_, frame_, lastLoad_, address, kRom1LoadHeader, frame_.size() - kRom1LoadHeader - 1);
  acknowledge();
}

void BootRom1::silence(uint64_t quietMs) { dropPartialFrame(context_, frame_, quietMs, "boot ROM drops a partial frame"); }

}  // namespace ctrlsim
