#include "ctrlJet/local/terminal/TerminalReader.h"

#include <algorithm>

#include "ctrlJet/local/terminal/BlockReply.h"

namespace Varnu::CTRLJET {
namespace {

const Str ClosingText = u"file transfer closed";
const Str BannerText = u"kelm terminal";
constexpr char16_t Taken = UnitTaken;
constexpr char16_t Refused = UnitRefused;

char16_t lowerAscii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; }

bool isLetter(char16_t unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }

// A copy of acknowledgement bytes that came before a file opened is no word of its own: the line
// it stands before is still the line it is.
Str withoutLeadingAcknowledgements(const Str& lowerLine) {
  const size_t at = lowerLine.find_first_not_of(u"*x");
  return at == Str::npos ? Str() : Str(lowerLine.substr(at));
}

bool endsWith(const Str& line, const Str& tail) {
  return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

Str lowered(Str text) {
  for (char16_t& unit : text) unit = lowerAscii(unit);
  return text;
}

Str lowerLine(const Str& text) { return lowered(text.trimRight()); }

}  // namespace

TerminalReader::TerminalReader(TerminalRequest request)
    : request_(std::move(request)),
      echo_(lowerLine(request_.command)),
      invitation_(lowerLine(request_.invitation)),
      earlierAnswer_(lowerLine(request_.earlierAnswer)) {}

void TerminalReader::take(const bVect& bytes) {
  for (uint8_t byte : bytes) take(byte);
}

void TerminalReader::take(uint8_t byte) {
  ++work_;
  const auto unit = static_cast<char16_t>(byte);
  if (heldLetter_) {
    heldLetter_ = false;
    if (unit == u'>') {
      emit({WordKind::StatusLine, Str(letter_, 1)});
      return prompt();
    }
    emit({WordKind::Line, Str(letter_, 1)});
  }
  if (unit == u'\n') return endLine();
  if (unit == u'\r') return;
  if (line_.empty() && unit == u'>') return prompt();
  if (opened_ && (unit == Taken || unit == Refused)) return acknowledgement(byte);
  if (line_.size() < LongestKeptLine) line_.push_back(unit);
}

void TerminalReader::endLine() {
  Str typed;
  typed.swap(line_);
  work_ += typed.size();
  if (typed.size() == 1 && isLetter(typed[0])) {
    heldLetter_ = true;
    letter_ = typed[0];
    return;
  }
  emit({kindOf(typed), typed});
}

void TerminalReader::cutLine() {
  Str typed;
  typed.swap(line_);
  emit({kindOf(typed), typed});
}

WordKind TerminalReader::kindOf(const Str& typed) const {
  const Str lowerTyped = lowered(typed);
  const Str line = withoutLeadingAcknowledgements(lowerTyped);
  if (!echo_.empty() && line == echo_) return WordKind::Echo;
  if (!invitation_.empty() && endsWith(line, invitation_)) return WordKind::Invitation;
  if (line == ClosingText) return WordKind::ClosingLine;
  if (lowerTyped.find(BannerText) != Str::npos) return WordKind::Banner;
  return WordKind::Line;
}

void TerminalReader::prompt() { emit({WordKind::Prompt, Str(u">")}); }

// While the file is open the terminal types nothing but acknowledgements and its own lines: one
// that comes inside a line ends what stood of it there, a line cut on its way.
void TerminalReader::acknowledgement(uint8_t byte) {
  if (!line_.empty()) cutLine();
  const bool taken = byte == Taken;
  if (words_.empty() || words_.back().kind != WordKind::Acknowledgements) words_.emplace_back().kind = WordKind::Acknowledgements;
  heardKinds_ |= kindBit(WordKind::Acknowledgements);
  TerminalWord& run = words_.back();
  // The counts measure a run; its text keeps what a line keeps, so a flood costs no memory.
  if (run.text.size() < LongestKeptLine) run.text.push_back(static_cast<char16_t>(byte));
  (taken ? run.taken : run.refused) += 1;
  const size_t answered = takenUnits_ + refusedUnits_;
  if (answered >= askedUnits_ || fileEnded()) return suspect(u"Acknowledgement bytes that no block's reply explains: the file is in doubt");
  (taken ? takenUnits_ : refusedUnits_) += 1;
}

void TerminalReader::emit(TerminalWord word) {
  heardKinds_ |= kindBit(word.kind);
  check(word);
  words_.push_back(std::move(word));
}

void TerminalReader::suspect(const char16_t* why) {
  if (doubt_ == nullptr) doubt_ = why;
}

void TerminalReader::check(const TerminalWord& word) {
  noteAnswer(word);
  const bool fileEnd = word.kind == WordKind::ClosingLine || word.kind == WordKind::StatusLine;
  if (fileEnd && !opened_) {
    ++earlierEnds_;
    return;
  }
  switch (word.kind) {
    case WordKind::Echo:
      if (!echoHeard_ && request_.opensFile) opened_ = true;
      echoHeard_ = true;
      return;
    case WordKind::Invitation:
      invited_ = true;
      opened_ = true;
      return;
    case WordKind::ClosingLine:
      if (closings_ > 0 || status_ != 0) suspect(u"The terminal ended the file twice: the file is in doubt");
      ++closings_;
      return;
    case WordKind::StatusLine:
      if (status_ != 0) suspect(u"A second status line: the file is in doubt");
      else if (closings_ == 0) suspect(u"A status line without the closing line: the file is in doubt");
      if (status_ == 0) status_ = word.text[0];
      return;
    case WordKind::Prompt:
      promptAfterClosing_ = promptAfterClosing_ || closings_ > 0;
      return;
    case WordKind::Banner:
      if (brokenOff_) bannerAfterBreak_ = true;
      else if (opened_) suspect(u"The terminal's banner while the file was open: the file is in doubt");
      return;
    case WordKind::Acknowledgements:
    case WordKind::Line:
      return;
  }
}

// A command that opens no file is answered by the lines between its echo and the prompt that
// stands after them. The terminal types a late copy of an earlier answer whole, its prompt right
// after its line: a line that could be one waits for the next word to tell. A line typed on after
// prompts began with their '>'.
void TerminalReader::noteAnswer(const TerminalWord& word) {
  if (!echoHeard_) return;
  if (copyHeld_) {
    copyHeld_ = false;
    if (word.kind == WordKind::Prompt) {
      blanksHeld_ = 0;
      return;
    }
    answerLine(heldCopy_);
  }
  if (word.kind == WordKind::Prompt) {
    answer_.insert(answer_.end(), blanksHeld_, Str());
    blanksHeld_ = 0;
    answered_ = true;
    ++anglesHeld_;
    return;
  }
  const Str line = withAngles(word.text);
  anglesHeld_ = 0;
  if (earlierAnswer(word)) {
    copyHeld_ = true;
    heldCopy_ = line;
  } else if (word.kind == WordKind::Line || word.kind == WordKind::StatusLine) {
    answerLine(line);
  }
}

// The line as typed after the prompts right before it, kept to LongestKeptLine characters.
Str TerminalReader::withAngles(const Str& text) {
  if (text.empty() || anglesHeld_ == 0) return text;
  const size_t angles = std::min(anglesHeld_, LongestKeptLine);
  work_ += angles;
  Str line(u'>', static_cast<unsigned>(angles));
  line.append(text, 0, LongestKeptLine - angles);
  return line;
}

// A blank line goes with what follows it: the line before a copy (the banner's, the echo of the
// wake's empty line) goes with the copy. Any other line after the prompt shows that the prompt's
// '>' began a line of the answer.
void TerminalReader::answerLine(const Str& line) {
  if (line.empty()) {
    ++blanksHeld_;
    return;
  }
  answered_ = false;
  answer_.insert(answer_.end(), blanksHeld_, Str());
  blanksHeld_ = 0;
  answer_.push_back(line);
}

bool TerminalReader::earlierAnswer(const TerminalWord& word) const {
  if (word.kind == WordKind::Banner) return true;
  return word.kind == WordKind::Line && !earlierAnswer_.empty() && lowerLine(word.text) == earlierAnswer_;
}

void TerminalReader::blockSent(size_t length) {
  opened_ = true;
  if (takenUnits_ + refusedUnits_ < askedUnits_) suspect(u"A block went before the last one was answered");
  askedUnits_ = static_cast<size_t>(replyUnits(length));
  takenUnits_ = refusedUnits_ = 0;
}

BlockVerdict TerminalReader::blockVerdict() const {
  if (refusedUnits_ > 0) return BlockVerdict::Refused;
  if (askedUnits_ > 0 && takenUnits_ == askedUnits_) return BlockVerdict::Taken;
  return BlockVerdict::NotYet;
}

void TerminalReader::brokeOff() {
  brokenOff_ = true;
  suspect(u"A break went into the open file: the file is in doubt");
}

}  // namespace Varnu::CTRLJET
