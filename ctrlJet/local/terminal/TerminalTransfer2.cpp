// One mode-2 transfer: wake the terminal, name the file, send it in acknowledged blocks, await
// the closing line and read the controller's status letter. The terminal ends a file when the
// line falls silent: its closing line or status letter, come while the job still waits for an
// invitation or an acknowledgement, tells that it ended the file on its own, and how much of the
// file it had then. A file given up is broken off, and the terminal's closing line (or the
// closing wait) still comes before any next command: the break may end the file or be a byte of it.
#include "ctrlJet/local/DownloadModes.h"
#include "ctrlJet/local/LocalTexts.h"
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
// The restart wait of the report after a program stored.
constexpr int32_t StoredProgramRestartPauses = 10;
constexpr uint32_t StoredProgramRestartPauseMs = 500;

struct FileKind {
  const char* command;
  const char16_t* invitation;
  int32_t invitationPolls;
  int32_t invitationPollMs;
  LocalText heldIncomplete;
};
constexpr FileKind ProgramFile{"program\r\n", u"send file to program user space", 10, 300,
                               LocalText::STR_MSG_MAY_HOLD_INCOMPLETE_PROGRAM};
constexpr FileKind PagesFile{"orma\r\n", u"send file to program orma pages", 40, 500,
                             LocalText::STR_MSG_MAY_HOLD_INCOMPLETE_PAGES};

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
  size_t imageSize = 0;
  bool connectionError = false;
  bool writeError = false;
  bool abort = false;
  // The terminal closed the file: its closing line came, or its status line without it.
  bool closingLine = false;
  bool statusLine = false;
  // What had gone when the terminal closed the file, or in all.
  size_t bytesSent = 0;
  bool notBrokenOff = false;
  // What the terminal said in the reply to the last block beside its acknowledgement bytes.
  Str said;
  Str reply;

  Str pagesTail() const { return pages ? Str(u" (") + STR_ORMA_PAGES + ")" : Str(); }
  bool givenUp() const { return connectionError || writeError || abort; }
  bool closed() const { return closingLine || statusLine; }
  bool cut() const { return bytesSent < imageSize; }
  // The terminal may keep the file it closed: it said P, or nothing after the closing line.
  bool mayBeStored() const { return closed() && (reply.empty() || reply[0] == u'P'); }
  // A file that went whole ends at the terminal's silence whatever came of its closing line and
  // status (lost, or cut past knowing): it may be stored, and the controller restarting.
  bool mayHaveRestarted() const { return mayBeStored() || (!closed() && !cut() && !givenUp()); }

  // The terminal closed the file after these bytes, what came after its closing line being the
  // start of its status.
  void closedAfter(size_t bytes, const Str& after) {
    closingLine = true;
    bytesSent = bytes;
    reply = after.substr(0, StatusLength);
  }
};

bVect commandBytes(const FileKind& kind) {
  const std::string command(kind.command);
  return bVect(command.begin(), command.end());
}

// The invitation, or the closing line of an empty file that the terminal opened and ended at its
// silence when its invitation was lost on the way. An abort meanwhile is seen at the first block,
// or here when no invitation came: the file may be open all the same.
void awaitInvitation(DwlJet& job, const FileKind& kind, Attempt& attempt) {
  Str said;
  const int heard = job.waitReplyTexts(said, kind.invitationPolls, kind.invitationPollMs, {kind.invitation, ClosingLine},
                                       DwlJet::OnTerminate::RunOn);
  if (heard == 1) attempt.closedAfter(0, Str());
  attempt.connectionError = heard < 0;
  attempt.abort = attempt.connectionError && job.terminated();
}

// Every block's reply: one acknowledgement byte per started 64 bytes, '*' taken, 'X' refused.
// A reply that says anything else is none; where it holds the closing line, the terminal ended the
// file after the block.
void sendBlocks(DwlJet& job, Attempt& attempt, const bVect& image) {
  const size_t blockSize = job.specialChunkSize > 0 ? static_cast<size_t>(job.specialChunkSize) : DefaultBlockSize;
  size_t sent = 0;
  for (unsigned number = 1; sent < image.size(); ++number) {
    job.status().setPhase((attempt.pages ? Str(u"ORMA - ") : STR_MSG_PROGRAM + " - ") + STR_MSG_WRITING_BLOCK + " " +
                          Str(number));
    if (job.terminated()) {
      attempt.abort = true;
      break;
    }
    const size_t length = std::min(blockSize, image.size() - sent);
    const bVect block(image.begin() + static_cast<long>(sent), image.begin() + static_cast<long>(sent + length));
    bVect reply;
    const auto acks = static_cast<int16_t>((length + AckUnit - 1) / AckUnit);
    const uint16_t answer = job.transact(block, reply, BlockTimeoutMs, false, '*', 'X', acks);
    attempt.said = besideAcknowledgements(reply);
    if (answer != ExpectedReply || !attempt.said.empty()) {
      log(Str(u"Write cmd error - Retry #") + Str(job.status().snapshot().dwlRetryCount), __LINE__);
      attempt.writeError = true;
      sent += length;
      const FileEnd end = fileEndIn(attempt.said);
      if (end.closed) attempt.closedAfter(sent, end.after);
      job.pause(AfterBlockMs);
      break;
    }
    job.pause(AfterBlockMs);
    sent += length;
    job.status().setProgress(static_cast<int32_t>(sent / job.progressDivisor));
  }
  if (!attempt.closed()) attempt.bytesSent = sent;
}

