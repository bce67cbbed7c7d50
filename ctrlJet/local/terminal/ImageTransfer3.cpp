// One mode-3 attempt: the image in blocks, the port closed across the controller's restart and
// looked for again as the job found it at its start, the controller's log followed to its result
// code.
#include "ctrlJet/local/terminal/DownloadMode3.h"
#include "ctrlJet/local/LocalTexts.h"
#include "framework/ConvertError.h"
#include "ctrlJet/local/terminal/LineScan.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "ctrlJet/local/terminal/TerminalWord.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr size_t DefaultImageBlockSize = 2048;
constexpr int32_t ImageWakePolls = 5;
constexpr int32_t ImageWakePollMs = 200;
constexpr int32_t CountPolls = 4;
constexpr int32_t CountPollMs = 50;
constexpr int32_t LengthPolls = 15;
constexpr int32_t LengthPollMs = 400;
constexpr uint32_t BeforeImageBlocksMs = 200;
constexpr uint32_t AfterImageBlockMs = 5;
// How much longer than its time on the line a block may take to leave the port.
constexpr uint32_t LeaveMarginMs = 200;
constexpr uint32_t RestartPauseMs = 500;
constexpr int32_t RestartPauses = 3;
constexpr int32_t ReopenTries = 25;
constexpr uint32_t ReopenPauseMs = 800;
constexpr uint32_t BeforeFollowMs = 200;
constexpr int32_t FollowPollMs = 300;
constexpr int32_t StartPolls = 300;
constexpr int32_t FilePolls = 300;
constexpr int32_t EndPolls = 800;
constexpr int32_t CodeEmptyReads = 10;
constexpr int32_t CodeReadMs = 50;
constexpr int32_t UnknownCode = 99;
constexpr int32_t RestartSteps = 15;
constexpr uint32_t RestartStepMs = 400;
constexpr int32_t RestartProgressStep = 66;

const Str StartMark = u"Program START";
const Str ImageFileMark = u"img.shr";
const Str EndMark = u"Program END";

void logImage(const Str& text, int line) { logMessage("DwlJet", "DwlJet::dwlProgMode3", line, text); }

[[noreturn]] void failImage(const Str& message, int line) {
  throw DeviceError("DwlJet", "DwlJet::dwlProgMode3", line, message);
}

bVect bytesOf(const char* text) { return bVect(text, text + std::char_traits<char>::length(text)); }

// The failure texts of the controller's result codes and whether the code ends the attempts.
struct CodeVerdict {
  Str text;
  bool final;
};

CodeVerdict codeVerdict(int32_t code) {
  const auto fileType = [](const char* tag) { return STR_BAD_FILE_TYPE + " [" + tag + "]"; };
  switch (code) {
    case 1: return {fileType("IDC"), true};
    case 2: return {STR_BAD_PASSWORD, false};
    case 3: return {STR_BAD_VENDOR, false};
    case 4: return {STR_BAD_HARDWARE, true};
    case 5: return {fileType("ID"), false};
    case 6: return {fileType("ORMA"), false};
    case 7: return {fileType("HS"), false};
    case 8: return {fileType("BIN"), false};
    case 9: return {fileType("SHR"), true};
    case 10: return {fileType("CRYPT"), true};
    default: return {u"Unknown error", false};
  }
}

// The terminal's answers to the image's blocks, each a line of its own: the count of bytes so far
// after a block, "len=" and the image's size after the last.
Str countAnswer(size_t sent) { return Str(static_cast<unsigned>(sent)); }
Str lengthAnswer(size_t size) { return Str(u"len=") + Str(static_cast<unsigned>(size)); }

// What the terminal typed while the job was away is read before a block goes: it answers no block
// sent after it. The stop is looked for last, just before the block touches the image's file.
LineScan writeImageBlock(DwlJet& job, TerminalReader& reader, const bVect& image, size_t from, size_t length) {
  reader.take(pendingBytes(job));
  LineScan answers(reader);
  job.checkAbort();
  job.writeBlock(bVect(image.begin() + static_cast<long>(from), image.begin() + static_cast<long>(from + length)));
  return answers;
}

