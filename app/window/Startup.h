#pragma once
// The program's entry routine: translations, the main window, the command line and the loop.

namespace kestra::window {

// Returns the process exit code, which is always 0: an unattended run reports through its
// result file, dialog or window, never through the exit code.
int runKestra(int argc, char** argv);

}  // namespace kestra::window
