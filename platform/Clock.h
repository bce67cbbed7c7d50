#pragma once
// The one clock of the program: tick count, sleeps and local wall time. Tests install a
// VirtualClock so that 30 s timeouts run in microseconds.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>

struct pollfd;

namespace platform {

// Something one thread delivers and another waits for on the clock (bytes arriving in a ring).
// The deliverer may hold its own locks when it calls notify(): the waiter never holds the
// signal's lock while it looks at what was delivered, so no lock order can invert.
class Signal {
 public:
  void notify();
  uint64_t generation();
  // Waits (in real time) until the generation differs from seen or the deadline passes.
  bool waitChange(uint64_t seen, std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, never wrapping.
  virtual uint64_t monotonicMs() = 0;
  // The same milliseconds, wrapping at 2^32 like the Windows tick count.
  uint32_t tickCountMs() { return static_cast<uint32_t>(monotonicMs()); }
  virtual void sleepMs(uint32_t ms) = 0;
  // The local date and time now, for log timestamps.
  virtual std::tm localTime() = 0;
  // Waits up to ms for ready() to hold, waking as soon as the signal is notified.
  virtual bool waitFor(Signal& signal, uint32_t ms, const std::function<bool()>& ready) = 0;
  // Waits up to ms for the descriptor's events and answers as poll(2) does. Socket timeouts
  // wait here, so that a test's clock can pass the time a silent peer costs.
  virtual int pollFd(pollfd& entry, uint32_t ms);
  // Waits up to ms for ready() to hold, blocking in block(msLeft) between looks: for a waiter that
  // can block on the source of what it waits for (a device's descriptor) rather than on a thread
  // that passes it on. block returns early when something may have come; it is given at least 1.
  virtual bool waitOn(const std::function<void(uint32_t ms)>& block, uint32_t ms, const std::function<bool()>& ready);
};

// The process-wide clock: the system's unless a test installed another.
Clock& clock();
// Installs a clock (nullptr restores the system clock). Not for use while other threads run.
void setClock(Clock* replacement);
// Changes whenever a clock is installed: a time kept from one clock means nothing on the next.
uint64_t clockGeneration();

// A clock that moves only when told to, or when someone sleeps on it.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint64_t startMs = 0, std::tm wallTime = {});
  uint64_t monotonicMs() override;
  void sleepMs(uint32_t ms) override;
  std::tm localTime() override;
  // Nothing moves a virtual clock but its owner: a wait that is not ready at once lasts ms.
  bool waitFor(Signal& signal, uint32_t ms, const std::function<bool()>& ready) override;
  bool waitOn(const std::function<void(uint32_t ms)>& block, uint32_t ms, const std::function<bool()>& ready) override;
  void advanceMs(uint64_t ms);
  void setLocalTime(const std::tm& wallTime);

 private:
  std::mutex lock_;
  uint64_t nowMs_;
  std::tm wallTime_;
};

}  // namespace platform
