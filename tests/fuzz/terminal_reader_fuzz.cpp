// The terminal's reader against arbitrary bytes: the first input byte picks what the job asked (a
// program, the pages, a web file, the report after a wake, or nothing, and the length of its
// blocks), a 0x00 byte in the rest sends a block, every other byte is what the terminal typed.
// Whatever comes, the reader ends, its work and what it keeps stay linear in the bytes (no byte
// kept twice among the words, nor among the answer's lines), each text within a line's bound, a
// block's units are never answered more than once, a file never reads as stored without its
// closing line, an answer is never whole without its echo nor holds more lines than the terminal
// typed, and its lines scanned as mode 3 scans them count only for what they hold.
#include <cstdint>
#include <cstdlib>

#include "ctrlJet/local/terminal/LineScan.h"
#include "ctrlJet/local/terminal/TerminalReader.h"

using Varnu::CTRLJET::BlockVerdict;
using Varnu::CTRLJET::LineScan;
using Varnu::CTRLJET::TerminalReader;
using Varnu::CTRLJET::TerminalRequest;
using Varnu::CTRLJET::WordKind;

namespace {

TerminalRequest requestOf(uint8_t pick) {
  switch (pick % 8) {
    case 0: return {u"program", u"send file to program user space", true};
    case 1: return {u"orma", u"send file to program orma pages", true};
    case 2: return {u"snd 2:XBOX.HTM", u"", true};
    case 4: return {u"type 1:\\info.txt", u"", false, u"Unknown command"};
    default: return {};
  }
}

void check(bool holds) {
  if (!holds) std::abort();
}

const Varnu::Str Mark = u"program end";
const Varnu::Str Answer = u"len=2048";

Varnu::Str lowered(Varnu::Str text) { return text.makeLower(); }

size_t charactersIn(const std::vector<Varnu::Str>& lines) {
  size_t characters = 0;
  for (const auto& line : lines) characters += line.size();
  return characters;
}

size_t charactersIn(const std::vector<Varnu::CTRLJET::TerminalWord>& words) {
  size_t characters = 0;
  for (const auto& word : words) characters += word.text.size();
  return characters;
}

bool wholeLineEqualTo(const TerminalReader& reader, const Varnu::Str& text) {
  for (const auto& word : reader.words())
    if (word.kind == WordKind::Line && lowered(word.text.trimRight()) == text) return true;
  return false;
}

// Scanned as mode 3 scans them after each byte: the line found holding the mark holds it, and an
// answer counts only once a whole line equal to it came (looked at until it first counts).
void checkScans(const TerminalReader& reader, LineScan& log, LineScan& answers, bool& answered) {
  if (log.holding({Mark}) >= 0) check(lowered(log.heldLine()).find(Mark) != Varnu::Str::npos);
  if (answered || !answers.cameEqualTo(Answer)) return;
  answered = true;
  check(wholeLineEqualTo(reader, Answer));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t blockLength = 1 + static_cast<size_t>(data[0] >> 2) * 37;
  TerminalReader reader(requestOf(data[0]));
  LineScan log(reader);
  LineScan answers(reader);
  bool answered = false;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) reader.blockSent(blockLength);
    else reader.take(data[i]);
    checkScans(reader, log, answers, answered);
  }
  check(reader.work() <= 2 * size);
  check(reader.words().size() <= size && charactersIn(reader.words()) <= size);
  check(charactersIn(reader.answer()) <= size);
  check(reader.lineUnderWay().size() <= TerminalReader::LongestKeptLine);
  for (const auto& word : reader.words()) check(word.text.size() <= TerminalReader::LongestKeptLine);
  if (reader.statusLetter() != 0 && !reader.inDoubt()) check(reader.closingLine());
  if (reader.blockVerdict() == BlockVerdict::Taken) check(reader.blockInFile() || reader.inDoubt());
  if (!reader.fileOpen()) check(!reader.closingLine() && reader.statusLetter() == 0);
  if (reader.answered()) check(reader.echoHeard());
  check(reader.answer().size() <= reader.words().size());
  for (const auto& line : reader.answer()) check(line.size() <= TerminalReader::LongestKeptLine);
  return 0;
}
