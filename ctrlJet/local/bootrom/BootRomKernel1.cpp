// Mode 1: the boot ROM's sequence (connection, calibrate off, flash security, the kernel in
// frames of up to 256 bytes, the jump) that starts the RAM kernel.
#include <algorithm>

#include "ctrlJet/local/bootrom/DownloadMode1.h"
#include "ctrlJet/local/bootrom/KernelFrames.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint8_t BootAck = 0x69;
constexpr uint8_t ConnectAck = 0x46;
constexpr size_t LargestKernelFrame = 256;
constexpr int32_t Mode1JumpTimeoutMs = 5000;

// One boot ROM step: its frame with its attempts of timeoutMs each.
struct BootStep {
  const char* logLine;
  int32_t retries;
  int32_t timeoutMs;
  uint8_t expected;
};

// Up to 20 attempts of 500 ms, so a silent boot ROM fails this step after about 10 seconds.
constexpr BootStep Connection{"1. Connection", 20, 500, ConnectAck};
constexpr BootStep CalibrateOff{"2. Calibrate off", 30, 300, BootAck};
constexpr BootStep FlashSecurity{"3. Check Flash Security", 20, 500, BootAck};
constexpr BootStep KernelFrame{"4. Download kernel", 20, 500, BootAck};

void logBootStep(const char* text) { logMessage("DwlJet", "DwlJet::dwlKernelMode1", __LINE__, Str(text)); }

// Takes the line from the caller, since __LINE__ in here would name the same place for every
// failure.
[[noreturn]] void failKernelLoad(const Str& message, int line) {
  throw DeviceError("DwlJet", "DwlJet::dwlKernelMode1", line, message);
}

// The reply's bytes are dropped: only whether the step's expected byte came within its attempts
// counts.
bool exchange(DwlJet& job, const bVect& frame, const BootStep& step) {
  bVect reply;
  return job.transactRetry(frame, reply, step.timeoutMs, step.retries, step.expected) == ExpectedReply;
}

bVect withChecksum(bVect frame) {
  frame.push_back(bootFrameChecksum(frame));
  return frame;
}

// Carries two checksums: one computed from the five header bytes, the other from the header, its
// checksum and the data. A full chunk of 256 bytes makes a frame of 263, and its length goes out
// as 0x00, because 256 does not fit the single length byte. The address goes low byte first.
bVect kernelFrame(uint16_t address, const uint8_t* data, size_t length) {
  bVect frame = withChecksum({0x12, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0x00,
                              static_cast<uint8_t>(length)});
  frame.insert(frame.end(), data, data + length);
  return withChecksum(frame);
}

void setHint(DwlJet& job, const Str& hint) {
  job.status().update([&](DwlStatus& s) { s.dwlHintText = hint; });
}

// Counted in size_t, so a kernel of 64 KB or more neither sends an empty frame nor loops.
void loadKernel(DwlJet& job) {
  const bVect& kernel = job.secondImage;
  uint16_t address = static_cast<uint16_t>(job.intParam(u"InitRam"));
  for (size_t sent = 0; sent < kernel.size();) {
    job.checkAbort();
    // A kernel of 600 bytes goes in chunks of 256, 256 and 88.
    const size_t chunk = std::min(LargestKernelFrame, kernel.size() - sent);
    if (!exchange(job, kernelFrame(address, kernel.data() + sent, chunk), KernelFrame))
      failKernelLoad(STR_MSG_DOWNLOAD_KERNEL_ERROR, __LINE__);
    sent += chunk;
    address = static_cast<uint16_t>(address + chunk);
    job.status().setAddressAndProgress(address, static_cast<int32_t>(sent / job.progressDivisor));
  }
}

}  // namespace

// Each step throws when its answer fails, so no later step is sent after a failed one. The baud
// rate is set first because the connection frame already goes out at BIROMRate.
void dwlKernelMode1(DwlJet& job) {
  job.setBaudRate(job.intParam(u"BIROMRate"));
  job.processMessages();
  logBootStep(Connection.logLine);
  job.status().setPhase(STR_MSG_CONNECTING);
  if (!exchange(job, {0x00, 0x55, 0x66, 0x77, 0x88}, Connection)) {
    // The hint has to be set first, because failKernelLoad does not return.
    setHint(job, STR_MSG_COMMUNICATION_NOT_ESTABILISHED + ": " + STR_MSG_CHECK_COMMUNICATION_CABLE_AND_PRESS_DOWNLOAD_AGAIN);
    failKernelLoad(STR_MSG_CONNECTION_ERROR, __LINE__);
  }
  job.processMessages();
  logBootStep(CalibrateOff.logLine);
  job.status().setPhase(STR_MSG_SETTING_CALIBRATE_OFF);
  // The checksum is computed from 0x87 and 0x00 alone, not the two bytes in front, so withChecksum
  // does not fit here.
  if (!exchange(job, {0x00, 0x55, 0x87, 0x00, bootFrameChecksum({0x87, 0x00})}, CalibrateOff)) {
    setHint(job, STR_MSG_CHECK_COMMUNICATION_CABLE_AND_PRESS_DOWNLOAD_AGAIN);
    failKernelLoad(STR_MSG_CALIBRATE_OFF_ERROR, __LINE__);
  }
  job.processMessages();
  logBootStep(FlashSecurity.logLine);
  job.status().setPhase(STR_MSG_CHECKING_FLASH_SECURITY);
  if (!exchange(job, withChecksum({0x90, 0x00, 0x00, 0xFF, 0x01}), FlashSecurity)) {
    setHint(job, STR_MSG_CHECK_COMMUNICATION_CABLE_AND_PRESS_DOWNLOAD_AGAIN);
    failKernelLoad(STR_MSG_CHECK_FLASH_SECURITY_ERROR, __LINE__);
  }
  job.processMessages();
  logBootStep(KernelFrame.logLine);
  job.status().setPhase(STR_MSG_DONLOADING_KERNEL);
  loadKernel(job);
  job.processMessages();
  logBootStep("5. Jamp to run");
  job.status().setPhase(STR_MSG_JUMP_TO_RUN);
  // Read again from the parameters: loadKernel advanced only its own copy of the address, and the
  // jump needs the kernel's first byte.
  const auto start = static_cast<uint16_t>(job.intParam(u"InitRam"));
  bVect reply;
  // Goes through transact with one 5000 ms timeout, not through the retrying call that the earlier
  // steps use.
  if (job.transact(withChecksum({0x9F, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8), 0x00}), reply,
                   Mode1JumpTimeoutMs, true, BootAck, NoByte, 1) != ExpectedReply)
    failKernelLoad(STR_MSG_JUMP_TO_RUN_ERROR, __LINE__);
}

}  // namespace Varnu::CTRLJET
