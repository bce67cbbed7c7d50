#pragma once
#include <string>

namespace platform {

// The running executable's full path as the filesystem spells it (bytes, normally UTF-8). Without
// /proc (a chroot or a container), the name it was executed by, if that still leads to an
// executable file (resolved as invokedPath resolves it; a relative name from the working folder,
// which a program that has not yet changed it still shares with its exec); empty when neither
// tells.
std::string executablePath();

// Where the executable was started from when /proc cannot tell (a chroot or a container without
// it), found as the shell found it, so that nothing the working folder merely happens to hold is
// taken for it: argv0 as a path when it holds a '/', else the first executable file of that name
// in the folders of searchPath, in their order (an empty entry is the working folder, as for the
// shell). Absolute, without links; empty when nothing is found, or without argv0 or searchPath.
std::string invokedPath(const char* argv0, const char* searchPath);

// The kestra a user runs is a launcher (app/launcher) that executes the window program beside it,
// named as the launcher with this suffix, in the same process.
inline constexpr char kWindowProgramSuffix[] = "-window";

// The program's path as a user runs it: the launcher's, the window program's without its suffix.
// The files named after the program (its log, the remote job's log) take this name.
std::string programPath();

}  // namespace platform
