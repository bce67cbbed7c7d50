#include "ctrlJet/local/terminal/WebArea.h"

#include <algorithm>
#include <string_view>

#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/terminal/BlockReply.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "ctrlJet/local/terminal/TerminalReader.h"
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

// The command as the terminal echoes it, on a line of its own: the terminal's word that the file
// is open.
TerminalRequest requestOf(const WebFile& file) {
  const bVect command = webFileCommand(file.name);
  Str line;
  for (auto byte = command.begin(); byte != command.end() - 2; ++byte) line.push_back(static_cast<char16_t>(*byte));
  return {line, Str(), true};
}

// What the result says while the file may be cut: its own sentence, after the one that stood
// before it (the web area's, once a format may have erased the site).
Str heldWhileSent(const WebFile& file, const Str& heldBefore) {
  const Str own = localText(LocalText::STR_MSG_MAY_HOLD_INCOMPLETE_WEB_FILE).replaceAll(u"%s", file.name);
  return heldBefore.empty() ? own : heldBefore + "\n" + own;
}

std::vector<FileOpener> openerOf(const WebFile& file, const Str& heldBefore) {
  return {{requestOf(file), heldWhileSent(file, heldBefore)}};
}

Str siteMayBeErased() { return localText(LocalText::STR_MSG_WEB_AREA_MAY_BE_ERASED); }

enum class Wake { Woken, Silent, FileOpen };

// Up to three breaks, each followed by a short wait for the banner, a line of its own, into the
// attempt's text. Each goes only after the line's word was read: the late echo of the file's last
// command there shows the file open.
Wake wakeWebTerminal(DwlJet& job, Str& reply, const std::vector<FileOpener>& openers) {
  TerminalReader reader;
  const auto banner = [&reader] { return reader.heard(WordKind::Banner); };
  for (int attempt = 0; attempt < WakeAttempts; ++attempt) {
    if (!lineLetsSpeak(job, openers, reply)) return Wake::FileOpen;
    job.setBreak(true);
    if (job.listen(reader, banner, WakePolls, WebWakePollMs, DwlJet::OnTerminate::Abort, &reply)) return Wake::Woken;
  }
  return Wake::Silent;
}

void setRetryCount(DwlJet& job, int32_t count) {
  job.status().update([count](DwlStatus& s) { s.dwlRetryCount = count; });
}

// How one file attempt went; what the terminal typed is read by the attempt's reader, checked
// against the command and the blocks that went.
struct WebBlocks {
  explicit WebBlocks(const WebFile& file) : reader(requestOf(file)) {}

  TerminalReader reader;
  bool aborted = false;
  bool failed = false;
  // What went into the file, as far as the terminal's replies show.
  size_t sent = 0;
  // When the terminal answered the last block, or the job named the file.
  uint64_t lastAnsweredMs = 0;
  // After the break neither the closing line nor the banner came: the file may still be open.
  bool unheard = false;

  bool givenUp() const { return aborted || failed; }
  bool closed() const { return reader.closingLine(); }
  // Exactly the file went: all of it, no break into it, and every word the terminal typed
  // explained by the command and the blocks.
  bool exact(size_t size) const { return sent == size && !reader.inDoubt(); }
};

// The terminal said something the blocks do not explain, after these bytes of the file.
void blockFailed(WebBlocks& blocks, size_t filed) {
  logWeb(u"Write cmd error");
  blocks.failed = true;
  blocks.sent = filed;
}

// The command's echo, bounded, before the first block: a busy line can hold it back past the pause
// after the command, and a block's reply would then come after it. A terminal that does not echo
// costs this wait once a file.
void hearEcho(DwlJet& job, WebBlocks& blocks) {
  TerminalReader& reader = blocks.reader;
  readUntil(job, reader, platform::clock().monotonicMs() + EchoWaitMs, [&reader] { return reader.echoHeard(); });
}

// Sends the blocks up to the first one whose reply does not take it, or a terminate request. The
// wait for a reply is not followed by any settling: a file given up is broken off at once, before
// the terminal's silence could end it. What the terminal typed while the job was away (a pause, a
// held-up thread) is read before each block: its end of the file there ends the attempt before the
// block goes to its command line.
void sendWebBlocks(DwlJet& job, WebBlocks& blocks, const bVect& image) {
  const size_t blockLength = job.specialChunkSize > 0 ? static_cast<size_t>(job.specialChunkSize) : DefaultBlockLength;
  TerminalReader& reader = blocks.reader;
  blocks.lastAnsweredMs = platform::clock().monotonicMs();
  if (!image.empty()) hearEcho(job, blocks);
  for (unsigned block = 1; blocks.sent < image.size(); ++block) {
    job.status().setPhase(STR_MSG_WRITING_BLOCK + " " + Str(block));
    if (job.terminated()) {
      blocks.aborted = true;
      return;
    }
    reader.take(pendingBytes(job));
    if (reader.fileEnded() || reader.inDoubt()) return blockFailed(blocks, blocks.sent);
    const size_t length = std::min(image.size() - blocks.sent, blockLength);
    const auto first = image.begin() + static_cast<std::ptrdiff_t>(blocks.sent);
    const bVect frame(first, first + static_cast<std::ptrdiff_t>(length));
    bVect reply;
    reader.blockSent(length);
    job.transactUnsettled(frame, reply, WebBlockTimeoutMs, UnitTaken, UnitRefused, replyUnits(length));
    reader.take(reply);
    blocks.lastAnsweredMs = platform::clock().monotonicMs();
    if (reader.blockVerdict() != BlockVerdict::Taken || reader.fileEnded() || reader.inDoubt())
      return blockFailed(blocks, reader.blockInFile() ? blocks.sent + length : blocks.sent);
    blocks.sent += length;
    job.status().setProgress(static_cast<int32_t>(blocks.sent / job.progressDivisor));
  }
}

