#include "ctrlJet/local/terminal/WebArea.h"

#include <algorithm>
#include <string_view>

#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/terminal/BlockReply.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "ctrlJet/local/terminal/TerminalWord.h"
#include "framework/Constants.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int WakeAttempts = 3;
constexpr int32_t WakePolls = 3;
constexpr int32_t WebWakePollMs = 100;
constexpr int32_t FormatPolls = 5;
constexpr int32_t FormatPollMs = 500;
constexpr size_t DefaultBlockLength = 1024;
constexpr int32_t WebBlockTimeoutMs = 500;
constexpr uint32_t WebAfterCommandMs = 200;
// How long the first block waits for the command's echo beyond the pause after the command. A busy
// line can hold the echo back past that pause, and a block sent before it came would find it in its
// reply and fail. It assumes the echo comes within this of the pause's end; a terminal that does not
// echo at all costs this once a file.
constexpr uint64_t EchoWaitMs = 500;
constexpr int32_t WebClosePolls = 24;
constexpr int32_t WebClosePollMs = 500;
constexpr int32_t AttemptsPerFile = 3;
// After the last attempt, or one that left the file open.
constexpr int32_t NoMoreAttempts = AttemptsPerFile + 1;
constexpr uint32_t AfterAttemptMs = 100;
constexpr size_t LongestWebName = 24;
constexpr std::u16string_view NotInWebNames = u"\\/:*?\"<>|";

void logWeb(const Str& text) { logMessage(__FILE_NAME__, "DwlJet::dwlWebFile", __LINE__, text); }

void appendAscii(bVect& bytes, const char* text) {
  for (; *text != '\0'; ++text) bytes.push_back(static_cast<unsigned char>(*text));
}

bVect webFileCommand(const Str& name) {
  bVect command;
  appendAscii(command, "snd 2:");
  const bVect nameBytes = webFileNameBytes(name);
  command.insert(command.end(), nameBytes.begin(), nameBytes.end());
  appendAscii(command, "\r\n");
  return command;
}

// The echo of the command that opens the file, as sent: the terminal's word that the file is open,
// and the text after which its closing line counts (the name may hold the closing line's words, or
// a letter that would be an acknowledgement byte outside it).
Str echoOf(const bVect& command) { return typedText(command); }

// Where the echo ends in what the terminal said, or npos.
size_t endOfEcho(const Str& said, const Str& echo) {
  const size_t at = said.toLower().find(echo.toLower());
  return at == Str::npos ? at : at + echo.size();
}

std::vector<FileOpener> openerOf(const WebFile& file, const Str& echo) {
  return {{echo, localText(LocalText::STR_MSG_MAY_HOLD_INCOMPLETE_WEB_FILE).replaceAll(u"%s", file.name)}};
}

Str siteMayBeErased() { return localText(LocalText::STR_MSG_WEB_AREA_MAY_BE_ERASED); }

enum class Wake { Woken, Silent, FileOpen };

// Up to three breaks, each followed by a short wait for the banner, into the attempt's text. Each
// goes only after the line's word was read: the late echo of the file's last command there shows
// the file open.
Wake wakeWebTerminal(DwlJet& job, Str& reply, const std::vector<FileOpener>& openers) {
  for (int attempt = 0; attempt < WakeAttempts; ++attempt) {
    if (!lineLetsSpeak(job, openers, reply)) return Wake::FileOpen;
    job.setBreak(true);
    if (job.waitReplyText(reply, WakePolls, WebWakePollMs, TerminalBanner, false)) return Wake::Woken;
  }
  return Wake::Silent;
}

void setRetryCount(DwlJet& job, int32_t count) {
  job.status().update([count](DwlStatus& s) { s.dwlRetryCount = count; });
}

// How the blocks of one file attempt went.
struct WebBlocks {
  bool aborted = false;
  bool failed = false;
  // The terminal closed the file: its closing line came.
  bool closed = false;
  // What went into the file, as far as the terminal's replies show.
  size_t sent = 0;
  // A break went to the terminal while the file was open: one more byte of it, for all the job
  // knows.
  bool brokenOff = false;
  // After the break neither the closing line nor the banner came: the file may still be open.
  bool unheard = false;
  // The command's echo, and what the terminal said since the command: the echo as typed, and after
  // it the text beside its acknowledgement bytes.
  Str echo;
  Str heard;
  // Acknowledgement bytes no block's reply explains: the file is in doubt.
  StrayAcknowledgements strays;