bool awaitAnswer(DwlJet& job, TerminalReader& reader, LineScan& answers, const Str& answer, int32_t polls,
                 int32_t pollMs) {
  return job.listen(
      reader, [&] { return answers.cameEqualTo(answer); }, polls, pollMs, DwlJet::OnTerminate::Abort);
}

// After the last block only "len=" with the image's size, and nothing the file's reader cannot
// explain, shows the whole image went and nothing else. The interim counts are awaited briefly and
// ignored. Each block after the first waits, bounded, until the one before it has left the port,
// so the purge before a write cuts nothing off.
bool sendImage(DwlJet& job, TerminalReader& reader, const bVect& image, size_t blockSize) {
  size_t sent = 0;
  for (unsigned number = 1; sent < image.size(); ++number) {
    job.status().setPhase(STR_MSG_PROGRAM + " - " + STR_MSG_WRITING_BLOCK + " " + Str(number));
    const size_t length = std::min(blockSize, image.size() - sent);
    if (sent > 0) job.waitOutputSent(static_cast<uint32_t>(job.lineTimeMs(blockSize)) + LeaveMarginMs);
    LineScan answers = writeImageBlock(job, reader, image, sent, length);
    sent += length;
    const bool last = sent == image.size();
    if (last && !awaitAnswer(job, reader, answers, lengthAnswer(sent), LengthPolls, LengthPollMs)) {
      logImage(Str(u"ERROR: wrong byte expected! - Retry #") + Str(retryCount(job)), __LINE__);
      job.pause(AfterImageBlockMs);
      return false;
    }
    if (!last) awaitAnswer(job, reader, answers, countAnswer(sent), CountPolls, CountPollMs);
    job.pause(AfterImageBlockMs);
    job.status().setProgress(static_cast<int32_t>(sent / job.progressDivisor));
  }
  if (reader.inDoubt()) logImage(reader.doubt(), __LINE__);
  return !reader.inDoubt();
}

// "program" opens the image's file in the terminal: from then on it may keep whatever the job
// sends, no block at all included, since a terminal that does not see the port close ends the file
// at its silence and programs it. An abort asked for before the command leaves the file unopened.
void openImageFile(DwlJet& job) {
  job.checkAbort();
  job.holdIncomplete(localText(LocalText::STR_MSG_IMAGE_MAY_BE_INCOMPLETE));
  job.writeBlock(bytesOf("program\r"));
}

// Only two things the controller sends together show what it holds: "len=" with the size that
// went, after the last block (the whole image came and nothing else), and then its update log's
// "Program END" (it has judged that image, whatever its code). An END after a "len=" that
// disagreed judged a file other than the image sent, bytes short or with one more: the controller
// may hold that file.
void noteWhatIsHeld(DwlJet& job, bool countRight, bool endSeen) {
  if (countRight && endSeen) job.clearHeldIncomplete();
}

void setStage(DwlJet& job, const Str& phase) {
  job.status().update([&phase](DwlStatus& s) {
    s.dwlProgress = 1000;
    s.dwlPhaseText = phase + "...";
  });
  job.pause(BeforeFollowMs);
  job.status().setProgress(0);
}

// The controller's update log after its restart, read as lines: a mark counts in a line that holds
// it, whole or as far as it came, from the line that held the last mark on.
class UpdateLog {
 public:
  explicit UpdateLog(DwlJet& job) : job_(job), lines_(reader_) {}

  // The first of the marks in the order given that a line holds, -1 when none came in time.
  int follow(const std::vector<Str>& marks, int32_t polls, const Str& phase, bool driveProgress, int32_t step) {
    int held = -1;
    job_.followDeviceLog(
        reader_, [&] { return (held = lines_.holding(marks)) >= 0; }, polls, FollowPollMs, phase, driveProgress, step);
    return held;
  }

  // The code between the parentheses after the end mark, on the end line that may still be on its
  // way: read whole, or as far as it came when the rest stops coming. A line without a code, or
  // with something else there, gives the unknown code.
  int32_t endCode() {
    job_.listen(
        reader_, [this] { return lines_.heldLineWhole(); }, CodeEmptyReads, CodeReadMs, DwlJet::OnTerminate::RunOn);
    return codeOnEndLine(lines_.heldLine().toLower());
  }

