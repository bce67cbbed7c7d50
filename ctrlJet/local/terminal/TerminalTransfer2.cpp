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

Str statusText(const Str& reply) {
  for (const StatusLetter& entry : StatusLetters)
    if (!reply.empty() && reply[0] == static_cast<char16_t>(entry.letter)) return *entry.text;
  return u"Unknown error";
}

void log(const Str& text, int line) { logMessage("DwlJet", "DwlJet::dwlProgMode2", line, text); }

// The terminal's own end of the file in what it said: its closing line, or its status line alone.
bool endsFile(const Str& said) { return fileEndIn(said).closed || loneStatusLetter(said.toLower()) != 0; }

// What the terminal said where the job waited: one of the awaited texts (its index), or a status
// line whose closing line was lost (its letter), or nothing.
struct Heard {
  int text = -1;
  char16_t letter = 0;
  bool nothing() const { return text < 0 && letter == 0; }
};

// A file's end heard before the echo of the job's command answers an earlier command: a copy of
// the last file's closing or status line, sent twice. It is read out, and never ends the file the
// command opens. (The terminal types its answers in order: the copy comes before the echo.)
bool endBeforeEcho(const Str& said, const Str& echo) {
  if (echo.empty()) return false;
  const size_t endAt = firstFileEnd(said).at;
  const size_t echoAt = said.find(echo);
  return endAt != Str::npos && (echoAt == Str::npos || endAt < echoAt);
}

// A status letter is the terminal's word that it ended a file and stored it or not, wherever it
// comes after the echo of the job's command, when one is given; a prompt without one ("Unknown
// command") is waited past, within the wait's one bound: the polls left when the prompt came, not
// the wait again.
Heard awaitTerminal(DwlJet& job, Str& said, int32_t polls, int32_t pollMs, std::vector<Str> texts,
                    StrayAcknowledgements& strays, const Str& echo = Str()) {
  const int statusLine = static_cast<int>(texts.size());
  texts.push_back(TerminalPrompt);
  platform::Clock& clock = platform::clock();
  const auto stepMs = static_cast<uint64_t>(pollMs);
  const uint64_t endMs = clock.monotonicMs() + static_cast<uint64_t>(polls) * stepMs;
  const auto wait = [&](Str& text, int32_t pollsLeft) {
    return job.waitReplyTexts(text, pollsLeft, pollMs, texts, DwlJet::OnTerminate::RunOn, Str(), &strays);
  };
  int heard = wait(said, polls);
  for (uint64_t now = clock.monotonicMs(); now < endMs; now = clock.monotonicMs()) {
    const bool earlier = heard > 0 && endBeforeEcho(said, echo);
    if (!earlier && heard != statusLine) break;
    const auto pollsLeft = static_cast<int32_t>((endMs - now + stepMs - 1) / stepMs);
    if (earlier) {
      log(u"A file's end came again before the command's echo: read out", __LINE__);
      said.erase(0, firstFileEnd(said).end);
      heard = wait(said, pollsLeft);
      continue;
    }
    if (const char16_t letter = loneStatusLetter(said)) return {-1, letter};
    Str more;
    heard = wait(more, pollsLeft);
    said << more;
  }
  if (heard > 0 && endBeforeEcho(said, echo)) return {};
  if (heard == statusLine) return {-1, loneStatusLetter(said)};
  return {heard, 0};
}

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
  // What had gone into the file when the terminal closed it, or in all.
  size_t bytesSent = 0;
  // A break went to the terminal while the file was open: one more byte of it, for all the job
  // knows.
  bool brokenOff = false;
  // After the break neither the closing line nor the banner came: the file may still be open.
  bool unheard = false;
  // What the terminal said in the reply to the last block beside its acknowledgement bytes.
  Str said;
  // Acknowledgement bytes no block's reply explains: the file is in doubt.
  StrayAcknowledgements strays;
  // What the terminal said after its closing line, and the status line read out of it.
  Str afterClosing;
  Str reply;

  Str pagesTail() const { return pages ? Str(u" (") + STR_ORMA_PAGES + ")" : Str(); }
  bool givenUp() const { return connectionError || writeError || abort; }
  bool closed() const { return closingLine || statusLine; }
  bool cut() const { return bytesSent < imageSize; }
  // Exactly the file went: all of it, no break into it, and every acknowledgement byte the reply
  // of one block.
  bool exact() const { return bytesSent == imageSize && !brokenOff && !strays.any(); }
  bool saidStored() const { return !reply.empty() && reply[0] == u'P'; }
  // The terminal may keep the file it closed: it said P, or nothing after the closing line.
  bool mayBeStored() const { return closed() && (reply.empty() || saidStored()); }
  // A file that went whole ends at the terminal's silence whatever came of its closing line and
  // status (lost, or cut past knowing): it may be stored, and the controller restarting.
  bool mayHaveRestarted() const { return mayBeStored() || (!closed() && !cut() && !givenUp()); }

  // The terminal closed the file after these bytes, what came after its closing line being the
  // start of its status.
  void closedAfter(size_t bytes, const Str& after) {
    closingLine = true;
    bytesSent = bytes;
    afterClosing = after;
  }
  void statusCame(char16_t letter) {
    statusLine = true;
    reply = Str(letter, 1) + "\r\n";
  }
  // Where the job awaited acknowledgements the terminal said this, after these bytes of the file.
  void endedAfter(size_t bytes, const Str& text) {
    bytesSent = bytes;
    const FileEnd end = fileEndIn(text);
    if (end.closed) closedAfter(bytes, end.after);
    else if (const char16_t letter = loneStatusLetter(text.toLower())) statusCame(letter);
  }
};

