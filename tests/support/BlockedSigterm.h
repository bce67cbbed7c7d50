#pragma once
// SIGTERM blocked in this thread, and so in every thread started from it afterwards, as the
// program blocks it at its start; one that came meanwhile, to the thread or to the process, is
// taken off again at the end without the descriptor that would mark it read for the process, and
// the mask given back.
#include <pthread.h>
#include <signal.h>

namespace testsupport {

class BlockedSigterm {
 public:
  BlockedSigterm() {
    sigemptyset(&term_);
    sigaddset(&term_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term_, &previous_);
  }
  ~BlockedSigterm() {
    const timespec now{};
    sigtimedwait(&term_, nullptr, &now);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  BlockedSigterm(const BlockedSigterm&) = delete;
  BlockedSigterm& operator=(const BlockedSigterm&) = delete;

 private:
  sigset_t term_;
  sigset_t previous_;
};

}  // namespace testsupport
