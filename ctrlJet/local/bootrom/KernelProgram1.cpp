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
constexpr int32_t BlankCheckTimeoutMs = 5000;
// The erase takes this long whatever EraseChipTimeout says.
constexpr int32_t EraseTimeoutMs = 30000;
constexpr int32_t WriteCommandTimeoutMs = 1500;
constexpr int32_t WriteDataTimeoutMs = 500;
constexpr int WriteAttempts = 11;
constexpr uint32_t AfterCommandMs = 10;
constexpr size_t CommandBytes = 4;
// The kernel waits for a block's data from its yes to the write command, for a time no one gives,
// so the data must follow the yes at once. The time from the command's last byte leaving the port
// to the block's last byte leaving it is measured as the port's write thread let go of them, not
// as the job queued them: past the command's, the yes's and the block's time on the line and this
// bound, the kernel may have given up on the data, whoever held it up (a busy machine or a stopped
// process, the data waiting in the write thread, a yes that came late: a kernel that counts its
// wait from the command, a yes held in an adapter), and taken it for commands: an 0xE8 among them
// is answered yes as the block would be.
constexpr uint32_t HeldUpBoundMs = 25;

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

// Nothing owed and the quiet after the answer: no byte beside it, which may be the frame's own
// answer behind another's.
bool answeredAlone(DwlJet& job) { return job.owedAnswers.none() && job.staysQuietFor(WithinAnswerMs); }

// The kernel's "blank" speaks for the whole flash: every block the download writes and the flash
// past the image's end. But it is 0x31, the byte that answers the hello too, and a copy of the
// hello's answer, taken for a blank check whose own answer was lost or late, passes for it. So the
// erase is skipped only on two blank checks in a row, each answered 0x31 alone, after a greeting in
// step: a hello answered once and at once, whose answer sent again fakes one of them at most, and
// the first check's own answer, late, is taken by the second, a "not blank" (0x34) there leading to
// the erase. A greeting gone astray (hellos sent again, answered late, a byte beside the answer)
// that the kernel was shown in step after owes no answer either: the proof's last exchange took
// its own answer as the very next thing on the line, so every answer owed before it had come, and
// a copy of that last answer fakes one check at most, as the hello's would. One not shown in step
// leaves answers owed, and copies of them, that may fake both: the flash is erased. A "not blank"
// and no answer both lead to the erase.
void blankCheckOrErase(DwlJet& job, uint32_t flashBase, Greeting greeting) {
  const bool blank = blankCheck(job, flashBase) == ExpectedReply;
  if (blank && greeting == Greeting::InStep && answeredAlone(job) && blankCheck(job, flashBase) == ExpectedReply &&
      answeredAlone(job)) {
    job.status().setPhase(STR_MSG_BLANK_CHECK_CONTROL_OK);
    logLine(u"Skip erase, Blank check successfull");
    return;
  }
  logLine(blank ? u"Start erase, Blank check answer in doubt" : u"Start erase, Blank check failed");
  job.status().setPhase(STR_MSG_BLANK_CHECK_CONTROL_FAILED);
  job.status().setPhase(STR_MSG_ERASING + "...");
  flashTouchedNext(job);
  if (ask(job, command(0x38, flashBase), EraseTimeoutMs) != ExpectedReply) fail(STR_MSG_ERASE_ERROR, __LINE__);
  job.pause(AfterCommandMs);
  if (blankCheck(job, flashBase) != ExpectedReply) fail(STR_MSG_BLANK_CHECK_CONTROL_ERROR_AFTER_ERASE, __LINE__);
  job.status().setPhase(STR_MSG_BLANK_CHECK_CONTROL_OK_AFTER_ERASE);
  logLine(u"Blank check ok after erase");
}

// An answer may be owed that no exchange asked for.
void putInDoubt(DwlJet& job) {
  ++job.exchangesInDoubt;
  job.owedAnswers.add(AnswerKind::Short);
}

// commandLeftMs: when the write command's last byte left the port (0: it never did).
void checkDataInTime(DwlJet& job, uint32_t address, uint64_t commandLeftMs, size_t blockBytes) {
  const uint64_t blockLeftMs = job.outputLeftMs(HeldUpBoundMs);
  const uint64_t allowedMs = job.lineTimeMs(CommandBytes + 1 + blockBytes) + HeldUpBoundMs;
  if (commandLeftMs != 0 && blockLeftMs >= commandLeftMs && blockLeftMs - commandLeftMs <= allowedMs) return;
  logLine(Str(u"Block at ") + Str(address) + ": its data left the port more than " + Str(static_cast<unsigned>(allowedMs)) +
          " ms after the write command; the kernel may have given up waiting for it");
  putInDoubt(job);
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
    flashTouchedNext(job);
    accepted = ask(job, command(0x08, address), WriteCommandTimeoutMs) == ExpectedReply;
    if (!accepted) continue;
    const uint64_t commandLeftMs = job.outputLeftMs(HeldUpBoundMs);
    const bool written = ask(job, block, WriteDataTimeoutMs) == ExpectedReply;
    checkDataInTime(job, address, commandLeftMs, block.size());
    if (written) return;
  }
  fail(accepted ? STR_MSG_WRITE_BLOCK_ERROR : STR_MSG_WRITE_CMD_ERROR, __LINE__);
}