bVect commandBytes(const FileKind& kind) {
  const std::string command(kind.command);
  return bVect(command.begin(), command.end());
}

// The invitation, or the closing line or status line of an empty file that the terminal opened and
// ended at its silence when its invitation was lost on the way. An abort meanwhile is seen at the
// first block, or here when no invitation came: the file may be open all the same.
void awaitInvitation(DwlJet& job, const FileKind& kind, Attempt& attempt) {
  Str said;
  const Heard heard =
      awaitTerminal(job, said, kind.invitationPolls, kind.invitationPollMs, {kind.invitation, ClosingLine}, attempt.strays,
                    Str(kind.command));
  if (heard.text == 1) attempt.closedAfter(0, Str());
  if (heard.letter != 0) attempt.statusCame(heard.letter);
  attempt.connectionError = heard.nothing();
  attempt.abort = attempt.connectionError && job.terminated();
}

void blockFailed(DwlJet& job, Attempt& attempt, size_t filed) {
  log(Str(u"Write cmd error - Retry #") + Str(job.status().snapshot().dwlRetryCount), __LINE__);
  attempt.writeError = true;
  attempt.endedAfter(filed, attempt.said);
  job.pause(AfterBlockMs);
}

// Every block goes on only when its reply takes it (BlockReply); where a reply holds the
// terminal's end of the file, the block is in the file only when the reply took it whole first.
// What the terminal said while the job was away (a pause, a held-up thread) is read before each
// block: its end of the file there ends the attempt before the block goes to its command line;
// anything else there (the end of the invitation's line) is kept before the reply's text.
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
    const Str pending = attempt.strays.heard(pendingBytes(job));
    if (endsFile(pending)) {
      attempt.said = pending;
      return blockFailed(job, attempt, sent);
    }
    const size_t length = std::min(blockSize, image.size() - sent);
    const bVect block(image.begin() + static_cast<long>(sent), image.begin() + static_cast<long>(sent + length));
    bVect reply;
    job.transact(block, reply, BlockTimeoutMs, false, UnitTaken, UnitRefused, replyUnits(length));
    const BlockReply answer = readBlockReply(reply, length);
    attempt.said = answer.said;
    if (answer.answer != BlockAnswer::Taken) {
      attempt.said = pending + attempt.said;
      return blockFailed(job, attempt, answer.inFile ? sent + length : sent);
    }
    job.pause(AfterBlockMs);
    sent += length;
    job.status().setProgress(static_cast<int32_t>(sent / job.progressDivisor));
  }
  attempt.bytesSent = sent;
}

// The wait goes on from what the last block's reply said, and ends at the text it found: what
// follows the closing line stays for the status. After a break the banner shows the break dropped
// the file, or came after its end; only what came after the break answers it.
void awaitClosing(DwlJet& job, Attempt& attempt) {
  Str said = attempt.brokenOff ? Str() : attempt.said;
  const Heard heard = awaitTerminal(job, said, ClosePolls, ClosePollMs, fileEndTexts(attempt.brokenOff), attempt.strays);
  attempt.closingLine = heard.text == 0;
  if (heard.letter != 0) attempt.statusCame(heard.letter);
  attempt.unheard = attempt.brokenOff && heard.nothing();
}

Str checkingPhase(const Attempt& attempt) { return STR_MSG_CHECKING_DOWNLOADED_FILE + attempt.pagesTail(); }

