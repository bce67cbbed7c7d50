#pragma once
// The controller's web area, written through its firmware terminal at 921600 baud: a format, a
// format followed by every file of a web-site folder, or one single file.
#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

// The web area is served by the mode-2 terminal of a controller with Ethernet.
bool hasWebArea(int32_t downloadMode, bool ethernet);

// True when the terminal confirmed the format.
bool formatWebArea(DwlJet& job);
// Sends job.programImage under the name; raises Abort when a terminate request stops the blocks.
bool dwlWebFile(DwlJet& job, const Str& name);
// The folder held by the program image: formatted area, then each file with three attempts.
bool dwlWebSite(DwlJet& job);
// The file whose path the program image holds, with three attempts, without a format.
bool dwlSingleWebFile(DwlJet& job);

// The name as the terminal takes it: the low 8 bits of each UTF-16 unit.
bVect webFileNameBytes(const Str& name);

// Operation 3 of the thread body: in download mode 2 the web area's operation with its end
// texts; run.transferFlag tells whether it succeeded.
void runWebArea(DwlJet& job, JobRun& run);

}  // namespace Varnu::CTRLJET
