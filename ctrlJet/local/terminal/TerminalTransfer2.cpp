// One mode-2 transfer: wake the terminal, name the file, send it in acknowledged blocks, await
// the closing line and read the controller's status letter. The file is open from its command to
// the terminal's closing line, and ends when the line falls silent: its closing line or status
// letter, come while the job still waits for an invitation or an acknowledgement (or while the job
// was held up between them), tells that it ended the file on its own, and how much of the file it
// had then. A file given up is broken off, and the terminal's closing line or banner still comes
// before any next command: the break may end the file or be a byte of it; where neither comes, the
// file may still be open and no command follows.
#include "ctrlJet/local/DownloadModes.h"
#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/terminal/BlockReply.h"
#include "ctrlJet/local/terminal/TerminalReader.h"
#include "ctrlJet/local/terminal/DownloadMode2.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "ctrlJet/local/terminal/TerminalWord.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int32_t DefaultBlockSize = 2048;
constexpr int32_t BlockTimeoutMs = 6000;
constexpr uint32_t BeforeBlocksMs = 400;
constexpr uint32_t AfterBlockMs = 5;
constexpr int32_t ClosePolls = 32;
constexpr int32_t ClosePollMs = 500;
constexpr int32_t StatusPasses = 50;
constexpr int32_t StatusSleeps = 5;
constexpr uint32_t StatusSleepMs = 100;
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

Str statusText(char16_t letter) {
  for (const StatusLetter& entry : StatusLetters)
    if (letter == static_cast<char16_t>(entry.letter)) return *entry.text;
  return u"Unknown error";
}

void log(const Str& text, int line) { logMessage("DwlJet", "DwlJet::dwlProgMode2", line, text); }

// What one attempt found on its way to the verdict; what the terminal typed is read by the
// attempt's reader, checked against the command and the blocks that went.
struct Attempt {
  explicit Attempt(const FileKind& kind)
      : reader({Str(kind.command).trimRight(), kind.invitation, true}) {}

  TerminalReader reader;
  bool pages = false;
  size_t imageSize = 0;
  bool connectionError = false;
  bool writeError = false;
  bool abort = false;
  // What went into the file as far as the terminal's replies show.
  size_t bytesSent = 0;
  // When the terminal answered the last block (or invited the file): it ends the file at its
  // silence after it.
  uint64_t lastAnsweredMs = 0;
  // A break went to the terminal while the file was open: one more byte of it, for all the job
  // knows.
  bool brokenOff = false;
  // After the break neither the closing line nor the banner came: the file may still be open.
  bool unheard = false;

  Str pagesTail() const { return pages ? Str(u" (") + STR_ORMA_PAGES + ")" : Str(); }
  bool givenUp() const { return connectionError || writeError || abort; }
  bool closingLine() const { return reader.closingLine(); }
  // The terminal closed the file: its closing line came, or its status line without it.
  bool closed() const { return reader.closingLine() || reader.statusLetter() != 0; }
  char16_t letter() const { return reader.statusLetter(); }
  bool cut() const { return bytesSent < imageSize; }
  // Exactly the file went: all of it, no break into it, and every word the terminal typed
  // explained by the command and the blocks.
  bool exact() const { return bytesSent == imageSize && !brokenOff && !reader.inDoubt(); }
  bool saidStored() const { return letter() == u'P'; }
  // The terminal may keep the file it closed: it said P, or no status line could be read.
  bool mayBeStored() const { return closed() && (letter() == 0 || saidStored()); }
  // A file that went whole ends at the terminal's silence whatever came of its closing line and
  // status (lost, or past reading): it may be stored, and the controller restarting.
  bool mayHaveRestarted() const { return mayBeStored() || (!closed() && !cut() && !givenUp()); }
};

bVect commandBytes(const FileKind& kind) {
  const std::string command(kind.command);
  return bVect(command.begin(), command.end());
}

// The invitation, or the end of an empty file that the terminal opened and ended at its silence
// when its invitation was lost on the way. An abort meanwhile is seen at the first block, or here
// when no invitation came: the file may be open all the same.
void awaitInvitation(DwlJet& job, const FileKind& kind, Attempt& attempt) {
  const TerminalReader& reader = attempt.reader;
  const bool heard = job.listen(
      attempt.reader, [&reader] { return reader.invited() || reader.fileEnded(); }, kind.invitationPolls,
      kind.invitationPollMs, DwlJet::OnTerminate::RunOn);
  if (attempt.reader.earlierEnds() > 0) log(u"A file's end came again before the command's echo: read out", __LINE__);
  attempt.lastAnsweredMs = platform::clock().monotonicMs();
  attempt.connectionError = !heard;
  attempt.abort = attempt.connectionError && job.terminated();
}

void blockFailed(DwlJet& job, Attempt& attempt, size_t filed) {
  log(Str(u"Write cmd error - Retry #") + Str(job.status().snapshot().dwlRetryCount), __LINE__);
  attempt.writeError = true;
  attempt.bytesSent = filed;
  job.pause(AfterBlockMs);
}

