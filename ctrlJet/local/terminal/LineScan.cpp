/*
 * Keeps a cursor, next_, over the reader's words: find moves it past lines that do not fit and
 * leaves it on the one that does. Both searches go through find with lower-case text, and heldLine
 * reads at the cursor, so it has meaning only after holding found a mark.
 */
#include "ctrlJet/local/terminal/LineScan.h"

namespace Varnu::CTRLJET {
namespace {

int firstHeld(const Str& lowerLine, const std::vector<Str>& lowerMarks) {
  for (size_t i = 0; i < lowerMarks.size(); ++i)
    if (lowerLine.find(lowerMarks[i]) != Str::npos) return static_cast<int>(i);
  return -1;
}

}  // namespace

// A line half typed now will become the next word, so it is skipped: with 3 words and such a line,
// next_ starts at 4.
LineScan::LineScan(const TerminalReader& reader)
    : reader_(reader), next_(reader.words().size() + (reader.atWordEnd() ? 0 : 1)) {}

bool LineScan::find(const std::function<bool(const Str& lowerLine)>& fits, bool underWay) {
  const std::vector<TerminalWord>& words = reader_.words();
  for (; next_ < words.size(); ++next_)
    if (words[next_].kind == WordKind::Line && fits(words[next_].text.toLower())) return true;
  const Str& line = reader_.lineUnderWay();
  // While next_ exceeds the word count, the line under way is still the one the constructor
  // skipped.
  if (!underWay || next_ > words.size() || (lookedWords_ == words.size() && lookedLength_ == line.size())) return false;
  lookedWords_ = words.size();
  lookedLength_ = line.size();
  return fits(line.toLower());
}

bool LineScan::cameEqualTo(const Str& text) {
  const Str wanted = text.toLower();
  return find([&wanted](const Str& line) { return line.trimRight() == wanted; }, false);
}

int LineScan::holding(const std::vector<Str>& marks) {
  std::vector<Str> lowerMarks;
  for (const Str& mark : marks) lowerMarks.push_back(mark.toLower());
  int held = -1;
  find([&](const Str& line) { return (held = firstHeld(line, lowerMarks)) >= 0; }, true);
  return held;
}

const Str& LineScan::heldLine() const {
  return heldLineWhole() ? reader_.words()[next_].text : reader_.lineUnderWay();
}

}  // namespace Varnu::CTRLJET
