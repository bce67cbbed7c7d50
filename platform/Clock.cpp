/*
 * Supplies the real and the manual time source behind clock(), and the signal that lets one thread
 * wake another. A signal wait on the system clock notes the generation, tests the condition and
 * blocks until the generation moves or the deadline passes. The virtual clock's waits test, add
 * the whole wait to the tick count and test once more. setClock stores a bare pointer without
 * taking ownership, so an installed clock must outlive its use.
 */
#include "platform/Clock.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

namespace platform {
namespace {

class SystemClock : public Clock {
 public:
  uint64_t monotonicMs() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::tm localTime() override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  }
  bool waitFor(Signal& signal, uint32_t ms, const std::function<bool()>& ready) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      // Read before ready(): a notify that comes between the test and the wait has then already
      // changed the generation, so waitChange returns at once instead of sleeping through the
      // delivery.
      const uint64_t seen = signal.generation();
      if (ready()) return true;
      if (!signal.waitChange(seen, deadline)) return ready();
    }
  }
};

SystemClock systemClock;
std::atomic<Clock*> current{&systemClock};
std::atomic<uint64_t> generation{0};

}  // namespace

void Signal::notify() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Changed under the lock the waiter's predicate is tested under, so no waiter can see the old
    // value and then miss the wake-up.
    ++generation_;
  }
  changed_.notify_all();
}

uint64_t Signal::generation() {
  std::lock_guard<std::mutex> guard(lock_);
  return generation_;
}

bool Signal::waitChange(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_until(guard, deadline, [&] { return generation_ != seen; });
}

int Clock::pollFd(pollfd& entry, uint32_t ms) {
  // poll takes an int and treats a negative timeout as endless, so 3000000000 ms is cut to
  // 2147483647 instead of turning negative.
  return ::poll(&entry, 1, static_cast<int>(std::min<uint32_t>(ms, INT_MAX)));
}

// In real time, whatever the clock's tick count says: the clocks that skip sleeps still wait for
// data in real time.
bool Clock::waitOn(const std::function<void(uint32_t ms)>& block, uint32_t ms, const std::function<bool()>& ready) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(ms);
  for (;;) {
    if (ready()) return true;
    // Cut to whole milliseconds: a remainder below 1 ms ends the wait, so block is not called with
    // 0.
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return false;
    block(static_cast<uint32_t>(left));
  }
}

Clock& clock() { return *current.load(); }

void setClock(Clock* replacement) {
  current.store(replacement ? replacement : &systemClock);
  ++generation;
}

uint64_t clockGeneration() { return generation.load(); }

VirtualClock::VirtualClock(uint64_t startMs, std::tm wallTime) : nowMs_(startMs), wallTime_(wallTime) {}

uint64_t VirtualClock::monotonicMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return nowMs_;
}

void VirtualClock::sleepMs(uint32_t ms) { advanceMs(ms); }

std::tm VirtualClock::localTime() {
  std::lock_guard<std::mutex> guard(lock_);
  return wallTime_;
}

// The empty function would throw if called, but this clock's waitOn ignores that argument.
bool VirtualClock::waitFor(Signal&, uint32_t ms, const std::function<bool()>& ready) { return waitOn({}, ms, ready); }

bool VirtualClock::waitOn(const std::function<void(uint32_t)>&, uint32_t ms, const std::function<bool()>& ready) {
  if (ready()) return true;
  // The lock is taken and dropped inside advanceMs, so ready() runs without it and may itself read
  // this clock.
  advanceMs(ms);
  return ready();
}

void VirtualClock::advanceMs(uint64_t ms) {
  std::lock_guard<std::mutex> guard(lock_);
  nowMs_ += ms;
}

void VirtualClock::setLocalTime(const std::tm& wallTime) {
  std::lock_guard<std::mutex> guard(lock_);
  wallTime_ = wallTime;
}

}  // namespace platform
