#pragma once
// Small services of the serial library: the millisecond clock, tick timers of 55 ms, waits that
// keep the calling thread's inbox flowing, and the library's component base.
#include <cstdint>
#include <utility>

#include "framework/Str.h"

constexpr uint32_t kTickMs = 55;
// 2^32 ms / 110, about 24.8 days: the longest tick timer.
constexpr int32_t MaxTicks = 39045157;

struct EventTimer {
  int32_t StartTicks;
  int32_t ExpireTicks;
};

// Milliseconds, wrapping at 2^32.
uint32_t MsClock();

// A timer's expiry and remaining time come from the ticks elapsed since its start, so a timer
// that straddles the wrap of the millisecond clock still runs for its own length.
void StartTickTimer(EventTimer& timer, int32_t ticks);
bool TickTimerExpired(const EventTimer& timer);
int32_t TickTimerRemaining(const EventTimer& timer);

// Waits until a timer of Ticks expires; with Yield the calling thread's inbox is pumped
// meanwhile and a quit message ends the wait early. Returns the last PumpOneMessage result.
uint32_t WaitTicks(int32_t ticks, bool yield);
uint32_t PumpOneMessage();

// Runs its action when the scope ends, however it ends.
template <class Action>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(Action action) : action_(std::move(action)) {}
  ~AtScopeEnd() { action_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  Action action_;
};

bool FlagSet(uint32_t value, uint32_t mask);
bool FileExistsCheck(const Varnu::Str& fileName);

class TSioBaseComponent {
 public:
  virtual ~TSioBaseComponent() = default;
  Varnu::Str Version() const { return Varnu::Str(u"v5.00"); }
  void SetVersion(const Varnu::Str&) {}
  // While loading, RaiseOnErrorCode returns codes instead of raising them.
  bool Loading() const { return loading_; }

 protected:
  bool loading_ = false;
};
