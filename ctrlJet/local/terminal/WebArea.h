#pragma once
// The controller's web area, written through its firmware terminal at 921600 baud: a format, a
// format followed by every file of a web-site folder, or one single file.
#include <optional>

#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

// The web area is served by the mode-2 terminal of a controller with Ethernet.
bool hasWebArea(int32_t downloadMode, bool ethernet);

// True when the terminal confirmed the format.
bool formatWebArea(DwlJet& job);
// Sends one file of the site; raises Abort when a terminate request stops the blocks. A file
// given up is broken off at once, and the terminal's closing line or banner comes before the
// caller's next command; where neither comes, the attempt is made the last. From the file's command
// until the terminal's closing line after exactly the file went, job.heldIncomplete() names it,
// after the sentence that stood before it (heldBefore), which stands again once the file is proven.
bool dwlWebFile(DwlJet& job, const WebFile& file, const Str& heldBefore = Str());
// The job's web files as read at its start: formatted area, then each file with three attempts
// ("load_file.html" only when the job parameter UseRemoteDwlFiles is set). Nothing is opened or
// listed here: a file changed or gone since the start goes as it was read.
bool dwlWebSite(DwlJet& job);
// The job's one web file, with three attempts, without a format.
bool dwlSingleWebFile(DwlJet& job);

enum class WebNameFault { notStorable, tooLong };
// Whether the web area can store a file under the name: printable ASCII without the characters a
// file name of the maker's Windows tools never holds (\ / : * ? " < > |), no blank at either end,
// at most 24 characters. The terminal reads the name on its command line as it comes: a control
// character in it would end the command and start another.
std::optional<WebNameFault> webNameFault(const Str& name);

// The name as the terminal takes it, one byte a character; webNameFault admits ASCII only.
bVect webFileNameBytes(const Str& name);

// Operation 3 of the thread body: in download mode 2 the web area's operation with its end
// texts; run.transferFlag tells whether it succeeded.
void runWebArea(DwlJet& job, JobRun& run);

}  // namespace Varnu::CTRLJET
