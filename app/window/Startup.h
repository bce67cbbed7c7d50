#pragma once
// The program's entry routine: translations, the main window, the command line and the loop.
#include "app/CommandLine.h"

namespace kestra::window {

class TfrmKestra;

// What the arguments make of a new window: an unattended run, whose one job starts once the
// loop runs, or the single argument's program file; then the window is shown unless the run
// keeps it hidden. A refused line of two arguments or more returns why, logged and in the
// status line, and so does any line that starts no job, or whose display switch shows a window
// ("-v", "-vm"), when the program went offscreen by itself (no display, or none that opens; no
// platform asked for, no show probe); a window nobody can see is then not shown.
Varnu::Str applyCommandLine(TfrmKestra& window, const Arguments& arguments);

// Returns the process exit code. An unattended run reports through its result file, dialog or
// window, so it ends with 0 except when a "-prod" run's result file does not hold its outcome (it
// could not be written, or the window closed before the job's end was filed): 1; a refused command line without
// a display ends with 2; "--help" and "-h" print the usage and end with 0.
int runKestra(int argc, char** argv);

}  // namespace kestra::window
