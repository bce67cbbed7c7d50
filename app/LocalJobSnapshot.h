#pragma once
// What the window reads of a local job: a snapshot of its status block, taken under the block's
// lock, with the outcome the job publishes together with its end state. The field names are the
// status block's, so the job's own snapshot can stand in for this record.
#include <cstdint>

#include "framework/Str.h"

// How the job itself judged its end: a failure may end in the done state (a mode-2 transfer the
// controller refused), and pages already up to date end done with no "OK" in their text.
enum class LocalOutcome { None, Success, Failure, NoUpdate };

struct LocalJobSnapshot {
  int32_t dwlJobState = 0;  // 0 idle, 1 running, 2 done, 3 error, 4 aborted
  int32_t dwlProgress = 0;  // per mille as the job keeps it (shown clamped)
  int32_t dwlRetryCount = 1;
  Varnu::Str dwlPhaseText;
  Varnu::Str dwlResultText;
  Varnu::Str dwlHintText;
  Varnu::Str dwlInfoText;
  Varnu::Str dwlModelName;
  Varnu::Str dwlFamilyName;
  bool dwlHwChecked = false;
  LocalOutcome outcome = LocalOutcome::None;
};
