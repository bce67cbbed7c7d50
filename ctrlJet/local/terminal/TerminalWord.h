#pragma once
// The terminal's word: what waits on the line before the job wakes the terminal (a break, a CR) or
// sends it a command. The job speaks only after it has read all of it. The echo of a command that
// opens a file, or its invitation, there without the file's end after it is the late answer to the
// job's last command: the terminal holds a file open, and a break or a command would be bytes of it.
#include <vector>

#include "ctrlJet/local/DwlJet.h"
#include "ctrlJet/local/terminal/TerminalReader.h"

namespace Varnu::CTRLJET {

// A request with which the terminal opens a file, and the sentence said of that file while it may
// be cut.
struct FileOpener {
  TerminalRequest request;
  Str heldIncomplete;
};

// The opener (its index) of the file that the terminal holds open in what it typed, or -1.
int openFileIn(const bVect& typed, const std::vector<FileOpener>& openers);

// Reads what waits on the line, to its line's end, and drops it. True when the job may speak;
// false when a file is open, whose sentence the job then holds: nothing more may go to the terminal.
bool lineLetsSpeak(DwlJet& job, const std::vector<FileOpener>& openers, const Str& heardBefore = Str());
// The same where a wait of the job's own, with the opener's request, read what came before: its
// reader reads on to its word's end.
bool lineLetsSpeak(DwlJet& job, const FileOpener& opener, const TerminalReader& heard);

}  // namespace Varnu::CTRLJET
