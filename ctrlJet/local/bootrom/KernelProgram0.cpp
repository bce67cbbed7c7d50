// Mode 0: the RAM kernel's commands (transfer unit, erase, write) and the walk of the program
// image through the flash blocks.
#include <algorithm>
#include <vector>

#include "ctrlJet/local/bootrom/DownloadMode0.h"
#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/bootrom/KernelFrames.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint8_t TransferUnit = 0xFE;
constexpr uint8_t EraseChip = 0xEF;
constexpr uint8_t Write = 0xED;
constexpr int16_t TransferUnitReply = 4;
constexpr int16_t EraseReply = 5;
constexpr int16_t WriteReply = 4;
constexpr uint8_t EraseSkip = 1;
// A write command's header and trailer: what the kernel's transfer unit holds besides data.
constexpr uint8_t WriteOverhead = 12;
// How long the line must stay quiet after the last answer. Nothing is owed by then (the answers'
// order shows it), so only a copy can come: an answer sent twice (by the kernel, or by a line that
// repeats it) is looked for up to 60 ms after the first; the copy then takes its own wire time (4
// bytes, under 5 ms even at 9600 baud) and the port's delivery to reach the job. A later copy
// passes unheard, and does no harm: every frame was answered in its turn.
constexpr uint32_t LateCopyQuietMs = 100;

[[noreturn]] void badResponse(int line, const char* detail) {
  throw RunTimeError("DwlJet", "DwlJet::sendCmd", line, STR_MSG_BAD_KERNEL_RESPONSE + detail);
}

// The kernel's answers carry no address and its flash cannot be read back: an answer that may
// not be its command's own leaves nothing to show what the flash holds.
[[noreturn]] void flashNotConfirmed(int line) {
  throw DeviceError("DwlJet", "DwlJet::dwlProg", line, localText(LocalText::STR_MSG_FLASH_NOT_CONFIRMED));
}

// The port discards what it still holds before it sends a frame. An answer taken while its frame
// still waited there (a copy of the one before came first) would let the next frame cut that one
// off unsent, and the kernel's answers would line up again with the flash short of it. So no
// frame goes before the one answered has left; one that does not leave in time leaves unknown
// what the kernel took.
void awaitFrameLeft(DwlJet& job, size_t frameBytes) {
  const uint64_t wireMs = job.lineTimeMs(frameBytes);
  if (!job.waitOutputSent(static_cast<uint32_t>(wireMs) + LeaveMarginMs)) flashNotConfirmed(__LINE__);
}

void appendAddress(bVect& frame, uint32_t address) {
  for (int shift = 0; shift < 24; shift += 8) frame.push_back(static_cast<uint8_t>(address >> shift));
}

std::vector<FlashBlock> flashBlocks(DwlJet& job) {
  std::vector<FlashBlock> blocks;
  for (int32_t i = 0; i < job.intParam(u"FlashBlocks"); ++i)
    blocks.push_back({job.intParam(Str(u"From") + Str(i)), job.intParam(Str(u"Length") + Str(i))});
  return blocks;
}

// The first payload byte, which the kernel's answers carry their value in.
uint8_t firstPayloadByte(const bVect& payload) {
  if (payload.empty()) badResponse(897, " 2!");
  return payload[0];
}

// The data part of a write: the transfer unit less the command's overhead. A unit of 12 or less
// leaves no room (or, counted in 8 bits, more than the kernel announced), so it is refused.
uint8_t largestDataPart(DwlJet& job) {
  bVect frame{TransferUnit};
  const uint8_t unit = firstPayloadByte(sendCmd(job, frame, TransferUnitReply, job.intParam(u"GeneralTimeOut"), 0));
  if (unit <= WriteOverhead) badResponse(897, " 2!");
  job.blockSize = unit;
  return static_cast<uint8_t>(unit - WriteOverhead);
}

