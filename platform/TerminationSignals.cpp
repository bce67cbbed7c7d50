#include "platform/TerminationSignals.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr int kTermination[] = {SIGTERM, SIGINT, SIGHUP};

// Set before a read takes a signal off the process's pending set, so that a thread asking
// meanwhile finds it in one place or the other.
std::atomic<bool> signalTaken{false};

// A signal the program was started to ignore (SIGHUP under nohup, SIGINT in a shell's background)
// stays ignored: blocked, it would be queued and read all the same.
sigset_t notIgnored() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : kTermination) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) sigaddset(&signals, signal);
  }
  return signals;
}

// The process's start in clock ticks after the boot: field 22 of /proc/self/stat, counted after
// the name in parentheses (field 2), which may hold blanks and parentheses itself. Read without
// the stream library, which the launcher does not link.
bool startTicks(uint64_t& ticks) {
  char stat[1024];
  const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t length = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (length <= 0) return false;
  stat[length] = '\0';
  const char* field = std::strrchr(stat, ')');
  if (!field) return false;
  for (int number = 2; number < 22 && field; ++number) field = std::strchr(field + 1, ' ');
  if (!field) return false;
  char* end = nullptr;
  ticks = std::strtoull(field + 1, &end, 10);
  return end != field + 1;
}

}  // namespace

uint64_t processAgeMs() {
  uint64_t ticks = 0;
  timespec now{};
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (!startTicks(ticks) || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  const uint64_t nowMs = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  const uint64_t startMs = ticks * 1000 / static_cast<uint64_t>(ticksPerSecond);
  return nowMs > startMs ? nowMs - startMs : 0;
}

bool terminationSignalCame() {
  if (signalTaken.load()) return true;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (const int signal : kTermination)
    if (sigismember(&pending, signal) == 1) return true;
  return false;
}

void blockTerminationSignalsAtStart() {
  const sigset_t taken = notIgnored();
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
}

TerminationSignals::TerminationSignals() {
  const sigset_t taken = notIgnored();
  pthread_sigmask(SIG_BLOCK, &taken, &previous_);
  for (const int signal : kTermination)
    if (sigismember(&taken, signal)) sigdelset(&previous_, signal);
  fd_ = signalfd(-1, &taken, SFD_NONBLOCK | SFD_CLOEXEC);
  // Without a descriptor (none left to the process) the signals keep their own action.
  if (fd_ < 0) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

TerminationSignals::~TerminationSignals() { release(); }

bool TerminationSignals::waiting() const {
  pollfd ready{fd_, POLLIN, 0};
  return fd_ >= 0 && poll(&ready, 1, 0) == 1;
}

int TerminationSignals::take() {
  if (fd_ < 0) return 0;
  if (waiting()) signalTaken.store(true);
  signalfd_siginfo info{};
  ssize_t got;
  do {
    got = read(fd_, &info, sizeof info);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

void TerminationSignals::release() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace platform
