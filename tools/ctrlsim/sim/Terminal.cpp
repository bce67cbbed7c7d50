/*
 * Gathers the host's bytes into a command line or a file and types the answers through the shared
 * context, which also gives the profile, storage, timers and faults. A CR sends the line through
 * execute() to answer(); a file command sets receiving_, and bytes then go to file_. Silence paces
 * a file: a short one acknowledges the block, a long one ends it. endFile() then picks the ending
 * by file kind and download mode, and later steps run from timers, so they carry copies of what
 * they need.
 */
#include "tools/ctrlsim/sim/Terminal.h"

#include <algorithm>
#include <cstdio>

#include "tools/ctrlsim/sim/Text.h"

namespace ctrlsim {
namespace {

constexpr size_t kMaxLine = 200;
constexpr size_t kAckUnit = 64;
// Begins with a line end, so an answer put before it needs none of its own.
const std::string kPrompt = "\r\n>";
const std::string kClosed = "file transfer closed\r\n";
// Must stay in lower case, as it is compared with lowered text.
const std::string kReportName = "1:\\info.txt";
// Longer than the 2 s of silence after which a host might take the report for ended.
constexpr uint32_t kSlowReportPauseMs = 2500;

// A text shorter than head is unequal, because compare() stops at the text's end.
bool startsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

std::string asText(const bVect& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The pages image carries its own CRC in its last four bytes, little-endian.
uint32_t pagesTrailer(const bVect& pages) {
  size_t n = pages.size();
  // Four bytes or fewer leave no room for content before a CRC, and count as no CRC.
  if (n <= 4) return 0;
  // The top byte is widened first so that its shift cannot reach an int's sign bit. Trailing bytes
  // 78 56 34 12 give 0x12345678.
  return pages[n - 4] | pages[n - 3] << 8 | pages[n - 2] << 16 | uint32_t{pages[n - 1]} << 24;
}

}  // namespace

Terminal::Terminal(Context& context) : context_(context) {
  Storage& storage = context_.storage();
  // A storage that already holds a report keeps it.
  if (storage.report.empty())
    storage.report = context_.profile().report.empty() ? "Kelm controller report\r\nNo update since start\r\n" : context_.profile().report;
}

// The upload cursors are left alone, and startFile() sets the remaining file state anew.
void Terminal::reset() {
  line_.clear();
  receiving_ = false;
  file_.clear();
}

bool Terminal::wake() {
  if (receiving_ && !context_.faults().armed(FaultKind::BreakInFile).empty()) {
    context_.transcript().note("break taken as a byte of the file");
    // Takes the path of any file byte, so right after a mode 2 command it also ends the wait for
    // the LF.
    receiveFileByte(0);
    return false;
  }
  // Returns before reset(), so a half-typed line or a running file goes on as if no break had
  // come.
  if (context_.faults().take(FaultKind::Silent, Channel::Terminal)) {
    context_.transcript().note("terminal stays silent on the break");
    return true;
  }
  if (receiving_) context_.transcript().note("break aborts the file transfer: nothing is stored");
  reset();
  context_.print(context_.profile().banner);
  return true;
}

void Terminal::hostLeft() {
  if (!receiving_) return;
  if (context_.faults().take(FaultKind::CloseUnseen, Channel::Terminal)) {
    // receiving_ stays set, which lets silence() end the file later.
    context_.transcript().note("the port closed before the file's end, unseen: the file ends at its silence");
    return;
  }
  context_.transcript().note("the port closed before the file's end: it is cut short");
  // Set before endFile(), which chooses the verdict by it.
  failed_ = true;
  endFile();
}

void Terminal::receive(uint8_t byte) {
  // Comes before the tests for CR, LF and control bytes, since in a file these are content.
  if (receiving_) return receiveFileByte(byte);
  if (byte == '\n') return;
  if (byte == '\r') {
    std::string line;
    // line_ is emptied before the command runs, so the next byte starts a new line whatever the
    // command does.
    line.swap(line_);
    return execute(line);
  }
  if (byte < 0x20) return;
  // With 200 characters held, the next one discards the line and itself; what follows is gathered
  // as a new line.
  if (line_.size() >= kMaxLine) {
    context_.transcript().note("terminal drops an overlong line");
    line_.clear();
    return;
  }
  line_.push_back(static_cast<char>(byte));
}

void Terminal::execute(const std::string& line) {
  std::string command = lower(line);
  if (command.empty() && context_.faults().take(FaultKind::Silent, Channel::Terminal)) return;
  if (command == "type " + kReportName) {
    // The echo is late too, because answer() types it. The timer holds its own copy of the line,
    // as the caller's is gone by then.
    if (auto lateMs = context_.faults().take(FaultKind::ReportLate, Channel::Terminal))
      return context_.after(static_cast<uint32_t>(*lateMs), [this, line] { answer(line); });
  }
  answer(line);
}

void Terminal::answer(const std::string& line) {
  // Commands are matched in lower case, but file names are cut from the line as typed. "SND
  // 2:Index.htm" stores "Index.htm", which "type 2:\Index.htm" finds and "type 2:\index.htm" does
  // not.
  std::string command = lower(line);
  context_.print(line + "\r\n", FaultKind::NoEcho);
  if (command == "program") return startFile(FileKind::Program, "");
  if (command == "orma" && modeTwo()) return startFile(FileKind::Pages, "");
  // Without a name after the colon the line falls through to "Unknown command".
  if (startsWith(command, "snd 2:") && line.size() > 6) return startFile(FileKind::WebFile, line.substr(6));
  if (command == "crce") return pagesCrc();
  if (command == "format 2") return format();
  if (startsWith(command, "type ")) return type(line.substr(5));
  if (startsWith(command, "getapplication ")) return getApplication(command.substr(15));
  context_.print("Unknown command" + kPrompt);
}

void Terminal::startFile(FileKind kind, const std::string& name) {
  // A program in mode 3 and a web file start without an invitation.
  if (kind == FileKind::Program && modeTwo()) context_.print("send file to program user space\r\n", FaultKind::NoInvite);
  if (kind == FileKind::Pages) context_.print("send file to program orma pages\r\n", FaultKind::NoInvite);
  receiving_ = true;
  failed_ = false;
  kind_ = kind;
  fileName_ = name;
  file_.clear();
  acknowledged_ = 0;
  // Mode 2 ends its commands with CR LF: the LF must not become the file's first byte.
  skipLineFeed_ = modeTwo();
}

void Terminal::receiveFileByte(uint8_t byte) {
  // Only the first byte can be skipped: after a mode 2 command, LF LF A leaves LF A in the file.
  // Once the file has failed, its bytes are swallowed here rather than read as commands.
  bool leadingLineFeed = skipLineFeed_ && byte == '\n';
  skipLineFeed_ = false;
  if (!leadingLineFeed && !failed_) file_.push_back(byte);
}

void Terminal::acknowledgeBlock() {
  // The block is what came since the last acknowledgement. silence() may call again during the
  // same pause, and then finds nothing left to answer.
  size_t block = file_.size() - acknowledged_;
  if (block == 0 || failed_) return;
  // Only a program is answered with the running total; a web file gets its stars in mode 3 as
  // well.
  if (kind_ == FileKind::Program && !modeTwo()) {
    acknowledged_ = file_.size();
    context_.print(std::to_string(file_.size()) + "\r\n");
    return;
  }
  if (context_.faults().take(FaultKind::RefuseUnit, Channel::Block)) return refuseUnit(block);
  bool refuse = context_.faults().take(FaultKind::NakBlock, Channel::Block).has_value();
  if (refuse) {
    context_.transcript().note("terminal refuses a block of " + std::to_string(block) + " bytes: the file has failed");
    failed_ = true;
  } else {
    acknowledged_ = file_.size();
  }
  // Rounds up to started units: 150 bytes give (150 + 63) / 64 = 3 characters, "***" or "XXX".
  context_.reply(bVect((block + kAckUnit - 1) / kAckUnit, refuse ? 'X' : '*'), Channel::Block);
}

// The block's second unit (its first when it has one) is refused and dropped from the file; the
// others are taken, and the file goes on as if the unit had never come.
void Terminal::refuseUnit(size_t block) {
  const size_t units = (block + kAckUnit - 1) / kAckUnit;
  const size_t refused = units > 1 ? 1 : 0;
  const size_t from = acknowledged_ + refused * kAckUnit;
  // The last unit may be short, so the end is held to the file's size. With 128 bytes acknowledged
  // and a block of 150, bytes 192 to 256 go and the reply is "*X*"; with a block of 70, only the 6
  // bytes from 192 to 198 go.
  const size_t to = std::min(from + kAckUnit, file_.size());
  context_.transcript().note("terminal refuses bytes " + std::to_string(from) + " to " + std::to_string(to) +
                             " of the file and goes on without them");
  file_.erase(file_.begin() + static_cast<long>(from), file_.begin() + static_cast<long>(to));
  // Taken after the erase, so that the next block is measured from the shortened file.
  acknowledged_ = file_.size();
  bVect reply(units, '*');
  reply[refused] = 'X';
  context_.reply(reply, Channel::Block);
}

void Terminal::silence(uint64_t quietMs) {
  if (!receiving_) return;
  const Profile& profile = context_.profile();
  // One call may pass both limits. The last block is acknowledged first, so a refusal there still
  // counts when the file ends.
  if (quietMs >= profile.ackGapMs) acknowledgeBlock();
  if (quietMs >= profile.fileEndIdleMs) endFile();
}

void Terminal::endFile() {
  // Cleared first: bytes that arrive from here on are command text again.
  receiving_ = false;
  context_.transcript().note("file of " + std::to_string(file_.size()) + " bytes received" + (failed_ ? ", failed" : ""));
  const Again again = context_.faults().take(FaultKind::Again, Channel::Close);
  // Tested before the mode, as a web file ends the same way in both.
  if (kind_ == FileKind::WebFile) {
    storeWebFile(again);
  } else if (modeTwo()) {
    endTransferMode2(again);
  } else {
    endTransferMode3();
  }
}

void Terminal::typeEndAgain(const std::string& end, Again again) {
  if (!again) return;
  context_.transcript().note("fault: the file's end typed again " + std::to_string(*again) + " ms later, after what comes meanwhile");
  context_.typeAgain(bVect(end.begin(), end.end()), static_cast<uint32_t>(*again));
}

void Terminal::storeWebFile(Again again) {
  // Replaces a file of the same name; after a failure the old one stays. The closing text is the
  // same either way.
  if (!failed_) context_.storage().webArea[fileName_] = file_;
  context_.print(kClosed, FaultKind::NoClose);
  context_.print(">");
  typeEndAgain(kClosed + ">", again);
}

void Terminal::endTransferMode2(Again again) {
  context_.print(kClosed, FaultKind::NoClose);
  const Profile& profile = context_.profile();
  // A failed file keeps the profile's failure letter, and the fault for the status letter is not
  // asked.
  char letter = failed_ ? profile.failureLetter
                        : static_cast<char>(context_.faults().take(FaultKind::StatusLetter, Channel::Terminal).value_or(profile.statusLetter));
  bool program = kind_ == FileKind::Program;
  // The timer needs its own copy, since another command may clear or refill file_ before it fires.
  bVect image = file_;
  context_.after(context_.profile().programMs, [this, letter, program, image, again] {
    typeStatus(letter, again);
    // The host gets its letter before a restart begins. Only 'P' stores the image, and only a
    // program restarts the controller.
    if (letter != 'P') return;
    if (!program) {
      context_.storage().pages = image;
      return;
    }
    context_.storage().program = image;
    // Follows the store, because the report takes its size and CRC from the stored program.
    context_.storage().report = updateReport(true);
    context_.restart(context_.profile().restartMs, nullptr);
  });
}

// The status line, after a line of the terminal's own when a say= switch on the status letters
// fires: a controller busy with something else may report it there.
void Terminal::typeStatus(char letter, Again again) {
  if (auto line = context_.faults().takeText(FaultKind::Say, Channel::Status)) {
    context_.transcript().note("fault: line \"" + *line + "\" typed before the status letter");
    context_.print(*line + "\r\n");
  }
  const std::string status = std::string(1, letter) + kPrompt;
  context_.print(status);
  // The repeated end includes the closing line, not just the letter and prompt.
  typeEndAgain(kClosed + status, again);
}

void Terminal::endTransferMode3() {
  // The fault lowers only the printed number: 1000 bytes read as 999. An empty file stays at 0,
  // where subtracting would wrap around.
  size_t counted = file_.size() - (context_.faults().take(FaultKind::WrongLen, Channel::Terminal) && !file_.empty() ? 1 : 0);
  context_.print("len=" + std::to_string(counted) + "\r\n", FaultKind::NoLen);
  const Profile& profile = context_.profile();
  uint8_t code = failed_ ? profile.failureCode
                         : static_cast<uint8_t>(context_.faults().take(FaultKind::ResultCode, Channel::Terminal).value_or(profile.resultCode));
  // Any other code leaves the stored program alone, yet the restart and the log follow regardless.
  if (code == 0) context_.storage().program = file_;
  context_.restart(context_.profile().restartMs, [this, code] { followUpdateLog(code); });
}

// The restarted controller checks and programs the image it received and logs as it goes.
void Terminal::followUpdateLog(uint8_t code) {
  const Profile& profile = context_.profile();
  context_.storage().report = updateReport(code == 0);
  // The delays all count from this call. With a log delay of 100 ms and 500 ms for programming,
  // the lines come at 100, 600 and 1100 ms.
  context_.after(profile.logDelayMs, [this] { context_.print("Program START\r\n", FaultKind::NoStart); });
  context_.after(profile.logDelayMs + profile.programMs, [this] { context_.print("Extracting img.shr\r\n"); });
  context_.after(profile.logDelayMs + 2 * profile.programMs, [this, code] {
    if (auto line = context_.faults().takeText(FaultKind::EndLine, Channel::Terminal)) {
      context_.transcript().note("fault: the log's end line reads \"" + *line + "\"");
      // The replacement line stands for the result code too.
      return context_.print(*line + kPrompt);
    }
    // Typed in pieces so that a fault can leave out the end text or the code alone.
    context_.print("Program END", FaultKind::NoEnd);
    context_.print(" (" + std::to_string(code) + ")", FaultKind::NoCode);
    context_.print(kPrompt);
  });
}

std::string Terminal::updateReport(bool updated) const {
  const Profile& profile = context_.profile();
  if (!profile.report.empty()) return profile.report;
  // The fault is asked only when an update would otherwise be reported. After a failed one, size
  // and CRC describe the program that was kept.
  bool noUpdate = !updated || context_.faults().take(FaultKind::NoUpdate, Channel::Terminal).has_value();
  const bVect& program = context_.storage().program;
  uint32_t crc = crc32(program.data(), static_cast<uint32_t>(program.size()), 0xFFFFFFFF);
  return "Kelm controller report\r\nModel: " + profile.id.model + "\r\nProgram: " + std::to_string(program.size()) +
         " bytes, CRC32 " + hex8(crc) + "\r\nResult: " + (noUpdate ? "NO UPDATE" : "UPDATE OK") + "\r\n";
}

// The report and its prompt, each line after a pause when the report is typed slowly.
void Terminal::typeReport() {
  const std::string text = context_.storage().report + kPrompt;
  if (!context_.faults().take(FaultKind::ReportSlow, Channel::Terminal)) return context_.print(text);
  uint32_t atMs = 0;
  for (size_t start = 0; start < text.size(); atMs += kSlowReportPauseMs) {
    // The last piece, ">", has no line feed, so find() gives npos. It is capped before the + 1,
    // which would otherwise wrap to 0. The report "A" is typed as "A\r\n" at 0 ms and ">" at 2500
    // ms.
    const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    context_.after(atMs, [this, line = text.substr(start, end - start)] { context_.print(line); });
    start = end;
  }
}

// Types the CRC the image carries without computing one; with no image it is 00000000.
void Terminal::pagesCrc() { context_.print(hex8(pagesTrailer(context_.storage().pages)) + kPrompt); }

void Terminal::format() {
  context_.after(context_.profile().formatMs, [this] {
    // Happens when the time is up, so web files can still be read until then.
    context_.storage().webArea.clear();
    context_.print("format ok", FaultKind::NoFormatOk);
    context_.print(kPrompt);
  });
}

void Terminal::type(const std::string& path) {
  Storage& storage = context_.storage();
  if (lower(path) == kReportName) return typeReport();
  if (startsWith(path, "2:\\")) {
    auto file = storage.webArea.find(path.substr(3));
    if (file != storage.webArea.end()) return context_.print(asText(file->second) + kPrompt);
  }
  context_.print("File not found" + kPrompt);
}

// "getApplication T,N": T 1 the program, 2 the pages; N 0 asks the size and rewinds, any other N
// the next N bytes. Each answer ends with CR LF and the prompt.
void Terminal::getApplication(const std::string& arguments) {
  unsigned kind = 0;
  unsigned long count = 0;
  // Catches anything after the second number: "1,100x" converts three values and is refused.
  char tail = 0;
  if (std::sscanf(arguments.c_str(), "%u,%lu%c", &kind, &count, &tail) != 2 || kind < 1 || kind > 2) {
    context_.print("Unknown command" + kPrompt);
    return;
  }
  const bVect& image = kind == 1 ? context_.storage().program : context_.storage().pages;
  // Program and pages have separate cursors, so reading one does not move the other.
  size_t& cursor = uploadCursor_[kind - 1];
  if (count == 0) {
    cursor = 0;
    bool zero = context_.faults().take(FaultKind::SizeZero, Channel::Terminal).has_value();
    context_.print(std::to_string(zero ? 0 : image.size()) + kPrompt, FaultKind::NoSize);
    return;
  }
  // The image may have been replaced by a shorter one since the last read; without this the
  // subtraction below would wrap around.
  cursor = std::min(cursor, image.size());
  // At 900 of 1000 bytes, a request for 256 gets 100; the next gets only the prompt.
  size_t length = std::min<size_t>(count, image.size() - cursor);
  bVect chunk(image.begin() + static_cast<long>(cursor), image.begin() + static_cast<long>(cursor + length));
  cursor += length;
  context_.reply(chunk << bVect(kPrompt.begin(), kPrompt.end()), Channel::Terminal);
}

}  // namespace ctrlsim