// Every block goes on only when the terminal took each of its units and typed nothing the blocks
// do not explain; where it ended the file, the block is in the file only when its reply took it
// whole first. What the terminal typed while the job was away (a pause, a held-up thread) is read
// before each block: its end of the file there ends the attempt before the block goes to its
// command line.
void sendBlocks(DwlJet& job, Attempt& attempt, const bVect& image) {
  const size_t blockSize = job.specialChunkSize > 0 ? static_cast<size_t>(job.specialChunkSize) : DefaultBlockSize;
  TerminalReader& reader = attempt.reader;
  size_t sent = 0;
  for (unsigned number = 1; sent < image.size(); ++number) {
    job.status().setPhase((attempt.pages ? Str(u"ORMA - ") : STR_MSG_PROGRAM + " - ") + STR_MSG_WRITING_BLOCK + " " +
                          Str(number));
    if (job.terminated()) {
      attempt.abort = true;
      break;
    }
    reader.take(pendingBytes(job));
    if (reader.fileEnded() || reader.inDoubt()) return blockFailed(job, attempt, sent);
    const size_t length = std::min(blockSize, image.size() - sent);
    const bVect block(image.begin() + static_cast<long>(sent), image.begin() + static_cast<long>(sent + length));
    bVect reply;
    reader.blockSent(length);
    job.transact(block, reply, BlockTimeoutMs, false, UnitTaken, UnitRefused, replyUnits(length));
    reader.take(reply);
    attempt.lastAnsweredMs = platform::clock().monotonicMs();
    if (reader.blockVerdict() != BlockVerdict::Taken || reader.fileEnded() || reader.inDoubt())
      return blockFailed(job, attempt, reader.blockInFile() ? sent + length : sent);
    job.pause(AfterBlockMs);
    sent += length;
    job.status().setProgress(static_cast<int32_t>(sent / job.progressDivisor));
  }
  attempt.bytesSent = sent;
}

// The terminal's end of the file: its closing line, its status line alone, or after a break its
// banner, which shows the break dropped the file or came after its end.
void awaitClosing(DwlJet& job, Attempt& attempt) {
  const TerminalReader& reader = attempt.reader;
  const bool heard = job.listen(
      attempt.reader, [&reader] { return reader.fileEnded(); }, ClosePolls, ClosePollMs, DwlJet::OnTerminate::RunOn);
  attempt.unheard = attempt.brokenOff && !heard;
}

Str checkingPhase(const Attempt& attempt) { return STR_MSG_CHECKING_DOWNLOADED_FILE + attempt.pagesTail(); }

// The status line after the closing line; the controller's own lines before it are read as lines.
// The terminal's answer ends at its prompt: a prompt without a status line before it leaves the
// status unread (noise in its place), and nothing after it is waited for.
void collectStatus(DwlJet& job, Attempt& attempt) {
  const TerminalReader& reader = attempt.reader;
  const auto heard = [&reader] { return reader.statusLetter() != 0 || reader.promptAfterClosing(); };
  int32_t dots = 1;
  for (int32_t pass = 0; pass < StatusPasses && !heard(); ++pass) {
    job.listen(attempt.reader, heard, StatusSleeps, static_cast<int32_t>(StatusSleepMs), DwlJet::OnTerminate::RunOn);
    dots = dots % StatusMaxDots + 1;
    job.status().setPhase(checkingPhase(attempt) + Str(u'.', static_cast<unsigned>(dots)));
  }
}

