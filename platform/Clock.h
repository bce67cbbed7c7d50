#pragma once
// The one clock of the program: tick count, sleeps and local wall time. Tests install a
// VirtualClock so that 30 s timeouts run in microseconds.
#include <cstdint>
#include <ctime>
#include <mutex>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, wrapping at 2^32 like the Windows tick count.
  virtual uint32_t tickCountMs() = 0;
  // Milliseconds since an arbitrary start, never wrapping.
  virtual uint64_t monotonicMs() = 0;
  virtual void sleepMs(uint32_t ms) = 0;
  // The local date and time now, for log timestamps.
  virtual std::tm localTime() = 0;
};

// The process-wide clock: the system's unless a test installed another.
Clock& clock();
// Installs a clock (nullptr restores the system clock). Not for use while other threads run.
void setClock(Clock* replacement);

// A clock that moves only when told to, or when someone sleeps on it.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint64_t startMs = 0, std::tm wallTime = {});
  uint32_t tickCountMs() override;
  uint64_t monotonicMs() override;
  void sleepMs(uint32_t ms) override;
  std::tm localTime() override;
  void advanceMs(uint64_t ms);
  void setLocalTime(const std::tm& wallTime);

 private:
  std::mutex lock_;
  uint64_t nowMs_;
  std::tm wallTime_;
};

}  // namespace platform
