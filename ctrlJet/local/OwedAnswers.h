#pragma once
// The answers a controller may still owe. It answers every frame it takes once, in the order the
// frames came, and its answers carry no number; an exchange whose answer came late, did not come,
// or went to a frame sent more than once may leave one owed, to come at any time. Two kinds of
// answer are told apart: short ones (a byte, which any other short answer or the first byte of a
// reply can pass for) and checked replies (a block with its CRC, which a stray byte in front of it
// breaks). Kept in the order their frames went out, as runs of one kind.
#include <cstdint>
#include <optional>
#include <vector>

namespace Varnu::CTRLJET {

enum class AnswerKind : uint8_t { Short, Checked };

class OwedAnswers {
 public:
  void add(AnswerKind kind);
  void clear() { runs_.clear(); }
  bool none() const { return runs_.empty(); }
  bool mayOwe(AnswerKind kind) const;
  // A checked reply came whole and sound. It is an owed one or its frame's own, so every short
  // answer owed before the first owed checked reply has come. Where a checked reply was owed, the
  // one taken may be it, and the frame's own is owed in its turn.
  void checkedReplyTaken();
  // The kinds of the exchanges that show nothing is owed any more when each, sent once the one
  // before it is answered, takes an answer of its own kind as the very next thing on the line.
  // Answers owed come first, in order: the last exchange's answer can be an owed one only if the
  // owed answers, in their order, hold the first two kinds in this order (or the first kind, for a
  // proof of one exchange). A kind never owed first, then the first run's kind: runs of three
  // kinds and more leave no proof.
  std::optional<std::vector<AnswerKind>> proof() const;

 private:
  std::vector<AnswerKind> runs_;
};

}  // namespace Varnu::CTRLJET