 private:
  static int32_t codeOnEndLine(const Str& lowerLine) {
    const Str mark = EndMark.toLower();
    const size_t open = lowerLine.find(u'(', lowerLine.find(mark) + mark.size());
    const size_t close = open == Str::npos ? Str::npos : lowerLine.find(u')', open);
    if (close == Str::npos) return UnknownCode;
    try {
      return strToIntStrict(Str(lowerLine.substr(open + 1, close - open - 1)));
    } catch (const ConvertError&) {
      return UnknownCode;
    }
  }

  DwlJet& job_;
  TerminalReader reader_;
  LineScan lines_;
};

// Start, (when verifying) the image's extraction, and the end of the controller's update log. An
// end line whose start line was lost on the way is the controller's verdict all the same.
bool followUpdateLog(DwlJet& job, UpdateLog& log) {
  job.status().setPhase(STR_MSG_CHECKING_DOWNLOADED_FILE);
  job.pause(BeforeFollowMs);
  const int firstLine = log.follow({StartMark, EndMark}, StartPolls, STR_MSG_CHECKING_DOWNLOADED_FILE, false, 20);
  if (firstLine == 1) return true;
  const bool startSeen = firstLine == 0;
  int fileLine = -1;
  if (startSeen && job.param(u"VerifyingMode").toInt() == 1) {
    setStage(job, STR_MSG_EXTRACTING_DATA);
    fileLine = log.follow({ImageFileMark, EndMark}, FilePolls, STR_MSG_EXTRACTING_DATA, true, 40);
  }
  job.checkAbort();
  if (!startSeen) return false;
  if (fileLine == 1) return true;
  setStage(job, STR_MSG_PROGRAMMING_DEVICE);
  return log.follow({EndMark}, EndPolls, STR_MSG_PROGRAMMING_DEVICE, true, 30) == 0;
}

int32_t readResultCode(DwlJet& job, UpdateLog& log) {
  job.status().setProgress(990);
  const int32_t code = log.endCode();
  job.status().setProgress(1000);
  job.processMessages();
  job.pause(BeforeFollowMs);
  return code;
}

bool failImageAttempt(DwlJet& job, const Str& phase, const Str& result, bool final, Str& phaseText, Str& resultText) {
  publishFailedAttempt(job, phase, result, final, phaseText, resultText);
  job.close();
  return false;
}

// The echo of "program" is the terminal's word that it opened the image's file: found late on the
// line before the wake or the command, the file is open, and a CR or a command would be bytes of it.
TerminalRequest imageRequest() { return {u"program", Str(), true}; }

FileOpener imageOpener() { return {imageRequest(), localText(LocalText::STR_MSG_IMAGE_MAY_BE_INCOMPLETE)}; }

// A CR wakes the terminal at its command line, which answers that it knows no such command. The
// wait's reader is the image's: an echo of "program" there, late, means its file is open (false).
bool wakeTerminal(DwlJet& job) {
  job.writeBlock({'\r'});
  TerminalReader reader(imageRequest());
  LineScan lines(reader);
  const auto answered = [&lines] { return lines.cameEqualTo(TerminalUnknownCommand); };
  if (!job.listen(reader, answered, ImageWakePolls, ImageWakePollMs, DwlJet::OnTerminate::Abort))
    failImage(STR_MSG_CONNECTION_ERROR, __LINE__);
  return lineLetsSpeak(job, imageOpener(), reader);
}

bool imageFileLeftOpen(DwlJet& job, Str& phaseText, Str& resultText) {
  logImage(u"The image's file is open on the terminal: no more attempts", __LINE__);
  return failImageAttempt(job, STR_MSG_FINISHED + ": " + STR_MSG_BAD_RESPONSE, STR_MSG_BAD_RESPONSE, true, phaseText,
                          resultText);
}