// The kernel answers in order, so its answer to a greeting after the last block comes only once it
// has taken every frame before it. A kernel later still than the late-answer wait can leave the
// answers a step behind the frames; without this the job would reset the controller while its
// last block was still on the way in. The answer taken may itself be the last block's, the
// hello's own still to come: only the quiet after it, as after "blank", shows that the answers
// are not a step behind.
void confirmLastBlock(DwlJet& job) {
  if (ask(job, {Hello}, HelloTimeoutMs) != ExpectedReply) fail(STR_MSG_WRITE_BLOCK_ERROR, __LINE__);
  if (job.staysQuietFor(WithinAnswerMs)) return;
  logLine(u"A byte came after the last hello's answer: the kernel's answers may be a step behind its frames");
  putInDoubt(job);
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
Greeting greetKernel(DwlJet& job) {
  job.seeEveryByte = true;
  job.exchangesInDoubt = 0;
  job.owedAnswers.clear();
  if (ask(job, {Hello}, HelloTimeoutMs, NoByte, true) != ExpectedReply) return Greeting::Unanswered;
  if (job.owedAnswers.none()) return Greeting::InStep;
  if (!provenInStep(job)) {
    logGreeting(u"Kernel not shown in step after its greeting: its exchanges stay in doubt");
    return Greeting::Astray;
  }
  logGreeting(u"Kernel in step after its greeting: a reply taken whole shows no answer owed");
  job.exchangesInDoubt = 0;
  return Greeting::InStep;
}

size_t regionsCapacity(DwlJet& job) {
  size_t capacity = regionLength(job, 0);
  for (int32_t region = 1; regionPresent(job, region); ++region) capacity += regionLength(job, region);
  return capacity;
}

std::vector<ImageBlock> imageBlocks(DwlJet& job) {
  std::vector<ImageBlock> blocks;
  const size_t size = job.programImage.size();
  uint32_t address = regionBound(job, MinFlash, 0);
  int32_t region = 0;
  for (size_t offset = 0; offset < size; offset += Mode1BlockSize) {
    if (address >= regionBound(job, MaxFlash, region)) address = nextRegionStart(job, region);
    blocks.push_back({address, offset, std::min<size_t>(size - offset, Mode1BlockSize), region});
    address += Mode1BlockSize;
  }
  return blocks;
}

bool blockWritten(DwlJet& job, const ImageBlock& block) {
  return job.flagParam(u"FullDownload") || !allErased(job.programImage.data() + block.offset, block.length);
}

void dwlProgMode1(DwlJet& job) {
  const uint32_t flashBase = static_cast<uint32_t>(job.intParam(u"FlashBaseAddr"));
  job.pause(BeforeKernelRateMs);
  job.setBaudRate(job.intParam(u"KernelRate"));
  job.blockSize = Mode1BlockSize;
  job.bytesWritten = 0;
  job.status().setPhase(STR_MSG_STARTING_PROGRAM_DOWNLOAD);
  const Greeting greeting = greetKernel(job);
  if (greeting == Greeting::Unanswered) fail(STR_MSG_DOWNLOAD_PROGRAM_HANDSHAKE_ERROR, __LINE__);
  job.pause(AfterCommandMs);
  if (job.flagParam(u"UseEraseChip"))
    logLine(Str(u"Try erasing chip with timeout of: ") + Str(job.intParam(u"EraseChipTimeout")));
  else
    logLine(u"Not try erasing chip!");
  blankCheckOrErase(job, flashBase, greeting);
  const bVect& image = job.programImage;
  const std::vector<ImageBlock> blocks = imageBlocks(job);
  logLine(Str(u"START WRITE PROGRAM size kb ") + Str(static_cast<unsigned>(image.size() / 1024)));
  for (size_t number = 0; number < blocks.size(); ++number) {
    const ImageBlock& block = blocks[number];
    job.status().setPhase(STR_MSG_WRITING_BLOCK + " " + Str(static_cast<unsigned>(number + 1)));
    job.checkAbort();
    if (number > 0 && block.region != blocks[number - 1].region)
      job.status().update([&](DwlStatus& s) { s.dwlAddress = block.address; });
    if (blockWritten(job, block)) writeFlashBlock(job, block.address, image.data() + block.offset, block.length);
    const size_t done = job.secondImage.size() + block.offset + block.length;
    job.status().setAddressAndProgress(block.address + static_cast<uint32_t>(block.length),
                                       static_cast<int32_t>(done / job.progressDivisor));
  }
  if (job.bytesWritten > 0) confirmLastBlock(job);
  job.status().setPhase(STR_MSG_END_DOWNLOAD);
  logLine(Str(u"End downlaod, written ") + Str(job.bytesWritten) + "/" + Str(static_cast<unsigned>(image.size())));
}

}  // namespace Varnu::CTRLJET
