#pragma once
// Download mode 3: the program goes to the firmware's terminal as one image; the controller
// restarts, checks and programs itself from it, logs as it goes and ends with a result code.
#include "ctrlJet/local/DownloadModes.h"

namespace Varnu::CTRLJET {

// One attempt; on failure the phase and result it published are copied into the two texts.
bool dwlProgMode3(DwlJet& job, Str& phaseText, Str& resultText);

// Opens the job's port by its name, up to 25 tries 800 ms apart; an opening that raises counts
// as a failed try. With honourAbort the terminate request is looked at before every try.
// The number of failed tries.
int32_t reopenJobPort(DwlJet& job, bool honourAbort);

const DownloadModeSteps& downloadMode3Steps();

}  // namespace Varnu::CTRLJET
