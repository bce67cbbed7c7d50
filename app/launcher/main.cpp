// The kestra a user runs. The dynamic loader maps the window's libraries for a good part of a
// second on a busy machine before the window program's first instruction, and a termination
// signal then would end the run with no result file. This launcher, linked without them, blocks
// SIGTERM, SIGINT and SIGHUP first and executes the window program beside it: a blocked signal
// stays pending across the exec until the program reads it (platform/TerminationSignals.h). An
// exec, not a fork: the process, its id, its arguments (the name it was run by too) and its exit
// status are the program's.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "app/launcher/StartFailure.h"
#include "platform/ExePath.h"
#include "platform/ShownName.h"
#include "platform/TerminationSignals.h"
#include "platform/Utf8.h"

namespace {

// A shell's codes for a command that could not be run: not there, or not executable.
constexpr int kProgramMissingExitCode = 127;
constexpr int kProgramNotRunExitCode = 126;

// Without /proc the program would otherwise be looked for under a relative name, in whatever
// folder the run was started from.
std::string launcherPath(const char* argv0) {
  const std::string path = platform::executablePath();
  return path.empty() ? platform::invokedPath(argv0, std::getenv("PATH")) : path;
}

int refuseUnlocated(const char* argv0) {
  std::fprintf(stderr,
               "kestra: cannot tell which folder holds kestra-window: /proc/self/exe cannot be read, and the name "
               "\"%s\" the run was started by is neither the path of an executable file nor found on PATH\n",
               argv0 ? argv0 : "");
  return kProgramMissingExitCode;
}

// The arguments after the name the run was started by.
std::span<char* const> argumentsOf(int argc, char** argv) {
  if (argc < 1) return {};
  return {argv + 1, static_cast<std::size_t>(argc - 1)};
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// A SIGCHLD that a parent ignores stays ignored across the exec, and the kernel then reaps every
// program the window program starts before its wait can read how it ended.
void restoreChildSignal() { std::signal(SIGCHLD, SIG_DFL); }

std::u16string startFailureMessage(const std::string& program, int error) {
  return u"Cannot start " + platform::shownName(program) + u": " + platform::utf8ToUtf16(std::strerror(error));
}

}  // namespace

int main(int argc, char** argv) {
  platform::blockTerminationSignalsAtStart();
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  const std::string self = launcherPath(argv0);
  if (self.empty()) return refuseUnlocated(argv0);
  const std::string program = self + platform::kWindowProgramSuffix;
  const std::string folder = folderOf(self);
  restoreChildSignal();
  deleteStaleResults(folder, argumentsOf(argc, argv));
  // By this absolute path the window program finds its folder without /proc (platform/ExePath.h).
  execv(program.c_str(), argv);
  const int error = errno;
  std::fprintf(stderr, "kestra: cannot run %s: %s\n", program.c_str(), std::strerror(error));
  fileStartFailure(folder, argumentsOf(argc, argv), startFailureMessage(program, error));
  return error == ENOENT ? kProgramMissingExitCode : kProgramNotRunExitCode;
}
