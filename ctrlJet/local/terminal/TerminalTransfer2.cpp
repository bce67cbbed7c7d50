// One mode-2 transfer: wake the terminal, name the file, send it in acknowledged blocks, await
// the closing line and read the controller's status letter; a file given up is broken off.
#include "ctrlJet/local/terminal/DownloadMode2.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int32_t DefaultBlockSize = 2048;
constexpr size_t AckUnit = 64;
constexpr int32_t BlockTimeoutMs = 6000;
constexpr uint32_t BeforeBlocksMs = 400;
constexpr uint32_t AfterBlockMs = 5;
constexpr int32_t ClosePolls = 32;
constexpr int32_t ClosePollMs = 500;
constexpr int32_t StatusPasses = 50;
constexpr int32_t StatusSleeps = 5;
constexpr uint32_t StatusSleepMs = 100;
constexpr size_t StatusLength = 3;
constexpr int32_t StatusMaxDots = 10;

struct FileKind {
  const char* command;
  const char16_t* invitation;
  int32_t invitationPolls;
  int32_t invitationPollMs;
};
constexpr FileKind ProgramFile{"program\r\n", u"send file to program user space", 10, 300};
constexpr FileKind PagesFile{"orma\r\n", u"send file to program orma pages", 40, 500};

struct StatusLetter {
  char letter;
  const Str* text;
};
const StatusLetter StatusLetters[] = {
    {'D', &STR_FILE_TRANSFER_DONE}, {'O', &STR_FLASH_OK},      {'C', &STR_MSG_CRC_ERROR}, {'F', &STR_FLASH_ERROR},
    {'P', &STR_TO_BE_PROGRAM},      {'A', &STR_ABSENT},        {'R', &STR_REPORT_DONE},   {'W', &STR_BAD_PASSWORD},
    {'V', &STR_BAD_VENDOR},         {'H', &STR_BAD_HARDWARE},  {'T', &STR_BAD_FILE_TYPE},
};

Str statusText(const Str& reply) {
  for (const StatusLetter& entry : StatusLetters)
    if (!reply.empty() && reply[0] == static_cast<char16_t>(entry.letter)) return *entry.text;
  return u"Unknown error";
}

void log(const Str& text, int line) { logMessage("DwlJet", "DwlJet::dwlProgMode2", line, text); }

// What one attempt found on its way to the verdict.
struct Attempt {
  bool pages = false;
  bool connectionError = false;
  bool writeError = false;
  bool abort = false;
  bool closed = false;
  Str reply;

  Str pagesTail() const { return pages ? Str(u" (") + STR_ORMA_PAGES + ")" : Str(); }
  bool givenUp() const { return connectionError || writeError || abort; }
};

bVect commandBytes(const FileKind& kind) {
  const std::string command(kind.command);
  return bVect(command.begin(), command.end());
}

// Every block's reply: one acknowledgement byte per started 64 bytes, '*' taken, 'X' refused.
void sendBlocks(DwlJet& job, Attempt& attempt, const bVect& image) {
  const size_t blockSize = job.specialChunkSize > 0 ? static_cast<size_t>(job.specialChunkSize) : DefaultBlockSize;
  size_t sent = 0;
  for (unsigned number = 1; sent < image.size(); ++number) {
    job.status().setPhase((attempt.pages ? Str(u"ORMA - ") : STR_MSG_PROGRAM + " - ") + STR_MSG_WRITING_BLOCK + " " +
                          Str(number));
    if (job.terminated()) {
      attempt.abort = true;
      return;
    }
    const size_t length = std::min(blockSize, image.size() - sent);
    const bVect block(image.begin() + static_cast<long>(sent), image.begin() + static_cast<long>(sent + length));
    bVect reply;
    const auto acks = static_cast<int16_t>((length + AckUnit - 1) / AckUnit);
    if (job.transact(block, reply, BlockTimeoutMs, false, '*', 'X', acks) != ExpectedReply) {
      log(Str(u"Write cmd error - Retry #") + Str(job.status().snapshot().dwlRetryCount), __LINE__);
      attempt.writeError = true;
      job.pause(AfterBlockMs);
      return;
    }
    job.pause(AfterBlockMs);
    sent += length;
    job.status().setProgress(static_cast<int32_t>(sent / job.progressDivisor));
  }
}

Str checkingPhase(const Attempt& attempt) { return STR_MSG_CHECKING_DOWNLOADED_FILE + attempt.pagesTail(); }