bool restartAfterSuccess(DwlJet& job) {
  job.status().setProgress(0);
  int32_t dots = 1;
  for (int32_t step = 0; step < RestartSteps; ++step) {
    dots = dots % 10 + 1;
    job.status().update([dots](DwlStatus& s) {
      s.dwlPhaseText = STR_MSG_RESTARTING_DEVICE + Str(u'.', static_cast<unsigned>(dots));
      s.dwlProgress = s.dwlProgress + RestartProgressStep > 990 ? RestartProgressStep : s.dwlProgress + RestartProgressStep;
    });
    job.pause(RestartStepMs);
  }
  job.status().update([](DwlStatus& s) {
    s.dwlProgress = 1000;
    s.dwlPhaseText = STR_MSG_END_DOWNLOAD;
  });
  job.processMessages();
  job.pause(BeforeFollowMs);
  return true;
}

// The port is closed while the controller restarts into its update, and looked for again.
void portAcrossRestart(DwlJet& job) {
  job.flushInput();
  job.close();
  job.status().update([](DwlStatus& s) {
    s.dwlProgress = 990;
    s.dwlPhaseText = STR_MSG_STARTING_UPDATE + "...";
  });
  for (int32_t pause = 0; pause < RestartPauses; ++pause) job.pause(RestartPauseMs);
  reopenJobPort(job, true);
  if (!job.isOpen()) failImage(STR_MSG_CONNECTION_ERROR, __LINE__);
}

}  // namespace

int32_t reopenJobPort(DwlJet& job, bool honourAbort) {
  platform::Clock& clock = platform::clock();
  const uint64_t deadline = clock.monotonicMs() + static_cast<uint64_t>(ReopenTries) * ReopenPauseMs;
  int32_t failed = 0;
  while (!job.isOpen() && failed < ReopenTries) {
    if (honourAbort) job.checkAbort();
    openControllerPortAgain(job, true);
    job.processMessages();
    if (job.isOpen()) break;
    ++failed;
    if (clock.monotonicMs() >= deadline) return ReopenTries;
    job.pause(ReopenPauseMs);
  }
  return failed;
}

bool dwlProgMode3(DwlJet& job, Str& phaseText, Str& resultText) {
  const bVect image = job.programImage;
  if (image.empty()) failImage(STR_MSG_SIZE_ERROR + "!", __LINE__);
  job.setBaudRate(TerminalRate);
  job.progressDivisor = std::max<uint32_t>(1, static_cast<uint32_t>(image.size() / 1000));
  job.status().setPhase(STR_MSG_STARTING_PROGRAM_DOWNLOAD);
  if (!lineLetsSpeak(job, {imageOpener()}) || !wakeTerminal(job))
    return imageFileLeftOpen(job, phaseText, resultText);
  TerminalReader reader(imageRequest());
  openImageFile(job);
  job.processMessages();
  const size_t blockSize = job.specialChunkSize > 0 ? static_cast<size_t>(job.specialChunkSize) : DefaultImageBlockSize;
  logImage(Str(u"START WRITE PROGRAM size kb ") + Str(static_cast<unsigned>(image.size() / 1024)) + ", byte " +
               Str(static_cast<unsigned>(image.size())),
           __LINE__);
  job.pause(BeforeImageBlocksMs);
  const bool countRight = sendImage(job, reader, image, blockSize);
  portAcrossRestart(job);
  UpdateLog log(job);
  const bool endSeen = followUpdateLog(job, log);
  const int32_t result = endSeen ? readResultCode(job, log) : UnknownCode;
  noteWhatIsHeld(job, countRight, endSeen);
  if (!countRight || !endSeen) {
    if (!countRight) logImage(Str(u"Error: Send block size - Retry #") + Str(retryCount(job)), __LINE__);
    if (!endSeen) logImage(u"Error: No program END !", __LINE__);
    return failImageAttempt(job, STR_MSG_FINISHED + ": " + STR_MSG_BAD_RESPONSE, STR_MSG_BAD_RESPONSE, !endSeen,
                            phaseText, resultText);
  }
  if (result == 0) return restartAfterSuccess(job);
  const CodeVerdict verdict = codeVerdict(result);
  logImage(verdict.text + " - Retry #" + Str(retryCount(job)), __LINE__);
  return failImageAttempt(job, STR_MSG_FINISHED + ": " + verdict.text, verdict.text, verdict.final, phaseText,
                          resultText);
}

}  // namespace Varnu::CTRLJET