  bool givenUp() const { return aborted || failed; }
  bool echoHeard() const { return endOfEcho(heard, echo) != Str::npos; }
  // Exactly the file went: all of it, no break into it, and every acknowledgement byte the reply of
  // one block.
  bool exact(size_t size) const { return sent == size && !brokenOff && !strays.any(); }
};

// The closing line counts only after the command's echo.
bool closedAfterEcho(const WebBlocks& blocks) {
  const Str heard = blocks.heard.toLower();
  const size_t echo = heard.find(blocks.echo.toLower());
  return echo != Str::npos && fileEndIn(heard.substr(echo + blocks.echo.size())).closed;
}

// The terminal said something beside its acknowledgements, after these bytes of the file.
void blockFailed(WebBlocks& blocks, size_t filed) {
  logWeb(u"Write cmd error");
  blocks.failed = true;
  blocks.sent = filed;
  blocks.closed = closedAfterEcho(blocks);
}

// What came while the job was away from the line: up to the command's echo as typed (its name may
// hold an acknowledgement letter); after it, the text beside acknowledgement bytes, which no
// block's reply explains there.
void hearPending(DwlJet& job, WebBlocks& blocks) {
  const bVect bytes = pendingBytes(job);
  const size_t echoEnd = blocks.echoHeard() ? 0 : endOfEcho(blocks.heard + typedText(bytes), blocks.echo);
  const size_t asTyped = echoEnd == Str::npos ? bytes.size() : echoEnd - std::min(echoEnd, blocks.heard.size());
  const auto split = bytes.begin() + static_cast<std::ptrdiff_t>(asTyped);
  blocks.heard << typedText(bVect(bytes.begin(), split)) << blocks.strays.heard(bVect(split, bytes.end()));
}

// What came while the job was away from the line, and the command's echo if it has not come yet:
// the terminal answers the command with it before anything else.
void hearEcho(DwlJet& job, WebBlocks& blocks) {
  platform::Clock& clock = platform::clock();
  const uint64_t endMs = clock.monotonicMs() + EchoWaitMs;
  hearPending(job, blocks);
  for (uint64_t now = clock.monotonicMs(); !blocks.echoHeard() && now < endMs; now = clock.monotonicMs()) {
    job.pollWindow(static_cast<uint32_t>(endMs - now), [&job] { return !job.rxBuffer.empty(); });
    hearPending(job, blocks);
  }
}

// Sends the blocks up to the first one whose reply does not take it (BlockReply), or a terminate
// request. The wait for a reply is not followed by any settling: a file given up is broken off at
// once, before the terminal's silence could end it. Where a reply holds the closing line, the block
// is in the file only when the reply took it whole first. What the terminal said while the job was
// away (a pause, a held-up thread) is read before each block: its closing line there ends the
// attempt before the block goes to its command line; anything else there (the command's echo) is
// kept before the reply's text.
WebBlocks sendWebBlocks(DwlJet& job, const bVect& image, const Str& echo) {
  const size_t blockLength = job.specialChunkSize > 0 ? static_cast<size_t>(job.specialChunkSize) : DefaultBlockLength;
  WebBlocks blocks;
  blocks.echo = echo;
  for (unsigned block = 1; blocks.sent < image.size(); ++block) {
    job.status().setPhase(STR_MSG_WRITING_BLOCK + " " + Str(block));
    if (job.terminated()) {
      blocks.aborted = true;
      return blocks;
    }
    hearEcho(job, blocks);
    if (closedAfterEcho(blocks)) {
      blockFailed(blocks, blocks.sent);
      return blocks;
    }
    const size_t length = std::min(image.size() - blocks.sent, blockLength);
    const auto first = image.begin() + static_cast<std::ptrdiff_t>(blocks.sent);
    const bVect frame(first, first + static_cast<std::ptrdiff_t>(length));
    bVect reply;
    job.transactUnsettled(frame, reply, WebBlockTimeoutMs, UnitTaken, UnitRefused, replyUnits(length));
    const BlockReply answer = readBlockReply(reply, length);
    blocks.heard << answer.said;
    if (answer.answer != BlockAnswer::Taken) {
      blockFailed(blocks, answer.inFile ? blocks.sent + length : blocks.sent);
      return blocks;
    }
    blocks.sent += length;
    job.status().setProgress(static_cast<int32_t>(blocks.sent / job.progressDivisor));
  }
  return blocks;
}

