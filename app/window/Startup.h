#pragma once
// The program's entry routine: translations, the main window, the command line and the loop.
#include "app/CommandLine.h"

namespace kestra::window {

class TfrmKestra;

// What the arguments make of a new window: an unattended run, whose one job starts once the
// loop runs, or the single argument's program file; then the window is shown unless the run
// keeps it hidden.
void applyCommandLine(TfrmKestra& window, const Arguments& arguments);

// Returns the process exit code, which is always 0: an unattended run reports through its
// result file, dialog or window, never through the exit code.
int runKestra(int argc, char** argv);

}  // namespace kestra::window
