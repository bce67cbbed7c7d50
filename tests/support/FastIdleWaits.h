#pragma once
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "support/SkippedSleeps.h"

namespace testsupport {

// A peer that never answers, or answers after the read gave up, costs a whole reply timeout per
// request in real time. On this clock the job's pauses pass at once (SkippedSleeps), and a wait
// for data that has not come within a short real grace runs on two hundred times faster than real
// time, so a job of nothing but timed-out requests runs in moments. The simulator in the same
// process reads this clock too: its late replies go out when this clock says so, after the read
// that waited for them has given up.
class FastIdleWaits : public SkippedSleeps {
 public:
  bool waitFor(platform::Signal& signal, uint32_t ms, const std::function<bool()>& ready) override {
    return idleFor(ms, [&](uint32_t sliceMs) { return system().waitFor(signal, sliceMs, ready); });
  }
  bool waitOn(const std::function<void(uint32_t)>& block, uint32_t ms, const std::function<bool()>& ready) override {
    return idleFor(ms, [&](uint32_t sliceMs) { return system().waitOn(block, sliceMs, ready); });
  }
  int pollFd(pollfd& entry, uint32_t ms) override {
    int answer = 0;
    idleFor(ms, [&](uint32_t sliceMs) {
      answer = system().pollFd(entry, sliceMs);
      return answer != 0;
    });
    return answer;
  }

 private:
  // The simulator looks at its links every 2 ms: a prompt peer answers within the grace, and a
  // slow one still long before a reply timeout has been skipped.
  static constexpr uint64_t GraceMs = 5;
  static constexpr uint32_t SliceMs = 1;
  static constexpr uint64_t SkipPerSliceMs = 200;

  // Waits in real slices until one of them sees the wait end, or ms have passed on this clock.
  bool idleFor(uint32_t ms, const std::function<bool(uint32_t)>& slice) {
    const uint64_t end = monotonicMs() + ms;
    const uint64_t graceEnd = system().monotonicMs() + GraceMs;
    for (;;) {
      const uint64_t now = monotonicMs();
      if (now >= end) return slice(0);
      if (slice(static_cast<uint32_t>(std::min<uint64_t>(SliceMs, end - now)))) return true;
      if (system().monotonicMs() >= graceEnd) skipMs(std::min(SkipPerSliceMs, end - std::min(end, monotonicMs())));
    }
  }
};

}  // namespace testsupport
