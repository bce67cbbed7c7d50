#pragma once
// The one reader of what the controller's terminal types. Every byte is read once and becomes what
// it is, by one rule each:
//
//   word               what the terminal typed
//   -----------------  ------------------------------------------------------------------------
//   Echo               a line of its own equal to the command as sent (any letter case)
//   Invitation         a line that ends with the request's invitation (an echo cut on its way
//                      may stand before it)
//   Acknowledgements   a run of '*' (unit taken) and 'X' (unit refused) once a file may be open,
//                      which ends a line cut before it; before that they are letters of a line
//                      ("*** banner")
//   ClosingLine        "file transfer closed" on a line of its own
//   StatusLine         one letter alone on its line, then the prompt
//   Prompt             '>' at a line's start
//   Banner             a line holding "Kelm terminal" (the terminal's answer to a break)
//   Line               any other complete line (a controller's own message, a blank line)
//
// Nothing is taken by its place or by a count of characters. The reader then checks the words
// against the request it was made for: the command that opens a file (its echo, and where the
// terminal answers with one, its invitation), the blocks sent into that file, and the end the
// road awaits; for a command that opens no file, the lines between its echo and the prompt the
// terminal leaves standing after them. There a banner, or the line that answered the job's word
// before the command, with the prompt right after it (and the blank lines just before it) is that
// earlier answer typed late, none of the command's; a prompt that more of a line follows began a
// line of the answer ("> image checked").
// A file is open from the echo of its command (else its invitation, else the first
// block sent): what came before answers an earlier command and never counts against it. While the
// file may be open, what the request does not explain puts the file in doubt: acknowledgement bytes
// no block asked for, a second closing line, a status line without a closing line before it.
// Time and memory are linear in what came.
#include <cstdint>
#include <vector>

#include "framework/Str.h"
#include "framework/bVect.h"

namespace Varnu::CTRLJET {

enum class WordKind { Echo, Invitation, Acknowledgements, ClosingLine, StatusLine, Prompt, Banner, Line };

struct TerminalWord {
  WordKind kind = WordKind::Line;
  // The line without its end (at most LongestKeptLine characters); a status line's letter; an
  // acknowledgement run's first LongestKeptLine bytes.
  Str text;
  // Acknowledgements: the units taken and refused, however long the run.
  size_t taken = 0;
  size_t refused = 0;
};

// What the job asked of the terminal: the command as sent, without its CR LF (empty when the job
// only listens), and the line with which the terminal opens the file the command names (empty
// where the echo opens it, or for a command that opens none).
struct TerminalRequest {
  Str command;
  Str invitation;
  bool opensFile = false;
  // The line with which the terminal answered the job's word before this command (the wake's
  // "Unknown command"), where one did: a copy of it may come late.
  Str earlierAnswer = Str();
};

enum class BlockVerdict { Taken, Refused, NotYet };

class TerminalReader {
 public:
  static constexpr size_t LongestKeptLine = 256;

  explicit TerminalReader(TerminalRequest request = {});

  void take(uint8_t byte);
  void take(const bVect& bytes);

  // ---- What came, in order ----
  const std::vector<TerminalWord>& words() const { return words_; }
  // Nothing of a line waits for its end: the last byte ended a word.
  bool atWordEnd() const { return line_.empty() && !heldLetter_; }
  // The line under way as far as it came (at most LongestKeptLine characters): a log that stops
  // mid-line has said what it holds.
  const Str& lineUnderWay() const { return line_; }
  // Work done, in characters looked at: linear in the bytes taken.
  size_t work() const { return work_; }

  // ---- Checked against the request ----
  bool echoHeard() const { return echoHeard_; }
  bool invited() const { return invited_; }
  bool fileOpen() const { return opened_; }
  // The file's ends heard before the file opened: answers to earlier commands, read out.
  size_t earlierEnds() const { return earlierEnds_; }
  bool closingLine() const { return closings_ > 0; }
  // The letter of the status line after the file opened, 0 for none.
  char16_t statusLetter() const { return status_; }
  // The prompt came after the file's closing line.
  bool promptAfterClosing() const { return promptAfterClosing_; }
  // The terminal's banner after the job broke the file off.
  bool bannerAfterBreak() const { return bannerAfterBreak_; }
  // The terminal ended the file: its closing line, its status line alone, or its banner after a
  // break.
  bool fileEnded() const { return closingLine() || status_ != 0 || bannerAfterBreak_; }
  // A word the request does not explain came while the file may be open.
  bool inDoubt() const { return doubt_ != nullptr; }
  // Why, for the program log.
  const char16_t* doubt() const { return doubt_; }

  // ---- A command that opens no file ----
  // A prompt came after the command's echo and stands: the terminal's answer is whole, as far as
  // the bytes so far show.
  bool answered() const { return answered_ && !copyHeld_; }
  // The lines between the echo and that prompt.
  const std::vector<Str>& answer() const { return answer_; }
  // A word of this kind came.
  bool heard(WordKind kind) const { return (heardKinds_ & kindBit(kind)) != 0; }

  // ---- The job's side of the file ----
  // A block of this length went into the file: its reply is one acknowledgement byte a unit.
  void blockSent(size_t length);
  // How the terminal answered the last block: every unit taken and nothing else, one refused, or
  // not (yet) every unit answered.
  BlockVerdict blockVerdict() const;
  // The last block went into the file whole: its reply took every unit first.
  bool blockInFile() const { return askedUnits_ > 0 && takenUnits_ == askedUnits_ && refusedUnits_ == 0; }
  // A break went while the file may be open: a byte of it for all the job knows, or its end, which
  // the banner then shows.
  void brokeOff();

 private:
  void endLine();
  void cutLine();
  void prompt();
  void emit(TerminalWord word);
  void acknowledgement(uint8_t byte);
  void check(const TerminalWord& word);
  void noteAnswer(const TerminalWord& word);
  void answerLine(const Str& line);
  bool earlierAnswer(const TerminalWord& word) const;
  Str withAngles(const Str& text);
  static unsigned kindBit(WordKind kind) { return 1u << static_cast<unsigned>(kind); }
  void suspect(const char16_t* why);
  WordKind kindOf(const Str& typed) const;

  TerminalRequest request_;
  Str echo_;
  Str invitation_;
  Str earlierAnswer_;
  std::vector<TerminalWord> words_;
  unsigned heardKinds_ = 0;
  // The line under way as typed, up to LongestKeptLine characters.
  Str line_;
  // A one-letter line that is a status line if the prompt follows at once.
  bool heldLetter_ = false;
  char16_t letter_ = 0;
  size_t work_ = 0;

  bool echoHeard_ = false;
  bool invited_ = false;
  bool opened_ = false;
  bool brokenOff_ = false;
  size_t earlierEnds_ = 0;
  size_t closings_ = 0;
  char16_t status_ = 0;
  bool promptAfterClosing_ = false;
  bool bannerAfterBreak_ = false;
  const char16_t* doubt_ = nullptr;
  bool answered_ = false;
  std::vector<Str> answer_;
  // Blank lines after the last line of the answer, which go with what follows them.
  size_t blanksHeld_ = 0;
  // Prompts right before the line under way, which began with their '>' if it goes on.
  size_t anglesHeld_ = 0;
  // A line that answers an earlier word, held until the next word shows whether its prompt follows.
  bool copyHeld_ = false;
  Str heldCopy_;
  size_t askedUnits_ = 0;
  size_t takenUnits_ = 0;
  size_t refusedUnits_ = 0;
};

}  // namespace Varnu::CTRLJET