// The status letter with two characters after it.
void collectStatus(DwlJet& job, Attempt& attempt) {
  attempt.reply.clear();
  const auto take = [&attempt, &job] {
    for (bVect byte; attempt.reply.size() < StatusLength && !(byte = job.readBytes(1)).empty();)
      attempt.reply << static_cast<char>(byte[0]);
    return attempt.reply.size() >= StatusLength;
  };
  int32_t dots = 1;
  for (int32_t pass = 0; pass < StatusPasses && attempt.reply.size() < StatusLength; ++pass) {
    for (int32_t sleep = 0; sleep < StatusSleeps && !take(); ++sleep) job.pollWindow(StatusSleepMs, take);
    dots = dots % StatusMaxDots + 1;
    job.status().setPhase(checkingPhase(attempt) + Str(u'.', static_cast<unsigned>(dots)));
  }
}

bool failAttempt(DwlJet& job, const Str& phase, const Str& result, bool endAttempts, Str& phaseText, Str& resultText) {
  publishFailedAttempt(job, phase, result, endAttempts, phaseText, resultText);
  job.setBreak(true);
  return false;
}

Str badResponsePhase(const Attempt& attempt) { return STR_MSG_FINISHED + ": " + STR_MSG_BAD_RESPONSE + attempt.pagesTail(); }

// A file the job gives up while the terminal may still hold it open is broken off at once: a break
// makes the terminal drop it, and the controller keeps what it held. Left to the terminal's own
// idle gap, the cut file would be closed and stored. A dropped file has no closing line and no
// status letter to wait for; the attempt ends as the one given up would have.
bool breakOff(DwlJet& job, const Attempt& attempt, Str& phaseText, Str& resultText) {
  job.setBreak(true);
  if (attempt.abort) throw DwlJet::Abort();
  if (attempt.connectionError) throw DeviceError("DwlJet", "DwlJet::dwlProgMode2", __LINE__, STR_MSG_CONNECTION_ERROR);
  publishFailedAttempt(job, badResponsePhase(attempt), STR_MSG_BAD_RESPONSE, false, phaseText, resultText);
  return false;
}

bool verdict(DwlJet& job, const Attempt& attempt, Str& phaseText, Str& resultText) {
  const int32_t retry = job.status().snapshot().dwlRetryCount;
  if (!attempt.closed) {
    log(Str(u"Bad response - Retry #") + Str(retry), __LINE__);
    return failAttempt(job, badResponsePhase(attempt), STR_MSG_BAD_RESPONSE, false, phaseText, resultText);
  }
  if (!attempt.reply.empty() && attempt.reply[0] == u'P') {
    job.status().setPhase(STR_MSG_END_DOWNLOAD + attempt.pagesTail());
    job.setBreak(true);
    return true;
  }
  const Str status = statusText(attempt.reply);
  log(status + " - Retry #" + Str(retry), __LINE__);
  return failAttempt(job, STR_MSG_FINISHED + ": " + status + attempt.pagesTail(), status,
                     !attempt.reply.empty() && attempt.reply[0] == u'H', phaseText, resultText);
}

}  // namespace

bool dwlProgMode2(DwlJet& job, bool pages, Str& phaseText, Str& resultText) {
  const FileKind& kind = pages ? PagesFile : ProgramFile;
  job.setBaudRate(TerminalRate);
  job.flushInput();
  const bVect image = pages ? job.secondImage : job.programImage;
  job.status().setPhase(pages ? STR_MSG_STARTING_ORMA_PAGES_DOWNLOAD : STR_MSG_STARTING_PROGRAM_DOWNLOAD);
  job.progressDivisor = std::max<uint32_t>(1, static_cast<uint32_t>(image.size() / 1000));
  job.wakeTerminalWithBreaks();
  job.flushInput();
  job.writeBlock(commandBytes(kind));
  job.processMessages();
  Attempt attempt;
  attempt.pages = pages;
  attempt.connectionError = !job.waitReplyText(attempt.reply, kind.invitationPolls, kind.invitationPollMs,
                                               kind.invitation, false);
  log(Str(pages ? "START WRITE ORMA pages size kb " : "START WRITE PROGRAM size kb ") +
          Str(static_cast<unsigned>(image.size() / 1024)) + ", byte " + Str(static_cast<unsigned>(image.size())),
      __LINE__);
  job.pause(BeforeBlocksMs);
  if (!attempt.connectionError) sendBlocks(job, attempt, image);
  if (attempt.givenUp()) return breakOff(job, attempt, phaseText, resultText);
  attempt.reply.clear();
  attempt.closed = job.waitReplyText(attempt.reply, ClosePolls, ClosePollMs, u"file transfer closed\r\n", false,
                                     DwlJet::OnTerminate::RunOn);
  job.status().setPhase(checkingPhase(attempt) + "...");
  collectStatus(job, attempt);
  return verdict(job, attempt, phaseText, resultText);
}

}  // namespace Varnu::CTRLJET