void eraseChip(DwlJet& job, uint32_t flashBase) {
  bVect frame{EraseChip};
  appendAddress(frame, flashBase);
  flashTouchedNext(job);
  if (firstPayloadByte(sendCmd(job, frame, EraseReply, job.intParam(u"EraseChipTimeout"), EraseSkip)) != 0)
    throw DeviceError("DwlJet", "DwlJet::dwlProg", 946, STR_MSG_CANNOT_ERASE_CHIP);
}

void writeChunk(DwlJet& job, uint32_t address, const uint8_t* data, uint16_t length) {
  bVect frame{Write};
  appendAddress(frame, address);
  frame.push_back(static_cast<uint8_t>(length));
  frame.push_back(static_cast<uint8_t>(length >> 8));
  frame.insert(frame.end(), data, data + length);
  flashTouchedNext(job);
  if (firstPayloadByte(sendCmd(job, frame, WriteReply, job.intParam(u"GeneralTimeOut"), 0)) != 0)
    throw DeviceError("DwlJet", "DwlJet::dwlProg", 1025, STR_MSG_CANNOT_PROGRAM_CHIP);
}

// The download holds on the kernel's bytes alone: every answer (echo, value, checksum) came in
// time and alone, and nothing waited on the line when the next command went out. Its answers carry
// no address, so a write's answer sent twice passes for the next write's, and from there every
// answer is taken one command early. But the kernel answers in order: the transfer-unit query
// after the last write gets its own answer (its echo, and the unit the kernel gave at the start)
// only after every write's, and an answer still owed comes where the query's is awaited and gives
// itself away by its echo. The quiet after the query's answer then hears a late copy of it or of
// the last write's answer (see LateCopyQuietMs).
void confirmAnswersInOrder(DwlJet& job) {
  bool ownAnswer = false;
  try {
    bVect frame{TransferUnit};
    ownAnswer = firstPayloadByte(sendCmd(job, frame, TransferUnitReply, job.intParam(u"GeneralTimeOut"), 0)) == job.blockSize;
  } catch (const RunTimeError&) {
    // No answer, or another command's: which frames the kernel took is not known.
  }
  if (!ownAnswer) {
    logMessage("DwlJet", "DwlJet::dwlProg", __LINE__, u"The query after the last write did not get its own answer");
    ++job.exchangesInDoubt;
  }
  if (!job.staysQuietFor(LateCopyQuietMs)) {
    logMessage("DwlJet", "DwlJet::dwlProg", __LINE__, u"The kernel sent more after the last answer");
    ++job.exchangesInDoubt;
  }
  if (job.exchangesInDoubt != 0) flashNotConfirmed(__LINE__);
  // Every answer came in its command's turn, the query's own last, and nothing after it: the
  // kernel took every erase and write it said yes to.
  job.clearHeldIncomplete();
}

}  // namespace

void appendCmdTrailer(bVect& frame) {
  const uint32_t trailer = kernelTrailer(Crc16Modbus(frame));
  for (int i = 0; i < 3; ++i) frame.push_back(static_cast<uint8_t>(trailer >> (8 * i)));
}

bVect sendCmd(DwlJet& job, bVect& frame, int16_t expectedCount, int32_t timeoutMs, uint8_t skip) {
  appendCmdTrailer(frame);
  bVect reply;
  job.transact(frame, reply, timeoutMs, false, frame[0], NoByte, expectedCount);
  if (reply.empty()) throw RunTimeError("DwlJet", "DwlJet::sendCmd", 889, STR_MSG_NO_KERNEL_RESPONSE);
  awaitFrameLeft(job, frame.size());
  // A reply too short for its answer is a wrong answer, and said as one below.
  if (job.exchangesInDoubt != 0 && reply.size() >= static_cast<size_t>(expectedCount)) flashNotConfirmed(__LINE__);
  if (reply.size() == 1) badResponse(891, " 1!");
  const size_t n = reply.size();
  const size_t coveredEnd = n >= 3 ? n - 3 : 0;
  const uint16_t checksum = rotl5Checksum(reply.data() + std::min<size_t>(skip, coveredEnd), reply.data() + coveredEnd);
  if (reply[0] != frame[0] || reply[n - 2] != (checksum & 0xFF) || reply[n - 1] != (checksum >> 8)) badResponse(897, " 2!");
  const size_t payloadStart = std::min<size_t>(1 + skip, n - 2);
  return bVect(reply.begin() + static_cast<long>(payloadStart), reply.end() - 2);
}

