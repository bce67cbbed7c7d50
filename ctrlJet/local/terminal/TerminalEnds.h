#pragma once
// What the terminal modes share: their line rate, their attempts, and what they publish when an
// attempt or a whole transfer failed without raising.
#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

constexpr int32_t TerminalRate = 921600;
constexpr int32_t MaxAttempt = 3;

// The number of the attempt under way, past MaxAttempt once the attempts are over.
int32_t retryCount(DwlJet& job);

// The failure texts of a transfer; the texts its last attempt saved replace them where it left any.
void transferFailureTexts(DwlStatus& s, const JobRun& run, const Str& tail);

// An attempt's failure: its phase and result published and copied for the caller, and the
// attempt counter advanced, or set past the last attempt when the failure is final.
void publishFailedAttempt(DwlJet& job, const Str& phase, const Str& result, bool final, Str& phaseText,
                          Str& resultText);

}  // namespace Varnu::CTRLJET
