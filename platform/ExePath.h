#pragma once
#include <string>

namespace platform {

// The running executable's full path as the filesystem spells it (bytes, normally UTF-8);
// empty if /proc is not mounted.
std::string executablePath();

// The kestra a user runs is a launcher (app/launcher) that executes the window program beside it,
// named as the launcher with this suffix, in the same process.
inline constexpr char kWindowProgramSuffix[] = "-window";

// The program's path as a user runs it: the launcher's, the window program's without its suffix.
// The files named after the program (its log, the remote job's log) take this name.
std::string programPath();

}  // namespace platform
