// Mode 1: the kernel greeted, the flash blank checked (erased when it is not) and the program
// written into the regions in blocks of 512 bytes with their CRC.
#include <algorithm>

#include "ctrlJet/local/bootrom/DownloadMode1.h"
#include "ctrlJet/local/bootrom/FlashRegions.h"
#include "ctrlJet/local/bootrom/KernelFrames.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint8_t NotBlank = 0x34;
constexpr uint16_t Mode1BlockSize = 512;
constexpr int32_t BlankCheckTimeoutMs = 5000;
// The erase takes this long whatever EraseChipTimeout says.
constexpr int32_t EraseTimeoutMs = 30000;
constexpr int32_t WriteCommandTimeoutMs = 1500;
constexpr int32_t WriteDataTimeoutMs = 500;
constexpr int WriteAttempts = 11;
constexpr uint32_t AfterCommandMs = 10;
// The kernel waits for a block's data from its yes to the write command, for a time no one gives,
// so the job lets no more than its own pauses pass between the two: while it waits it looks at
// the port at least every 10 ms, and it sends the data right after the look that took the yes. A
// longer gap between two looks, from the command to the data, means the job was held up (a busy
// machine, a stopped process): the data may have come after the kernel gave up on it and been
// taken for commands, and an 0xE8 among them is answered yes as the block would be. The gap is
// measured between looks, not from the last look that found nothing: after a hold, a look can
// come before the port has taken in what came meanwhile.
constexpr uint64_t LookGapMs = 25;

void logLine(const Str& text) { logMessage("DwlJet", "DwlJet::dwlProgMode1", __LINE__, text); }

[[noreturn]] void fail(const Str& message, int line) { throw DeviceError("DwlJet", "DwlJet::dwlProgMode1", line, message); }

bVect command(uint8_t code, uint32_t address) {
  return {code, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address >> 16)};
}

// Every answer is a single byte: an exchange that went into doubt may owe a short one.
uint16_t ask(DwlJet& job, const bVect& frame, int32_t timeoutMs, uint8_t alternative = NoByte, bool repeat = false) {
  const uint32_t inDoubt = job.exchangesInDoubt;
  bVect reply;
  const uint16_t result = job.transact(frame, reply, timeoutMs, repeat, KernelYes, alternative, 1);
  if (job.exchangesInDoubt != inDoubt) job.owedAnswers.add(AnswerKind::Short);
  return result;
}

uint16_t blankCheck(DwlJet& job, uint32_t flashBase) {
  logLine(u"Blank check control");
  job.status().setPhase(STR_MSG_BLANK_CHECK_CONTROL);
  return ask(job, command(0x48, flashBase), BlankCheckTimeoutMs, NotBlank);
}

// A blank answer skips the erase when it came alone, in time, with the quiet after it; "not blank"
// and no answer both lead to the erase, and so does a blank answer while answers may still be
// owed, or one with a byte with it or right after it: it may be another exchange's, sent twice,
// with the blank check's own behind it.
void blankCheckOrErase(DwlJet& job, uint32_t flashBase) {
  const bool blank = blankCheck(job, flashBase) == ExpectedReply;
  if (blank && job.owedAnswers.none() && job.staysQuietFor(WithinAnswerMs)) {
    job.status().setPhase(STR_MSG_BLANK_CHECK_CONTROL_OK);
    logLine(u"Skip erase, Blank check successfull");
    return;
  }
  logLine(blank ? u"Start erase, Blank check answer in doubt" : u"Start erase, Blank check failed");
  job.status().setPhase(STR_MSG_BLANK_CHECK_CONTROL_FAILED);
  job.status().setPhase(STR_MSG_ERASING + "...");
  if (ask(job, command(0x38, flashBase), EraseTimeoutMs) != ExpectedReply) fail(STR_MSG_ERASE_ERROR, __LINE__);
  job.pause(AfterCommandMs);
  if (blankCheck(job, flashBase) != ExpectedReply) fail(STR_MSG_BLANK_CHECK_CONTROL_ERROR_AFTER_ERASE, __LINE__);
  job.status().setPhase(STR_MSG_BLANK_CHECK_CONTROL_OK_AFTER_ERASE);
  logLine(u"Blank check ok after erase");
}

void dataHeldUp(DwlJet& job, uint32_t address, uint64_t gapMs) {
  logLine(Str(u"Block at ") + Str(address) + ": the port went " + Str(static_cast<unsigned>(gapMs)) +
          " ms unwatched between the write command and the data; the kernel may have given up waiting for it");
  ++job.exchangesInDoubt;
  job.owedAnswers.add(AnswerKind::Short);
}

// The command, then the data with its CRC, up to 11 times; the error names the half that failed last.
void writeFlashBlock(DwlJet& job, uint32_t address, const uint8_t* data, size_t length) {
  bVect block(data, data + length);
  block.resize(Mode1BlockSize, 0xFF);
  job.bytesWritten += Mode1BlockSize;
  const uint16_t crc = Crc16Xmodem(block);
  block.push_back(static_cast<uint8_t>(crc >> 8));
  block.push_back(static_cast<uint8_t>(crc));
  bool accepted = false;
  for (int attempt = 0; attempt < WriteAttempts; ++attempt) {
    job.measureLookGaps();
    accepted = ask(job, command(0x08, address), WriteCommandTimeoutMs) == ExpectedReply;
    if (!accepted) continue;
    const bool written = ask(job, block, WriteDataTimeoutMs) == ExpectedReply;
    if (job.longestLookGapMs > LookGapMs) dataHeldUp(job, address, job.longestLookGapMs);
    if (written) return;
  }
  fail(accepted ? STR_MSG_WRITE_BLOCK_ERROR : STR_MSG_WRITE_CMD_ERROR, __LINE__);
}

