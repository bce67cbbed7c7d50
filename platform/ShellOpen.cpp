#include "platform/ShellOpen.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

namespace platform {
namespace {

std::mutex hookLock;
ShellOpenHook installed;

// The opener runs in a grandchild, so it is never left a zombie and never waited for; it starts
// with no signal blocked, whatever this thread blocks.
bool xdgOpen(const std::string& path) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (fork() == 0) {
      sigset_t noSignals;
      sigemptyset(&noSignals);
      sigprocmask(SIG_SETMASK, &noSignals, nullptr);
      execlp("xdg-open", "xdg-open", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool shellOpen(const std::string& path) {
  ShellOpenHook hook;
  {
    std::lock_guard<std::mutex> guard(hookLock);
    hook = installed;
  }
  return hook ? hook(path) : xdgOpen(path);
}

void setShellOpenHook(ShellOpenHook hook) {
  std::lock_guard<std::mutex> guard(hookLock);
  installed = std::move(hook);
}

}  // namespace platform