// The file is said to be maybe cut from its command on: only the closing line and "P" after
// exactly the file went, with nothing unexplained since, show that the terminal stored it whole
// (and so replaced an earlier cut one).
void noteWhatIsHeld(DwlJet& job, const Attempt& attempt) {
  if (attempt.closingLine() && attempt.exact() && attempt.saidStored()) job.clearHeldIncomplete();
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

// Either file the terminal may have opened at a command of the job's, however late its invitation;
// the sentences in the language of the run.
std::vector<FileOpener> fileOpeners() {
  const auto opener = [](const FileKind& kind) {
    return FileOpener{{Str(kind.command).trimRight(), kind.invitation, true}, localText(kind.heldIncomplete)};
  };
  return {opener(ProgramFile), opener(PagesFile)};
}

// The break that ends an attempt goes only where the terminal holds no file open, neither a
// break-off whose wait heard nothing since nor an invitation waiting on the line, and where no
// controller may be restarting with a program just stored. False where it did not go.
bool breakWhereNoFileIsOpen(DwlJet& job, const Attempt& attempt, bool restarting = false) {
  if (attempt.unheard || restarting || !lineLetsSpeak(job, fileOpeners())) return false;
  job.setBreak(true);
  return true;
}

Str badResponsePhase(const Attempt& attempt) { return STR_MSG_FINISHED + ": " + STR_MSG_BAD_RESPONSE + attempt.pagesTail(); }

// A file left open ends the attempts: nothing more goes to the terminal.
bool failAttempt(DwlJet& job, const Attempt& attempt, const Str& phase, const Str& result, bool endAttempts,
                 Str& phaseText, Str& resultText) {
  const bool restarting = !attempt.pages && attempt.mayHaveRestarted();
  const bool broken = breakWhereNoFileIsOpen(job, attempt, restarting);
  publishFailedAttempt(job, phase, result, endAttempts || (!broken && !restarting), phaseText, resultText);
  return false;
}

bool fileLeftOpen(DwlJet& job, const Attempt& attempt, Str& phaseText, Str& resultText) {
  log(u"A file is open on the terminal: no more attempts", __LINE__);
  publishFailedAttempt(job, badResponsePhase(attempt), STR_MSG_BAD_RESPONSE, true, phaseText, resultText);
  return false;
}

bool verdict(DwlJet& job, const Attempt& attempt, Str& phaseText, Str& resultText) {
  const int32_t retry = job.status().snapshot().dwlRetryCount;
  if (!attempt.closingLine() || attempt.writeError || !attempt.exact()) {
    if (attempt.reader.inDoubt()) log(attempt.reader.doubt(), __LINE__);
    if (!attempt.closingLine() || !attempt.writeError) log(Str(u"Bad response - Retry #") + Str(retry), __LINE__);
    return failAttempt(job, attempt, badResponsePhase(attempt), STR_MSG_BAD_RESPONSE, attempt.unheard, phaseText,
                       resultText);
  }
  if (attempt.saidStored()) {
    if (!breakWhereNoFileIsOpen(job, attempt)) return fileLeftOpen(job, attempt, phaseText, resultText);
    job.status().setPhase(STR_MSG_END_DOWNLOAD + attempt.pagesTail());
    return true;
  }
  const Str status = statusText(attempt.letter());
  log(status + " - Retry #" + Str(retry), __LINE__);
  return failAttempt(job, attempt, STR_MSG_FINISHED + ": " + status + attempt.pagesTail(), status,
                     attempt.letter() == u'H', phaseText, resultText);
}

}  // namespace

bool dwlProgMode2(DwlJet& job, bool pages, Str& phaseText, Str& resultText) {
  const FileKind& kind = pages ? PagesFile : ProgramFile;
  Attempt attempt(kind);
  attempt.pages = pages;
  job.setBaudRate(TerminalRate);
  const bVect image = pages ? job.secondImage : job.programImage;
  attempt.imageSize = image.size();
  job.status().setPhase(pages ? STR_MSG_STARTING_ORMA_PAGES_DOWNLOAD : STR_MSG_STARTING_PROGRAM_DOWNLOAD);
  job.progressDivisor = std::max<uint32_t>(1, static_cast<uint32_t>(image.size() / 1000));
  // An invitation that comes after an attempt ended answers its command late: the file it opened
  // takes every break and command as bytes of it.
  if (!lineLetsSpeak(job, fileOpeners())) return fileLeftOpen(job, attempt, phaseText, resultText);
  job.wakeTerminalWithBreaks();
  if (!lineLetsSpeak(job, fileOpeners())) return fileLeftOpen(job, attempt, phaseText, resultText);
  // An abort asked for before the command leaves the controller's file as it was: once the
  // command is out the file is open, and only its end can close it.
  job.checkAbort();
  job.holdIncomplete(localText(kind.heldIncomplete));
  job.writeBlock(commandBytes(kind));
  job.processMessages();
  const PendingKept kept(job);
  awaitInvitation(job, kind, attempt);
  log(Str(pages ? "START WRITE ORMA pages size kb " : "START WRITE PROGRAM size kb ") +
          Str(static_cast<unsigned>(image.size() / 1024)) + ", byte " + Str(static_cast<unsigned>(image.size())),
      __LINE__);
  job.pause(BeforeBlocksMs);
  if (!attempt.givenUp() && !attempt.closed()) sendBlocks(job, attempt, image);
  if (attempt.givenUp() && !attempt.closed()) {
    breakOffFile(job);
    attempt.reader.brokeOff();
    attempt.brokenOff = true;
  }
  if (!attempt.closed()) awaitClosing(job, attempt);
  job.status().setPhase(checkingPhase(attempt) + "...");
  if (attempt.closingLine()) collectStatus(job, attempt);
  if (attempt.saidStored() && attempt.exact()) awaitOwnEnd(job, attempt.reader, attempt.lastAnsweredMs);
  noteWhatIsHeld(job, attempt);
  if (attempt.abort) {
    breakWhereNoFileIsOpen(job, attempt);
    throw DwlJet::Abort();
  }
  if (attempt.connectionError && !attempt.closed()) {
    breakWhereNoFileIsOpen(job, attempt);
    throw DeviceError("DwlJet", "DwlJet::dwlProgMode2", __LINE__, STR_MSG_CONNECTION_ERROR);
  }
  const bool transferred = verdict(job, attempt, phaseText, resultText);
  if (!transferred && !pages && attempt.mayHaveRestarted() && retryCount(job) <= MaxAttempt) awaitRestart(job);
  return transferred;
}

}  // namespace Varnu::CTRLJET
