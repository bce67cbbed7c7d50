#pragma once
// Download mode 3: the program goes to the firmware's terminal as one image; the controller
// restarts, checks and programs itself from it, logs as it goes and ends with a result code.
#include "ctrlJet/local/DownloadModes.h"

namespace Varnu::CTRLJET {

// One attempt; on failure the phase and result it published are copied into the two texts.
bool dwlProgMode3(DwlJet& job, Str& phaseText, Str& resultText);

// Opens the controller's port after its restart: each try looks the port up as the job did at its
// start (openControllerPortAgain: by its USB identity, so a port back under another name is found),
// takes that name as the job's and opens it; an opening that raises counts as a failed try. Up to
// 25 tries 800 ms apart, and no longer than those 25 pauses in all, however long the look-ups take.
// With honourAbort the terminate request is looked at before every try. The number of failed
// tries, 25 when the time ran out.
int32_t reopenJobPort(DwlJet& job, bool honourAbort);

const DownloadModeSteps& downloadMode3Steps();

}  // namespace Varnu::CTRLJET
