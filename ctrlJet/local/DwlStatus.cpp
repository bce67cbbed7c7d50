/*
 * Keeps one status record behind one mutex: changes are made in place under the lock, and readers
 * get a whole copy, so no reader sees half a change.
 */
#include "ctrlJet/local/DwlStatus.h"

namespace Varnu::CTRLJET {
namespace {

const Str NoUpdateMark(u"NO UPDATE");

}  // namespace

DwlStatus DwlStatusBlock::snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return status_;
}

// The lock is held while change runs and is not recursive: a callback that calls this block again
// would deadlock.
void DwlStatusBlock::update(const std::function<void(DwlStatus&)>& change) {
  std::lock_guard<std::mutex> guard(lock_);
  change(status_);
}

void DwlStatusBlock::setPhase(const Str& text) {
  update([&](DwlStatus& s) { s.dwlPhaseText = text; });
}

void DwlStatusBlock::setProgress(int32_t perMille) {
  update([&](DwlStatus& s) { s.dwlProgress = perMille; });
}

void DwlStatusBlock::setAddressAndProgress(uint32_t address, int32_t perMille) {
  update([&](DwlStatus& s) {
    s.dwlAddress = address;
    s.dwlProgress = perMille;
  });
}

void DwlStatusBlock::end(int32_t state, DwlOutcome outcome, const DwlEndTexts& texts) {
  std::lock_guard<std::mutex> guard(lock_);
  if (texts) texts(status_);
  // Looked for after the texts ran, so a mark they clear no longer turns Success into NoUpdate.
  if (outcome == DwlOutcome::Success && status_.dwlInfoText.find(NoUpdateMark) != Str::npos) outcome = DwlOutcome::NoUpdate;
  status_.outcome = outcome;
  status_.dwlJobState = state;
}

void DwlStatusBlock::resetForJob() {
  std::lock_guard<std::mutex> guard(lock_);
  status_ = DwlStatus();
  status_.dwlHwContinue = true;
}

// Texts, progress and outcome of the last job stay readable.
void DwlStatusBlock::resetState() {
  std::lock_guard<std::mutex> guard(lock_);
  status_.dwlJobState = JobIdle;
}

void DwlStatusBlock::answerQuestion(bool continueJob, const Str& resultText) {
  std::lock_guard<std::mutex> guard(lock_);
  status_.dwlResultText = resultText;
  status_.dwlHwContinue = continueJob;
  // Zero lets the poll in identifyAndCheck go on.
  status_.dwlHwQuestion = 0;
}

DwlStatusBlock& dwlStatus() {
  static DwlStatusBlock block;
  return block;
}

}  // namespace Varnu::CTRLJET