// The closing line, or after a break the banner, which shows the break dropped the file or came
// after its end. A closing line that ends the file whole is this file's only when no other end
// follows before the terminal's silence after the last block could have ended it: one typed again
// may come after the command's echo.
void awaitWebClosing(DwlJet& job, WebBlocks& blocks, bool brokenOff, size_t size) {
  TerminalReader& reader = blocks.reader;
  const bool heard = job.listen(
      reader, [&reader] { return reader.fileEnded(); }, WebClosePolls, WebClosePollMs, DwlJet::OnTerminate::RunOn);
  blocks.unheard = brokenOff && !heard;
  if (blocks.closed() && blocks.exact(size)) awaitOwnEnd(job, reader, blocks.lastAnsweredMs);
}

// The file is said to be maybe cut from its command on: only the closing line after exactly the
// file went shows that the terminal stored it whole (and so replaced an earlier cut one); what stood
// before the file stands again.
void noteWhatIsHeld(DwlJet& job, const WebBlocks& blocks, size_t size, const Str& heldBefore) {
  if (blocks.closed() && blocks.exact(size)) job.holdIncomplete(heldBefore);
}

// The attempts of one file, dwlRetryCount counting them; it stands at 4 after the third failure.
// The break after an attempt goes only where the line's word shows no file open.
bool sendWebFile(DwlJet& job, const WebFile& file, const Str& heldBefore) {
  setRetryCount(job, 1);
  bool accepted = false;
  while (!accepted && retryCount(job) <= AttemptsPerFile) {
    accepted = dwlWebFile(job, file, heldBefore);
    if (retryCount(job) == NoMoreAttempts) return false;
    if (!lineLetsSpeak(job, openerOf(file, heldBefore))) {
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
  TerminalReader reader({u"format 2", Str(), false});
  job.listen(reader, [&reader] { return reader.answered(); }, FormatPolls, FormatPollMs, DwlJet::OnTerminate::Abort);
  const std::vector<Str>& answer = reader.answer();
  return std::find(answer.begin(), answer.end(), Str(u"format ok")) != answer.end();
}

bool dwlWebFile(DwlJet& job, const WebFile& file, const Str& heldBefore) {
  const Str& name = file.name;
  const std::vector<FileOpener> opener = openerOf(file, heldBefore);
  Str reply;
  const Wake wake = wakeWebTerminal(job, reply, opener);
  if (wake == Wake::Silent) return false;
  if (wake == Wake::FileOpen || !lineLetsSpeak(job, opener, reply)) return fileLeftOpen(job);
  job.checkAbort();
  job.holdIncomplete(opener.front().heldIncomplete);
  job.writeBlock(webFileCommand(name));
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
  WebBlocks blocks(file);
  sendWebBlocks(job, blocks, file.bytes);
  const bool brokenOff = blocks.givenUp() && !blocks.reader.fileEnded();
  if (brokenOff) {
    breakOffFile(job);
    blocks.reader.brokeOff();
  }
  if (!blocks.reader.fileEnded()) awaitWebClosing(job, blocks, brokenOff, size);
  noteWhatIsHeld(job, blocks, size, heldBefore);
  if (blocks.aborted) {
    if (!blocks.unheard && lineLetsSpeak(job, opener)) job.setBreak(true);
    throw DwlJet::Abort();
  }
  // The file may still be open: no attempt, and no break, follows.
  if (blocks.unheard) setRetryCount(job, NoMoreAttempts);
  if (blocks.failed) return badWebResponse(job);
  if (blocks.closed() && blocks.exact(size)) {
    job.status().setPhase(STR_MSG_END_DOWNLOAD);
    return true;
  }
  logWeb(blocks.reader.inDoubt() ? Str(blocks.reader.doubt()) : Str(u"Bad response"));
  return badWebResponse(job);
}

// After the format the area holds only the files proven since: the warning that the site may be
// erased stands until every file is proven, with a file's own beside it while that file may be cut.
bool dwlWebSite(DwlJet& job) {
  job.setBaudRate(TerminalRate);
  const bool formatted = formatWebArea(job);
  job.setBreak(true);
  if (!formatted) return false;
  for (const WebFile& file : job.webFiles) {
    if (leftOut(job, file)) continue;
    if (!sendWebFile(job, file, siteMayBeErased())) return false;
  }
  job.clearHeldIncomplete();
  return true;
}

bool dwlSingleWebFile(DwlJet& job) {
  job.setBaudRate(TerminalRate);
  return job.webFiles.size() == 1 && sendWebFile(job, job.webFiles.front(), Str());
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
