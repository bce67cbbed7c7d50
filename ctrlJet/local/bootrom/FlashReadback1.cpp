// Mode 1: the flash read back through the kernel in CRC-checked blocks, and the verification
// of a download against its image.
#include <algorithm>

#include "ctrlJet/local/bootrom/DownloadMode1.h"
#include "ctrlJet/local/bootrom/FlashRegions.h"
#include "ctrlJet/local/bootrom/KernelFrames.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint32_t ReadBlockSize = 512;
constexpr size_t ReplyBody = 514;  // the block and its CRC
constexpr int TrailingBytesPerPass = 10;
constexpr uint32_t ReadPollMs = 10;
constexpr int ReadAttempts = 4;

// One read reply as it comes: bytes before the start byte are dropped, then the body, then
// bytes up to the end byte; a whole reply has its end byte right after the body.
struct ReadReply {
  explicit ReadReply(bool whole) : whole(whole) {}

  bool whole;
  bool started = false;
  bVect body;
  bool complete = false;
  bool broken = false;

  // One pass over what the receive buffer holds; true once the reply is complete or broken.
  bool take(DwlJet& job) {
    int trailing = 0;
    while (!complete && !broken && trailing < TrailingBytesPerPass) {
      bVect byte = job.readBytes(1);
      if (byte.empty()) break;
      if (!started) started = byte[0] == KernelYes;
      else if (body.size() < ReplyBody) body.push_back(byte[0]);
      else {
        ++trailing;
        complete = byte[0] == KernelYes;
        broken = whole && !complete;
      }
    }
    return complete || broken;
  }
};

void logRead(const Str& text) { logMessage("DwlJet", "DwlJet::readFlashMode1", __LINE__, text); }

// One read of a block: its 512 bytes, or what was wrong with the reply (after the read error's
// text).
struct BlockRead {
  bVect data;
  Str fault;
};

// The read command is written as it is: no flush, no transaction; its time counts from here.
BlockRead readOnce(DwlJet& job, uint32_t address, int32_t timeoutMs, bool whole = false) {
  job.writeBlock({0x28, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address >> 16)});
  platform::Clock& clock = platform::clock();
  const uint64_t sentMs = clock.monotonicMs();
  ReadReply reply(whole);
  while (!reply.take(job) && static_cast<int64_t>(clock.monotonicMs() - sentMs) < timeoutMs)
    job.pollWindow(ReadPollMs, [&] { return reply.take(job); });
  if (!reply.complete) return {{}, u"!"};
  bVect data(reply.body.begin(), reply.body.begin() + ReadBlockSize);
  const uint16_t received = static_cast<uint16_t>(reply.body[ReadBlockSize] << 8 | reply.body[ReadBlockSize + 1]);
  if (Crc16Xmodem(data) != received) return {{}, Str(u": ") + STR_MSG_CRC_ERROR + "!"};
  return {std::move(data), {}};
}

// A block reply still owed (to a read that timed out or was cut short) may come at any time, however
// long the line was quiet, and would pass for the next read's: its CRC is good, its block only
// another's. So once one may be owed, no block is read before the kernel is shown in step.
void requireStep(DwlJet& job, int32_t block) {
  if (provenInStep(job)) return;
  logRead(Str(u"Kernel not shown in step at block ") + Str(block) + ": its replies cannot be told apart");
  throw DeviceError("DwlJet", "DwlJet::readFlashMode1", __LINE__, STR_MSG_READ_BLOCK_ERROR + "!");
}

// A read changes nothing, so a reply cut short or damaged (a late answer to an earlier exchange
// taken for its start byte, a byte lost) is read again once the line has settled and the kernel
// is shown in step.
bVect readBlock(DwlJet& job, uint32_t address, int32_t timeoutMs, int32_t block) {
  for (int attempt = 1;; ++attempt) {
    if (job.owedAnswers.mayOwe(AnswerKind::Checked)) requireStep(job, block);
    BlockRead read = readOnce(job, address, timeoutMs);
    if (read.fault.empty()) {
      job.owedAnswers.checkedReplyTaken();
      return std::move(read.data);
    }
    job.owedAnswers.add(AnswerKind::Checked);
    if (attempt == ReadAttempts)
      throw DeviceError("DwlJet", "DwlJet::readFlashMode1", __LINE__, STR_MSG_READ_BLOCK_ERROR + read.fault);
    logRead(Str(u"Block ") + Str(block) + " read again after: " + STR_MSG_READ_BLOCK_ERROR + read.fault);
    job.letLineSettle();
  }
}

uint32_t areaSize(DwlJet& job) {
  uint32_t size = 0;
  for (int32_t region = 0; regionPresent(job, region); ++region)
    size += static_cast<uint32_t>(job.intParam(regionKey(MaxFlash, region)) - job.intParam(regionKey(MinFlash, region)));
  return size;
}

}  // namespace

std::optional<bVect> blockReadWhole(DwlJet& job, uint32_t address, int32_t timeoutMs) {
  BlockRead read = readOnce(job, address, timeoutMs, true);
  if (!read.fault.empty()) return std::nullopt;
  return std::move(read.data);
}

