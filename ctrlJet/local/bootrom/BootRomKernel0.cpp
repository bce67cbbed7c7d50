// Mode 0: the boot ROM takes the RAM kernel in load frames, each after a synchronisation.
#include <algorithm>

#include "ctrlJet/local/bootrom/DownloadMode0.h"
#include "ctrlJet/local/bootrom/KernelFrames.h"
#include "framework/Excpt.h"
#include "framework/MessageTexts.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint8_t Sync = 0x18;
constexpr uint8_t SyncAnswer = 0x11;
constexpr uint8_t Load = 0x00;
constexpr uint8_t LoadAnswer = 0x01;
constexpr int32_t SyncTimeoutMs = 1000;
constexpr int32_t LoadTimeoutMs = 10000;
constexpr int32_t Mode0JumpTimeoutMs = 1000;
// A load frame adds 6 bytes to its data and must fit the port's 4096-byte output buffer
// whole; the boot ROM itself would take 4095.
constexpr size_t LargestKernelChunk = 4090;

bVect loadFrame(uint16_t address, const uint8_t* data, size_t length) {
  bVect frame;
  frame.reserve(length + 6);
  for (uint8_t header : {Load, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                         static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)})
    frame.push_back(header);
  frame.insert(frame.end(), data, data + length);
  frame.push_back(bootLoadChecksum(frame));
  return frame;
}

}  // namespace

void dwlKernel(DwlJet& job) {
  job.setBaudRate(job.intParam(u"BIROMRate"));
  const bVect& kernel = job.secondImage;
  uint16_t address = static_cast<uint16_t>(job.intParam(u"InitRam"));
  job.status().setPhase(STR_MSG_DONLOADING_KERNEL);
  bVect reply;
  for (size_t sent = 0; sent < kernel.size();) {
    job.checkAbort();
    if (job.transact({Sync}, reply, SyncTimeoutMs, false, SyncAnswer, NoByte, 1) != ExpectedReply)
      throw DeviceError("DwlJet", "DwlJet::dwlKernel", 610, STR_MSG_NO_BIROM_RESPONSE);
    const size_t chunk = std::min(LargestKernelChunk, kernel.size() - sent);
    if (job.transact(loadFrame(address, kernel.data() + sent, chunk), reply, LoadTimeoutMs, false, LoadAnswer, NoByte, 1) !=
        ExpectedReply)
      throw DeviceError("DwlJet", "DwlJet::dwlKernel", 630, STR_MSG_BIROM_DOWNLOAD_ERROR);
    sent += chunk;
    address = static_cast<uint16_t>(address + chunk);
    job.status().setAddressAndProgress(address, static_cast<int32_t>(sent / job.progressDivisor));
  }
  job.status().setPhase(STR_MSG_JUMP_TO_RUN);
  // The boot ROM starts what it loaded; its answer to the jump is not judged.
  job.transact({0x40, 0x00, 0x00, 0x00, 0x00}, reply, Mode0JumpTimeoutMs, false, NoByte, NoByte, 1);
}

}  // namespace Varnu::CTRLJET