// The status line after the closing line, read a byte at a time from what the waits before left:
// nothing after it is taken from the line.
void collectStatus(DwlJet& job, Attempt& attempt) {
  StatusLine line = statusLineIn(attempt.afterClosing);
  const auto take = [&attempt, &job, &line] {
    for (bVect byte; line.status.empty() && !(byte = job.readBytes(1)).empty();) {
      attempt.afterClosing << static_cast<char>(byte[0]);
      line = statusLineIn(attempt.afterClosing);
    }
    return !line.status.empty();
  };
  int32_t dots = 1;
  for (int32_t pass = 0; pass < StatusPasses && line.status.empty(); ++pass) {
    for (int32_t sleep = 0; sleep < StatusSleeps && !take(); ++sleep) job.pollWindow(StatusSleepMs, take);
    dots = dots % StatusMaxDots + 1;
    job.status().setPhase(checkingPhase(attempt) + Str(u'.', static_cast<unsigned>(dots)));
  }
  attempt.reply = line.status;
  attempt.strays.heard(line.strayAcknowledgements);
}

// The file is said to be maybe cut from its command on: only the closing line and "P" after
// exactly the file went show that the terminal stored it whole (and so replaced an earlier cut one).
void noteWhatIsHeld(DwlJet& job, const Attempt& attempt) {
  if (attempt.closingLine && attempt.exact() && attempt.saidStored()) job.clearHeldIncomplete();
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
  return {{ProgramFile.invitation, localText(ProgramFile.heldIncomplete)},
          {PagesFile.invitation, localText(PagesFile.heldIncomplete)}};
}

// The break that ends an attempt goes only where the terminal holds no file open: neither a
// break-off whose wait heard nothing since nor an invitation waiting on the line. False where it
// did not go.
bool breakWhereNoFileIsOpen(DwlJet& job, const Attempt& attempt) {
  if (attempt.unheard || !lineLetsSpeak(job, fileOpeners())) return false;
  job.setBreak(true);
  return true;
}

Str badResponsePhase(const Attempt& attempt) { return STR_MSG_FINISHED + ": " + STR_MSG_BAD_RESPONSE + attempt.pagesTail(); }

// A file left open ends the attempts: nothing more goes to the terminal.
bool failAttempt(DwlJet& job, const Attempt& attempt, const Str& phase, const Str& result, bool endAttempts,
                 Str& phaseText, Str& resultText) {
  const bool broken = breakWhereNoFileIsOpen(job, attempt);
  publishFailedAttempt(job, phase, result, endAttempts || !broken, phaseText, resultText);
  return false;
}

bool fileLeftOpen(DwlJet& job, const Attempt& attempt, Str& phaseText, Str& resultText) {
  log(u"A file is open on the terminal: no more attempts", __LINE__);
  publishFailedAttempt(job, badResponsePhase(attempt), STR_MSG_BAD_RESPONSE, true, phaseText, resultText);
  return false;
}

bool verdict(DwlJet& job, const Attempt& attempt, Str& phaseText, Str& resultText) {
  const int32_t retry = job.status().snapshot().dwlRetryCount;
  if (!attempt.closingLine || attempt.writeError || !attempt.exact()) {
    if (attempt.strays.any()) log(StrayAcknowledgements::InDoubt, __LINE__);
    if (!attempt.closingLine || !attempt.writeError) log(Str(u"Bad response - Retry #") + Str(retry), __LINE__);
    return failAttempt(job, attempt, badResponsePhase(attempt), STR_MSG_BAD_RESPONSE, attempt.unheard, phaseText,
                       resultText);
  }
  if (attempt.saidStored()) {
    if (!breakWhereNoFileIsOpen(job, attempt)) return fileLeftOpen(job, attempt, phaseText, resultText);
    job.status().setPhase(STR_MSG_END_DOWNLOAD + attempt.pagesTail());
    return true;
  }
  const Str status = statusText(attempt.reply);
  log(status + " - Retry #" + Str(retry), __LINE__);
  return failAttempt(job, attempt, STR_MSG_FINISHED + ": " + status + attempt.pagesTail(), status,
                     !attempt.reply.empty() && attempt.reply[0] == u'H', phaseText, resultText);
}

}  // namespace

bool dwlProgMode2(DwlJet& job, bool pages, Str& phaseText, Str& resultText) {
  const FileKind& kind = pages ? PagesFile : ProgramFile;
  Attempt attempt;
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
    attempt.brokenOff = true;
  }
  if (!attempt.closed()) awaitClosing(job, attempt);
  job.status().setPhase(checkingPhase(attempt) + "...");
  if (attempt.closingLine) collectStatus(job, attempt);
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