// A status line ("P", CR LF and the prompt) whose closing line was lost: its letter, or 0.
char16_t loneStatusLetter(const Str& said) {
  for (size_t at = said.find(u"\r\n>"); at != Str::npos; at = said.find(u"\r\n>", at + 1)) {
    const bool lineStart = at == 1 || (at >= 2 && (said[at - 2] == u'\n' || said[at - 2] == u'>'));
    const char16_t letter = at >= 1 ? said[at - 1] : 0;
    if (lineStart && letter >= u'a' && letter <= u'z') return static_cast<char16_t>(letter - u'a' + u'A');
  }
  return 0;
}

// The wait goes on from what the last block's reply said, and ends at the text it found: what
// follows the closing line stays for the status.
void awaitClosing(DwlJet& job, Attempt& attempt) {
  Str said = attempt.said;
  attempt.closingLine = job.waitReplyTexts(said, ClosePolls, ClosePollMs, {ClosingLine}, DwlJet::OnTerminate::RunOn) == 0;
  attempt.reply.clear();
  if (attempt.closingLine) return;
  const char16_t letter = loneStatusLetter(said);
  attempt.statusLine = letter != 0;
  attempt.reply = letter != 0 ? Str(letter, 1) + "\r\n" : Str();
}

Str checkingPhase(const Attempt& attempt) { return STR_MSG_CHECKING_DOWNLOADED_FILE + attempt.pagesTail(); }

// The status letter with two characters after it, after what the waits before already took.
void collectStatus(DwlJet& job, Attempt& attempt) {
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

// What the controller may hold after the attempt: a file the terminal closed cut short and may
// have kept, or one the port would not break off, and that the terminal did not say it closed.
// A file it kept whole makes an earlier cut one whole.
void noteWhatIsHeld(DwlJet& job, const Attempt& attempt, const FileKind& kind) {
  if ((attempt.mayBeStored() && attempt.cut()) || (attempt.notBrokenOff && !attempt.closed()))
    job.holdIncomplete(localText(kind.heldIncomplete));
  else if (attempt.mayBeStored() && !attempt.reply.empty() && attempt.reply[0] == u'P')
    job.clearHeldIncomplete();
}

// A controller that may have stored a program restarts: its port goes away (on USB showing its
// drive first) and comes back, where the next attempt finds it as the job's start did.
void awaitRestart(DwlJet& job) {
  job.close();
  job.status().setPhase(STR_MSG_PROGRAMMING_DEVICE + "...");
  for (int32_t pause = 0; pause < StoredProgramRestartPauses; ++pause) job.pause(StoredProgramRestartPauseMs);
  recoverUsbPort(job);
  job.open(job.comName);
}

bool failAttempt(DwlJet& job, const Str& phase, const Str& result, bool endAttempts, Str& phaseText, Str& resultText) {
  publishFailedAttempt(job, phase, result, endAttempts, phaseText, resultText);
  job.setBreak(true);
  return false;
}

Str badResponsePhase(const Attempt& attempt) { return STR_MSG_FINISHED + ": " + STR_MSG_BAD_RESPONSE + attempt.pagesTail(); }

bool verdict(DwlJet& job, const Attempt& attempt, Str& phaseText, Str& resultText) {
  const int32_t retry = job.status().snapshot().dwlRetryCount;
  if (!attempt.closingLine || attempt.writeError || attempt.cut()) {
    if (!attempt.closingLine || !attempt.writeError) log(Str(u"Bad response - Retry #") + Str(retry), __LINE__);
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
  attempt.imageSize = image.size();
  awaitInvitation(job, kind, attempt);
  log(Str(pages ? "START WRITE ORMA pages size kb " : "START WRITE PROGRAM size kb ") +
          Str(static_cast<unsigned>(image.size() / 1024)) + ", byte " + Str(static_cast<unsigned>(image.size())),
      __LINE__);
  job.pause(BeforeBlocksMs);
  if (!attempt.givenUp() && !attempt.closed()) sendBlocks(job, attempt, image);
  if (attempt.givenUp() && !attempt.closed()) attempt.notBrokenOff = !breakOffFile(job);
  if (!attempt.closed()) awaitClosing(job, attempt);
  job.status().setPhase(checkingPhase(attempt) + "...");
  if (attempt.closed()) collectStatus(job, attempt);
  noteWhatIsHeld(job, attempt, kind);
  if (attempt.abort) {
    job.setBreak(true);
    throw DwlJet::Abort();
  }
  if (attempt.connectionError && !attempt.closed()) {
    job.setBreak(true);
    throw DeviceError("DwlJet", "DwlJet::dwlProgMode2", __LINE__, STR_MSG_CONNECTION_ERROR);
  }
  const bool transferred = verdict(job, attempt, phaseText, resultText);
  if (!transferred && !pages && attempt.mayHaveRestarted() && retryCount(job) <= MaxAttempt) awaitRestart(job);
  return transferred;
}

}  // namespace Varnu::CTRLJET
