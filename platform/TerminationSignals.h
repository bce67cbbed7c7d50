#pragma once
// SIGTERM, SIGINT and SIGHUP as a descriptor to read rather than a handler to run: blocked in the
// thread that makes this object, and so in every thread started from it afterwards, and read from
// a signalfd. No thread is interrupted in a system call, and nothing runs inside a handler. A
// signal the program was started to ignore stays ignored. A program this one starts gets no
// signal blocked (platform/ToolRun.h, platform/ShellOpen.h).
#include <signal.h>

#include <cstdint>

namespace platform {

// Blocks them in the calling thread, and so in a program it executes: the launcher calls it first
// (app/launcher), and the window program again from its executable's pre-initialisation array,
// ahead of every library's static initialiser (any of which may start a thread) and of the first
// line of main. A signal that comes meanwhile waits, and the TerminationSignals made later reads it.
void blockTerminationSignalsAtStart();

// How long this process has run, from the fork that made it (the launcher's exec and the loading
// of the libraries included): a signal found waiting came no earlier. 0 when it cannot be told.
uint64_t processAgeMs();

// Whether one of them has come to this process since it blocked them: still waiting for the
// descriptor, or read from it already. Any thread may ask, so a job sees a signal that came
// before the thread that reads it got round to passing it on.
bool terminationSignalCame();

class TerminationSignals {
 public:
  // Made before any other thread starts (or after blockTerminationSignalsAtStart): a thread keeps
  // the mask it was started with.
  TerminationSignals();
  // The mask the thread had before, these signals unblocked, and so each signal's own action,
  // again. A parent's blocking of them is not given back: it looks the same as the launcher's.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Readable when a signal has come; -1 once released, or when none could be made (the signals
  // then keep their own action).
  int fd() const { return fd_; }
  // Whether a signal has come and waits to be taken.
  bool waiting() const;
  // The signal that came, or 0 when none is waiting.
  int take();
  // The signals act as they did before, through this thread: the threads started meanwhile keep
  // them blocked, so the process meets them here.
  void release();

 private:
  sigset_t previous_;
  int fd_ = -1;
};

}  // namespace platform
