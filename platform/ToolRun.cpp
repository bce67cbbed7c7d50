#include "platform/ToolRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace platform {
namespace {

using std::chrono::steady_clock;

// The programs started and not yet reaped. A program is started and reaped only under the lock, so
// a group stopRunningTools signals is always one whose leader still holds its number.
struct RunningTools {
  std::mutex lock;
  std::condition_variable reaped;
  std::set<pid_t> leaders;
  bool stopped = false;
};

RunningTools& runningTools() {
  static RunningTools tools;
  return tools;
}

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
  }
  void closeWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
  void closeRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  ~Pipe() {
    closeWrite();
    closeRead();
  }
};

// The child gets /dev/null as its input, the pipes as its output and error, and nothing else; it
// leads a process group of its own, so that whatever it starts can be stopped with it. It starts
// with no signal blocked, whatever this thread blocks.
int spawn(const std::vector<std::string>& words, Pipe& out, Pipe& err, pid_t& pid) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  RunningTools& tools = runningTools();
  int error = ECANCELED;
  {
    const std::lock_guard hold(tools.lock);
    if (!tools.stopped) error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    if (error == 0) tools.leaders.insert(pid);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  out.closeWrite();
  err.closeWrite();
  return error;
}

// Appends what the descriptor has; false at its end. Bytes past the bound are read and dropped,
// so that the program never blocks on a full pipe.
bool drain(int fd, std::string& kept, size_t maxBytes, bool& cut) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  const size_t room = maxBytes - std::min(maxBytes, kept.size());
  kept.append(buffer, std::min(room, static_cast<size_t>(n)));
  if (static_cast<size_t>(n) > room) cut = true;
  return true;
}

// Reads both pipes until both end or the deadline passes; true when they ended.
bool collect(Pipe& out, Pipe& err, steady_clock::time_point deadline, size_t maxBytes, ToolRun& run) {
  bool errorsCut = false;
  while (out.read >= 0 || err.read >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    if (fds[0].revents != 0 && !drain(out.read, run.output, maxBytes, run.cut)) out.closeRead();
    if (fds[1].revents != 0 && !drain(err.read, run.errors, maxBytes, errorsCut)) err.closeRead();
  }
  return true;
}

void forget(RunningTools& tools, pid_t pid) {
  tools.leaders.erase(pid);
  tools.reaped.notify_all();
}

// The end as the wait saw it. A wait fails when the program's status is gone (a SIGCHLD ignored
// by the whole process makes the kernel reap it at once): such an end is unknown, never a success.
struct End {
  int status = 0;
  int waitError = 0;
};

bool reaped(pid_t pid, End& end) {
  RunningTools& tools = runningTools();
  const std::lock_guard hold(tools.lock);
  const pid_t done = waitpid(pid, &end.status, WNOHANG);
  if (done < 0 && errno != EINTR) end.waitError = errno;
  if (done == pid || end.waitError != 0) {
    forget(tools, pid);
    return true;
  }
  return false;
}

// A program may close its output and run on: its end is waited for until the deadline too.
bool endedBy(pid_t pid, steady_clock::time_point deadline, End& end) {
  constexpr auto kLook = std::chrono::milliseconds(5);
  for (;;) {
    if (reaped(pid, end)) return true;
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLook);
  }
}

// The whole group goes: a program that started others of its own leaves none of them running on.
// The group keeps its number while its leader is not reaped, so the signal reaches no stranger.
void killAndReap(pid_t pid) {
  RunningTools& tools = runningTools();
  {
    const std::lock_guard hold(tools.lock);
    kill(-pid, SIGKILL);
    forget(tools, pid);
  }
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// A program's lines of error on one log line.
std::string oneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (c != '\n' && c != '\r') line += c;
    else if (!line.empty() && line.back() != ' ') line += "; ";
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
  return line;
}

}  // namespace

std::string ToolRun::failure(const std::string& name) const {
  if (!started) return "cannot start " + name + ": " + errors;
  if (timedOut) return name + " did not end in time and was stopped";
  if (cut) return name + " wrote more than expected";
  if (waitError != 0) return "cannot tell how " + name + " ended: " + std::strerror(waitError);
  if (exitStatus < 0) return name + " was ended by a signal";
  const std::string said = oneLine(errors);
  return name + " ended with exit status " + std::to_string(exitStatus) + (said.empty() ? "" : ": " + said);
}

ToolRun runTool(const std::vector<std::string>& words, uint32_t timeoutMs, size_t maxBytes) {
  ToolRun run;
  const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Pipe out;
  Pipe err;
  if (words.empty() || words[0].empty() || words[0][0] != '/') {
    run.errors = "not an absolute path";
    return run;
  }
  if (!out.open() || !err.open()) {
    run.errors = std::strerror(errno);
    return run;
  }
  pid_t pid = -1;
  if (const int error = spawn(words, out, err, pid)) {
    run.errors = std::strerror(error);
    return run;
  }
  run.started = true;
  End end;
  if (!collect(out, err, deadline, maxBytes, run) || !endedBy(pid, deadline, end)) {
    run.timedOut = true;
    killAndReap(pid);
    return run;
  }
  run.waitError = end.waitError;
  if (end.waitError == 0 && WIFEXITED(end.status)) run.exitStatus = WEXITSTATUS(end.status);
  return run;
}

void stopRunningTools(uint32_t boundMs) {
  RunningTools& tools = runningTools();
  std::unique_lock hold(tools.lock);
  tools.stopped = true;
  for (const pid_t pid : tools.leaders) kill(-pid, SIGKILL);
  tools.reaped.wait_for(hold, std::chrono::milliseconds(boundMs), [&tools] { return tools.leaders.empty(); });
}

}  // namespace platform
