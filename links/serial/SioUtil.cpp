/*
 * Keeps time for the serial library in 55 ms ticks and builds its waits on that. Timers store
 * wrapped 32-bit tick counts, so expiry and remaining time both come from unsigned differences,
 * and WaitTicks polls such a timer between inbox pumps or short sleeps.
 */
#include "links/serial/SioUtil.h"

#include <algorithm>
#include <filesystem>

#include "platform/Clock.h"
#include "platform/Inbox.h"
#include "platform/Paths.h"

namespace {

// The tick count from the never-wrapping clock; its low 32 bits are what timers keep.
int32_t currentTick() { return static_cast<int32_t>(static_cast<uint32_t>(platform::clock().monotonicMs() / kTickMs)); }

int32_t elapsedTicks(const EventTimer& timer) {
  return static_cast<int32_t>(static_cast<uint32_t>(currentTick()) - static_cast<uint32_t>(timer.StartTicks));
}

int32_t durationTicks(const EventTimer& timer) {
  return static_cast<int32_t>(static_cast<uint32_t>(timer.ExpireTicks) - static_cast<uint32_t>(timer.StartTicks));
}

// Short enough that a yielding wait answers its inbox promptly.
constexpr uint32_t kWaitSliceMs = 5;

}  // namespace

uint32_t MsClock() { return platform::clock().tickCountMs(); }

void StartTickTimer(EventTimer& timer, int32_t ticks) {
  timer.StartTicks = currentTick();
  // Only the upper end is clamped: a negative count gives a timer that has already expired, and 0
  // expires at the next tick.
  timer.ExpireTicks =
      static_cast<int32_t>(static_cast<uint32_t>(timer.StartTicks) + static_cast<uint32_t>(std::min(ticks, MaxTicks)));
}

// The comparison is strict because a start can fall late in its tick. A 2-tick timer started at
// 109 ms (tick 1) expires at 220 ms (tick 4), not at 165 ms after just 56 ms.
bool TickTimerExpired(const EventTimer& timer) { return elapsedTicks(timer) > durationTicks(timer); }

int32_t TickTimerRemaining(const EventTimer& timer) { return std::max(0, durationTicks(timer) - elapsedTicks(timer)); }

uint32_t WaitTicks(int32_t ticks, bool yield) {
  if (ticks <= 0) return 0;
  EventTimer timer;
  StartTickTimer(timer, ticks);
  uint32_t pumped = 0;
  for (;;) {
    if (yield) pumped = PumpOneMessage();
    if (pumped == platform::kQuitMessage || TickTimerExpired(timer)) return pumped;
    // Sleeping only on an empty inbox lets queued messages drain back to back, with the timer
    // still checked after each.
    if (pumped == 0) platform::clock().sleepMs(kWaitSliceMs);
  }
}

uint32_t PumpOneMessage() { return platform::pumpOneMessage(); }

bool FlagSet(uint32_t value, uint32_t mask) { return (value & mask) != 0; }

bool FileExistsCheck(const Varnu::Str& fileName) {
  std::error_code error;
  return std::filesystem::exists(platform::toNativePath(fileName), error);
}