// The last block's reply is shown to be its own before the read counts.
bVect readFlashMode1(DwlJet& job, uint32_t limit) {
  job.blockSize = ReadBlockSize;
  uint32_t address = regionBound(job, MinFlash, 0);
  uint32_t size = areaSize(job);
  if (limit != 0 && limit <= size) size = limit;
  job.progressDivisor = std::max<uint32_t>(size / 1000, 1);
  logRead(Str(u"START READING FLASH (size:") + Str(size) + ")");
  const int32_t timeoutMs = job.intParam(u"GeneralTimeOut");
  job.status().setProgress(0);
  bVect flash;
  int32_t region = 0;
  int32_t block = 0;
  for (bool finished = false; !finished;) {
    ++block;
    const int32_t progress = static_cast<int32_t>(ReadBlockSize * static_cast<uint32_t>(block) / job.progressDivisor);
    job.status().update([&](DwlStatus& s) {
      s.dwlProgress = progress;
      s.dwlPhaseText = STR_MSG_READING_BLOCK + " " + Str(block);
    });
    bVect data = readBlock(job, address, timeoutMs, block);
    flash.insert(flash.end(), data.begin(), data.end());
    finished = flash.size() >= size;
    address += ReadBlockSize;
    if (address < regionBound(job, MaxFlash, region)) continue;
    ++region;
    if (job.intParam(regionKey(MinFlash, region)) != 0) address = regionBound(job, MinFlash, region);
    else finished = true;
  }
  requireStep(job, block);
  logRead(Str(u"End read: Tot Block=") + Str(block) + "; Tot bytes=" + Str(static_cast<unsigned>(flash.size())));
  return flash;
}

// Reads whole blocks over the image's length: every image byte must be there, and the rest of
// the last block erased (the write filled it with 0xFF).
void checkFlashWithProgDwl_Mode1(DwlJet& job) {
  job.status().setPhase(STR_MSG_STARTING_CHECK);
  const bVect& image = job.programImage;
  const bVect flash = image.empty() ? bVect() : readFlashMode1(job, static_cast<uint32_t>(image.size()));
  if (flash.size() < image.size()) {
    logMessage("DwlJet", "DwlJet::checkFlashWithProgDwl_Mode1", __LINE__,
               STR_MSG_SIZE_ERROR + ": flashToRead.size=" + Str(static_cast<unsigned>(flash.size())) +
                   "; prog.size=" + Str(static_cast<unsigned>(image.size())) + ";");
    throw DeviceError("DwlJet", "DwlJet::checkFlashWithProgDwl_Mode1", __LINE__, STR_MSG_SIZE_ERROR + "!");
  }
  for (size_t i = 0; i < flash.size(); ++i) {
    const uint8_t expected = i < image.size() ? image[i] : 0xFF;
    if (flash[i] == expected) continue;
    job.status().setPhase(STR_MSG_CHECK_FAILED_ON_BYTE + " " + Str(static_cast<unsigned>(i)));
    throw DeviceError("DwlJet", "DwlJet::checkFlashWithProgDwl_Mode1", __LINE__, STR_MSG_PROGRAM_AND_FLASH_ARE_DIFFERENT);
  }
  job.status().setPhase(STR_MSG_CHECK_SUCCESSFULLY);
  job.status().setPhase(STR_MSG_DOWNLOAD_SUCCESSFULLY);
}

namespace {

// The kernel answers every frame with the same byte. Once an answer came late or a frame went out
// more than once, no timing tells whose answer was taken: a block can be missing, or its data
// obeyed as commands, though every step heard yes. The flash itself then says whether the
// download holds, whatever the check setting.
bool downloadInDoubt(DwlJet& job) {
  if (job.exchangesInDoubt == 0) return false;
  logMessage("DwlJet", "DwlJet::Execute", __LINE__,
             Str(u"Flash check after download: ") + Str(job.exchangesInDoubt) +
                 " exchanges with the kernel were answered late, not at all or more than once");
  job.letLineSettle();
  return true;
}

class Mode1Steps : public DownloadModeSteps {
 public:
  Str refusal(DwlJet& job) const override { return flashRefusal(job, regionsCapacity(job)); }

  void runOperation(DwlJet& job, JobRun&) const override {
    if (!writesProgram(job)) return;
    logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, u"Try Download Kernel...");
    dwlKernelMode1(job);
    logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, u"Try Download Program... ");
    dwlProgMode1(job);
    const bool wholeCheck = downloadInDoubt(job) || job.intParam(u"ExecFlashCheck") != 0;
    if (wholeCheck || !writesShownByReads(job)) checkFlashWithProgDwl_Mode1(job);
    // The flash's own bytes, read back with their CRC and equal to the image: the whole of them,
    // or the blocks that show the erase and the writes.
    job.clearHeldIncomplete();
  }
};

}  // namespace

const DownloadModeSteps& downloadMode1Steps() {
  static const Mode1Steps steps;
  return steps;
}

}  // namespace Varnu::CTRLJET