void dwlProg(DwlJet& job) {
  const uint32_t flashBase = static_cast<uint32_t>(job.intParam(u"FlashBaseAddr"));
  const std::vector<FlashBlock> blocks = flashBlocks(job);
  job.pause(BeforeKernelRateMs);
  job.setBaudRate(job.intParam(u"KernelRate"));
  // What the boot ROM said after the jump, and what the rate change made of it, is no answer of
  // the kernel's; from here every byte must be one.
  job.flushInput();
  job.seeEveryByte = true;
  job.exchangesInDoubt = 0;
  job.status().setPhase(STR_MSG_STARTING_PROGRAM_DOWNLOAD);
  const uint8_t largest = largestDataPart(job);
  const bool erase = job.flagParam(u"UseEraseChip");
  if (erase) {
    logMessage("DwlJet", "DwlJet::dwlProg", 941,
               Str(u"Try erasing chip with timeout of: ") + Str(job.intParam(u"EraseChipTimeout")));
    job.status().setPhase(STR_MSG_ERASING + "...");
    eraseChip(job, flashBase);
  } else {
    logMessage("DwlJet", "DwlJet::dwlProg", 941, u"Not try erasing chip!");
  }
  const bool fullDownload = job.flagParam(u"FullDownload");
  const bVect& image = job.programImage;
  size_t position = 0;
  uint32_t address = 0;
  size_t block = 0;
  bool inBlock = false;
  for (int32_t chunkNumber = 1; position < image.size(); ++chunkNumber) {
    job.checkAbort();
    job.status().setPhase(STR_MSG_WRITING_BLOCK + " " + Str(chunkNumber));
    if (!inBlock || address >= flashBase + blocks[block].From + blocks[block].Length) {
      if (inBlock) ++block;
      if (block >= blocks.size()) break;
      inBlock = true;
      address = flashBase + static_cast<uint32_t>(blocks[block].From);
    }
    const size_t leftInBlock = flashBase + blocks[block].From + blocks[block].Length - address;
    const auto length = static_cast<uint16_t>(std::min({image.size() - position, size_t{largest}, leftInBlock}));
    // Without the chip erase nothing cleared the old contents, so erased-looking chunks go too.
    if (fullDownload || !erase || !allErased(image.data() + position, length))
      writeChunk(job, address, image.data() + position, length);
    position += length;
    address += length;
    const size_t done = job.secondImage.size() + position;
    job.status().setAddressAndProgress(address, static_cast<int32_t>(done / job.progressDivisor));
  }
  confirmAnswersInOrder(job);
  job.status().setPhase(STR_MSG_END_DOWNLOAD);
}

namespace {

size_t flashCapacity(DwlJet& job) {
  size_t capacity = 0;
  for (const FlashBlock& block : flashBlocks(job)) capacity += static_cast<size_t>(std::max(block.Length, 0));
  return capacity;
}

class Mode0Steps : public DownloadModeSteps {
 public:
  Str refusal(DwlJet& job) const override { return flashRefusal(job, flashCapacity(job)); }

  void runOperation(DwlJet& job, JobRun&) const override {
    if (!writesProgram(job)) return;
    logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, u"Try Download Kernel...");
    dwlKernel(job);
    logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, u"Try Download Program... ");
    dwlProg(job);
  }
};

}  // namespace

const DownloadModeSteps& downloadMode0Steps() {
  static const Mode0Steps steps;
  return steps;
}

}  // namespace Varnu::CTRLJET
