#include "platform/TerminationSignals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr int kTermination[] = {SIGTERM, SIGINT, SIGHUP};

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

}  // namespace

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

int TerminationSignals::take() {
  if (fd_ < 0) return 0;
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
