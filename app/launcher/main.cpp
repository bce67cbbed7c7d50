// The kestra a user runs. The dynamic loader maps the window's libraries for a good part of a
// second on a busy machine before the window program's first instruction, and a termination
// signal then would end the run with no result file. This launcher, linked without them, blocks
// SIGTERM, SIGINT and SIGHUP first and executes the window program beside it: a blocked signal
// stays pending across the exec until the program reads it (platform/TerminationSignals.h). An
// exec, not a fork: the process, its id, its arguments (the name it was run by too) and its exit
// status are the program's.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ExePath.h"
#include "platform/TerminationSignals.h"

// A shell's codes for a command that could not be run: not there, or not executable.
constexpr int kProgramMissingExitCode = 127;
constexpr int kProgramNotRunExitCode = 126;

int main(int, char** argv) {
  platform::blockTerminationSignalsAtStart();
  const std::string program = platform::executablePath() + platform::kWindowProgramSuffix;
  execv(program.c_str(), argv);
  const int error = errno;
  std::fprintf(stderr, "kestra: cannot run %s: %s\n", program.c_str(), std::strerror(error));
  return error == ENOENT ? kProgramMissingExitCode : kProgramNotRunExitCode;
}