// The closing line after the command's echo, or after a break the banner, which shows the break
// dropped the file or came after its end. The wait goes on from what the terminal said since the
// command; after a break only what came after it answers it (a banner before it answered the wake
// before the command), and the echo, heard before it, is no longer awaited.
void awaitWebClosing(DwlJet& job, WebBlocks& blocks) {
  Str said = blocks.brokenOff ? Str() : blocks.heard;
  const Str first = blocks.brokenOff && blocks.echoHeard() ? Str() : blocks.echo;
  const int heard = job.waitReplyTexts(said, WebClosePolls, WebClosePollMs, fileEndTexts(blocks.brokenOff),
                                       DwlJet::OnTerminate::RunOn, first, &blocks.strays);
  blocks.closed = heard == 0;
  blocks.unheard = blocks.brokenOff && heard < 0;
}

// The file is said to be maybe cut from its command on: only the closing line after exactly the
// file went shows that the terminal stored it whole (and so replaced an earlier cut one).
void noteWhatIsHeld(DwlJet& job, const WebBlocks& blocks, size_t size) {
  if (blocks.closed && blocks.exact(size)) job.clearHeldIncomplete();
}

// The attempts of one file, dwlRetryCount counting them; it stands at 4 after the third failure.
// The break after an attempt goes only where the line's word shows no file open.
bool sendWebFile(DwlJet& job, const WebFile& file) {
  setRetryCount(job, 1);
  bool accepted = false;
  while (!accepted && retryCount(job) <= AttemptsPerFile) {
    accepted = dwlWebFile(job, file);
    if (retryCount(job) == NoMoreAttempts) return false;
    if (!lineLetsSpeak(job, openerOf(file, echoOf(webFileCommand(file.name))))) {
      setRetryCount(job, NoMoreAttempts);
      return false;
    }
    job.setBreak(true);
    if (!accepted) setRetryCount(job, retryCount(job) + 1);
    job.pause(AfterAttemptMs);
  }
  return accepted;
}

// The loader page goes only when the job asks for it.
bool leftOut(DwlJet& job, const WebFile& file) {
  return job.intParam(u"UseRemoteDwlFiles") == 0 && file.name.toLower() == Str(std::u16string(LOAD_FILE_PAGE.view()));
}

bool storableUnit(char16_t unit) {
  return unit >= 0x20 && unit <= 0x7E && NotInWebNames.find(unit) == std::u16string_view::npos;
}

bool badWebResponse(DwlJet& job) {
  job.status().update([](DwlStatus& s) {
    s.dwlPhaseText = STR_MSG_FINISHED + ": " + STR_MSG_BAD_RESPONSE;
    s.dwlResultText = STR_MSG_BAD_RESPONSE;
  });
  return false;
}

// A file the terminal opened late takes every break and command: nothing more goes to it.
bool fileLeftOpen(DwlJet& job) {
  setRetryCount(job, NoMoreAttempts);
  return badWebResponse(job);
}

// The end texts of step 15: success or the failure text, with the progress to match.
void publishWebEnd(DwlJet& job, bool succeeded, const Str& okResult, const Str& okPhase, const Str& failure) {
  job.status().update([&](DwlStatus& s) {
    s.dwlProgress = succeeded ? 1000 : 0;
    s.dwlResultText = succeeded ? okResult : failure;
    s.dwlPhaseText = STR_MSG_FINISHED + ": " + (succeeded ? okPhase : failure);
    if (!succeeded) addHeldIncomplete(s, job);
  });
}

}  // namespace

bool hasWebArea(int32_t downloadMode, bool ethernet) { return downloadMode == 2 && ethernet; }

std::optional<WebNameFault> webNameFault(const Str& name) {
  const bool blankAtAnEnd = name.empty() || name.front() == u' ' || name.back() == u' ';
  if (blankAtAnEnd || !std::all_of(name.begin(), name.end(), storableUnit)) return WebNameFault::notStorable;
  if (name.size() > LongestWebName) return WebNameFault::tooLong;
  return std::nullopt;
}

bVect webFileNameBytes(const Str& name) {
  bVect bytes;
  for (char16_t unit : name) bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
  return bytes;
}

// Once "format 2" has left the port the site may be gone, whatever the terminal says after it.
bool formatWebArea(DwlJet& job) {
  Str reply;
  job.flushInput();
  if (wakeWebTerminal(job, reply, {}) != Wake::Woken) return false;
  bVect command;
  appendAscii(command, "format 2\r\n");
  job.holdIncompleteOnceSent(siteMayBeErased());
  job.writeBlock(command);
  return job.waitReplyText(reply, FormatPolls, FormatPollMs, u"format ok", false);
}

