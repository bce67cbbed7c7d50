#pragma once
// The terminal's word: what waits on the line before the job wakes the terminal (a break, a CR) or
// sends it a command. The job speaks only after it has read all of it. A text that opens a file
// there (an invitation, the echo of "snd 2:NAME") is the late answer to the job's last command:
// the terminal holds a file open, and a break or a command would be bytes of it. A closing line or
// a status letter after that text is the file's end.
#include <vector>

#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

// A text with which the terminal opens a file, and the sentence said of that file while it may be
// cut.
struct FileOpener {
  Str text;
  Str heldIncomplete;
};

// The opener (its index) of the file that the terminal holds open in what it said, or -1: a file
// is open when an opener comes after everything that ended a file.
int openFileIn(const Str& said, const std::vector<FileOpener>& openers);

// Reads what waits on the line, to its line's end, and drops it. True when the job may speak;
// false when a file is open, whose sentence the job then holds: nothing more may go to the terminal.
bool lineLetsSpeak(DwlJet& job, const std::vector<FileOpener>& openers, const Str& heardBefore = Str());

}  // namespace Varnu::CTRLJET
