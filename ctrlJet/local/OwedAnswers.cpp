/*
 * Keeps owed answers as alternating runs of Short and Checked, and derives from them the exchanges
 * that can prove nothing is owed.
 */
#include "ctrlJet/local/OwedAnswers.h"

#include <algorithm>

namespace Varnu::CTRLJET {
namespace {

AnswerKind other(AnswerKind kind) { return kind == AnswerKind::Short ? AnswerKind::Checked : AnswerKind::Short; }

}  // namespace

void OwedAnswers::add(AnswerKind kind) {
  if (runs_.empty() || runs_.back() != kind) runs_.push_back(kind);
}

bool OwedAnswers::mayOwe(AnswerKind kind) const { return std::find(runs_.begin(), runs_.end(), kind) != runs_.end(); }

void OwedAnswers::checkedReplyTaken() {
  const bool checkedOwed = mayOwe(AnswerKind::Checked);
  // Neighbouring runs differ in kind, so dropping a leading Short run leaves a Checked one in
  // front, or nothing.
  if (!runs_.empty() && runs_.front() == AnswerKind::Short) runs_.erase(runs_.begin());
  if (checkedOwed) add(AnswerKind::Checked);
}

// Nothing owed: a short exchange, the cheaper, still shows that the last reply taken was whole.
std::optional<std::vector<AnswerKind>> OwedAnswers::proof() const {
  if (runs_.empty()) return std::vector<AnswerKind>{AnswerKind::Short};
  if (runs_.size() > 2) return std::nullopt;
  // Runs {Short, Checked} give the proof {Checked, Short}; {Short} alone gives {Checked}.
  std::vector<AnswerKind> kinds{other(runs_.front())};
  if (runs_.size() == 2) kinds.push_back(runs_.front());
  return kinds;
}

}  // namespace Varnu::CTRLJET
