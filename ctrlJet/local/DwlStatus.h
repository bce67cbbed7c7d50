#pragma once
// The local job status block: all the window knows of a local job. The job thread writes it and
// the window's timer reads it, each through the block's lock; the window reads whole snapshots,
// so it never sees a text half replaced, and a job's end arrives in one update with its state.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "framework/Str.h"

namespace Varnu::CTRLJET {

// How an unattended run files the job's result.
enum class DwlOutcome { None, Success, Failure, NoUpdate };

enum DwlJobState : int32_t { JobIdle = 0, JobRunning = 1, JobDone = 2, JobError = 3, JobAborted = 4 };

struct DwlStatus {
  int32_t dwlJobState = JobIdle;
  Str dwlPhaseText;
  Str dwlResultText;
  Str dwlHintText;
  Str dwlInfoText;
  Str dwlModelName;
  Str dwlFamilyName;
  Str dwlQuestionText;
  int32_t dwlRetryCount = 1;
  int32_t dwlProgress = 0;
  uint32_t dwlAddress = 0;
  int32_t dwlHwCode = 0;
  bool dwlNoFinalMessage = false;
  bool dwlHwChecked = false;
  int32_t dwlHwQuestion = 0;
  bool dwlHwContinue = false;
  DwlOutcome outcome = DwlOutcome::None;
  // Which file the controller may hold cut short right now (the job's heldIncomplete); empty
  // when none may be.
  Str dwlHeldIncomplete;
  // The running time a finished job's result text gives, published with its end, so that the
  // window shows the same figure and not one of its own clock.
  std::optional<uint64_t> dwlElapsedMs;
};

// The texts and values an end state comes with; the state and the outcome follow them.
using DwlEndTexts = std::function<void(DwlStatus&)>;

class DwlStatusBlock {
 public:
  DwlStatus snapshot() const;
  // One locked change of any fields but the state.
  void update(const std::function<void(DwlStatus&)>& change);
  void setPhase(const Str& text);
  void setProgress(int32_t perMille);
  // Where a transfer has got to: the address last written and the progress.
  void setAddressAndProgress(uint32_t address, int32_t perMille);
  // The end of a job: its texts, then its outcome, then its state, in one update. A done state
  // whose information text carries the controller's "NO UPDATE" is filed as such.
  void end(int32_t state, DwlOutcome outcome, const DwlEndTexts& texts);
  // What an accepted job starts from.
  void resetForJob();

  // The window's write-backs.
  void resetState();
  void answerQuestion(bool continueJob, const Str& resultText);

 private:
  mutable std::mutex lock_;
  DwlStatus status_;
};

// The process's one local status block.
DwlStatusBlock& dwlStatus();

}  // namespace Varnu::CTRLJET
