#pragma once
#include <atomic>
#include <ctime>
#include <functional>
#include <thread>

#include "platform/Clock.h"

namespace testsupport {

// A job's pauses pass at once while reply timeouts and waits for data run in real time, so a
// whole job with its 50 s result wait runs against a real peer in moments.
// Sleeps shorter than realBelowMs still take their time, for a job that pauses so that a real
// peer can catch up (its output leaving the port before the next write purges the rest).
class SkippedSleeps : public platform::Clock {
 public:
  explicit SkippedSleeps(uint32_t realBelowMs = 0) : system_(platform::clock()), realBelowMs_(realBelowMs) {
    platform::setClock(this);
  }
  ~SkippedSleeps() override { platform::setClock(nullptr); }
  uint64_t monotonicMs() override { return system_.monotonicMs() + skippedMs_; }
  void sleepMs(uint32_t ms) override {
    if (ms < realBelowMs_) return system_.sleepMs(ms);
    skipMs(ms);
    std::this_thread::yield();
  }
  std::tm localTime() override { return system_.localTime(); }
  bool waitFor(platform::Signal& signal, uint32_t ms, const std::function<bool()>& ready) override {
    return system_.waitFor(signal, ms, ready);
  }

 protected:
  platform::Clock& system() { return system_; }
  void skipMs(uint64_t ms) { skippedMs_ += ms; }

 private:
  platform::Clock& system_;
  const uint32_t realBelowMs_;
  std::atomic<uint64_t> skippedMs_{0};
};

}  // namespace testsupport