// The kernel answers in order, so its answer to a greeting after the last block comes only once it
// has taken every frame before it. A kernel later still than the late-answer wait can leave the
// answers a step behind the frames; without this the job would reset the controller while its
// last block was still on the way in.
void confirmLastBlock(DwlJet& job) {
  if (ask(job, {Hello}, HelloTimeoutMs) != ExpectedReply) fail(STR_MSG_WRITE_BLOCK_ERROR, __LINE__);
}

void logGreeting(const Str& text) { logMessage("DwlJet", "DwlJet::greetKernel", __LINE__, text); }

// The next region's start once the address has reached the current one's end.
uint32_t nextRegionStart(DwlJet& job, int32_t& region) {
  ++region;
  if (!regionPresent(job, region)) {
    logLine(u"Maximum file size exceeded!");
    fail(oversizeRefusal(job, {}), __LINE__);
  }
  return regionBound(job, MinFlash, region);
}

// Read without the strict conversion: the refusal runs before anything else and never raises.
size_t regionLength(DwlJet& job, int32_t region) {
  const auto from = static_cast<uint32_t>(job.intParam(regionKey(MinFlash, region)));
  const auto to = static_cast<uint32_t>(job.intParam(regionKey(MaxFlash, region)));
  return to > from ? to - from : 0;
}

}  // namespace

Str regionKey(const char16_t* word, int32_t region) { return region == 0 ? Str(word) : Str(word) + Str(region); }

bool regionPresent(DwlJet& job, int32_t region) {
  return job.intParam(regionKey(MinFlash, region)) != 0 && job.intParam(regionKey(MaxFlash, region)) != 0;
}

uint32_t regionBound(DwlJet& job, const char16_t* word, int32_t region) {
  return static_cast<uint32_t>(job.strictParam(regionKey(word, region)));
}

// The hello goes out again at every idle poll until the kernel answers: a kernel just started may
// miss the first ones, or answer every one of them, late. Those answers may still come, later and
// later, and pass for the answers to the blank check and the blocks; however long the line stays
// quiet, it does not show that they will not. So the kernel is shown in step by the order of its
// answers (provenInStep), which writes nothing and costs far less than reading the flash back;
// where that cannot be shown, every exchange stays in doubt and the flash is read back.
bool greetKernel(DwlJet& job) {
  job.seeEveryByte = true;
  job.exchangesInDoubt = 0;
  job.owedAnswers.clear();
  if (ask(job, {Hello}, HelloTimeoutMs, NoByte, true) != ExpectedReply) return false;
  if (job.owedAnswers.none()) return true;
  if (provenInStep(job)) {
    logGreeting(u"Kernel in step after its greeting: a reply taken whole shows no answer owed");
    job.exchangesInDoubt = 0;
  } else {
    logGreeting(u"Kernel not shown in step after its greeting: its exchanges stay in doubt");
  }
  return true;
}

size_t regionsCapacity(DwlJet& job) {
  size_t capacity = regionLength(job, 0);
  for (int32_t region = 1; regionPresent(job, region); ++region) capacity += regionLength(job, region);
  return capacity;
}

void dwlProgMode1(DwlJet& job) {
  const uint32_t flashBase = static_cast<uint32_t>(job.intParam(u"FlashBaseAddr"));
  job.pause(BeforeKernelRateMs);
  job.setBaudRate(job.intParam(u"KernelRate"));
  job.blockSize = Mode1BlockSize;
  job.bytesWritten = 0;
  job.status().setPhase(STR_MSG_STARTING_PROGRAM_DOWNLOAD);
  if (!greetKernel(job)) fail(STR_MSG_DOWNLOAD_PROGRAM_HANDSHAKE_ERROR, __LINE__);
  job.pause(AfterCommandMs);
  if (job.flagParam(u"UseEraseChip"))
    logLine(Str(u"Try erasing chip with timeout of: ") + Str(job.intParam(u"EraseChipTimeout")));
  else
    logLine(u"Not try erasing chip!");
  blankCheckOrErase(job, flashBase);
  const bVect& image = job.programImage;
  uint32_t address = regionBound(job, MinFlash, 0);
  int32_t region = 0;
  logLine(Str(u"START WRITE PROGRAM size kb ") + Str(static_cast<unsigned>(image.size() / 1024)));
  size_t offset = 0;
  for (int32_t block = 1; offset < image.size(); ++block) {
    job.status().setPhase(STR_MSG_WRITING_BLOCK + " " + Str(block));
    job.checkAbort();
    if (address >= regionBound(job, MaxFlash, region)) {
      address = nextRegionStart(job, region);
      job.status().update([&](DwlStatus& s) { s.dwlAddress = address; });
    }
    const size_t chunk = std::min<size_t>(image.size() - offset, Mode1BlockSize);
    if (job.flagParam(u"FullDownload") || !allErased(image.data() + offset, chunk))
      writeFlashBlock(job, address, image.data() + offset, chunk);
    offset += chunk;
    address += static_cast<uint32_t>(chunk);
    const size_t done = job.secondImage.size() + offset;
    job.status().setAddressAndProgress(address, static_cast<int32_t>(done / job.progressDivisor));
  }
  if (job.bytesWritten > 0) confirmLastBlock(job);
  job.status().setPhase(STR_MSG_END_DOWNLOAD);
  logLine(Str(u"End downlaod, written ") + Str(job.bytesWritten) + "/" + Str(static_cast<unsigned>(image.size())));
}

}  // namespace Varnu::CTRLJET
