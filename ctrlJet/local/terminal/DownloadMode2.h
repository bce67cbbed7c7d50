#pragma once
// Download mode 2: the firmware's text terminal takes the display pages and the program, each in
// blocks that it acknowledges, and answers with a status letter; the pages are left out when the
// controller already holds pages with the same CRC.
#include "ctrlJet/local/DownloadModes.h"

namespace Varnu::CTRLJET {

// One attempt for the pages (pages true) or the program; on failure the phase and result it
// published are copied into the two texts. True when the controller answered "P". Where the
// terminal may keep the file cut, job.heldIncomplete() says so; where it may have stored a program,
// a failed attempt that leaves another waits for the controller's restart and opens its port again.
bool dwlProgMode2(DwlJet& job, bool pages, Str& phaseText, Str& resultText);

const DownloadModeSteps& downloadMode2Steps();

}  // namespace Varnu::CTRLJET