bool dwlWebFile(DwlJet& job, const WebFile& file) {
  const Str& name = file.name;
  const bVect command = webFileCommand(name);
  const Str echo = echoOf(command);
  const std::vector<FileOpener> opener = openerOf(file, echo);
  Str reply;
  const Wake wake = wakeWebTerminal(job, reply, opener);
  if (wake == Wake::Silent) return false;
  if (wake == Wake::FileOpen || !lineLetsSpeak(job, opener, reply)) return fileLeftOpen(job);
  job.checkAbort();
  job.holdIncomplete(opener.front().heldIncomplete);
  job.writeBlock(command);
  const PendingKept kept(job);

  const size_t size = file.bytes.size();
  job.progressDivisor = std::max<uint32_t>(1, static_cast<uint32_t>(size / 1000));
  job.status().setPhase(STR_MSG_STARTING_PROGRAM_DOWNLOAD);
  logWeb(Str(u"Write <") + name + "> size kb " + Str(static_cast<unsigned>(size / 1024)) + ", byte " +
         Str(static_cast<unsigned>(size)) + " - #" + Str(retryCount(job)));
  job.status().update([&name](DwlStatus& s) { s.dwlHintText = name; });
  job.pause(WebAfterCommandMs);

  // A file given up while the terminal may still hold it open is broken off at once, where the
  // terminal's own silence would close the cut file and store it; the break may also be a byte of
  // the file, so the closing line or the banner comes before the next command all the same.
  WebBlocks blocks = sendWebBlocks(job, file.bytes, echo);
  if (blocks.givenUp() && !blocks.closed) {
    breakOffFile(job);
    blocks.brokenOff = true;
  }
  if (!blocks.closed) awaitWebClosing(job, blocks);
  noteWhatIsHeld(job, blocks, size);
  if (blocks.aborted) {
    if (!blocks.unheard && lineLetsSpeak(job, opener)) job.setBreak(true);
    throw DwlJet::Abort();
  }
  // The file may still be open: no attempt, and no break, follows.
  if (blocks.unheard) setRetryCount(job, NoMoreAttempts);
  if (blocks.failed) return badWebResponse(job);
  if (blocks.closed && blocks.exact(size)) {
    job.status().setPhase(STR_MSG_END_DOWNLOAD);
    return true;
  }
  logWeb(blocks.strays.any() ? StrayAcknowledgements::InDoubt : u"Bad response");
  return badWebResponse(job);
}

// After the format the area holds only the files proven since: the warning that the site may be
// erased stands between them, a file's own while it may be cut, and goes only when every file is
// proven.
bool dwlWebSite(DwlJet& job) {
  job.setBaudRate(TerminalRate);
  const bool formatted = formatWebArea(job);
  job.setBreak(true);
  if (!formatted) return false;
  for (const WebFile& file : job.webFiles) {
    if (leftOut(job, file)) continue;
    if (!sendWebFile(job, file)) return false;
    job.holdIncomplete(siteMayBeErased());
  }
  job.clearHeldIncomplete();
  return true;
}

bool dwlSingleWebFile(DwlJet& job) {
  job.setBaudRate(TerminalRate);
  return job.webFiles.size() == 1 && sendWebFile(job, job.webFiles.front());
}

void runWebArea(DwlJet& job, JobRun& run) {
  if (job.downloadMode != 2) return;
  if (job.intParam(u"OnlyFormat_WEB") != 0) {
    job.setBaudRate(TerminalRate);
    run.transferFlag = formatWebArea(job);
    job.setBreak(true);
    // "format ok" proves the erase asked for.
    if (run.transferFlag) job.clearHeldIncomplete();
    publishWebEnd(job, run.transferFlag, u"Erase OK!", u"Erase OK!", STR_MSG_ERASE_ERROR);
    return;
  }
  if (job.intParam(u"DwlSingleFile_WEB") != 0) {
    logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, u"Try Download Web File... ");
    run.transferFlag = dwlSingleWebFile(job);
  } else {
    logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, u"Try Download WebSite... ");
    run.transferFlag = dwlWebSite(job);
  }
  publishWebEnd(job, run.transferFlag, STR_MSG_DOWNLOAD_OK, STR_MSG_DOWNLOAD_OK, STR_MSG_FILE_TRANSFER_ERROR);
}

}  // namespace Varnu::CTRLJET
