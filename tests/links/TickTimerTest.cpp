// Tick timers of 55 ms on the virtual clock, and the waits built on them.
#include <gtest/gtest.h>

#include <thread>

#include "SioTestSupport.h"
#include "links/serial/SioUtil.h"
#include "platform/Inbox.h"

namespace {

constexpr uint64_t kWrapMs = uint64_t{1} << 32;

TEST(TickTimer, ZeroTicksExpireWhenTheTickMovesOn) {
  VirtualClockScope clock(55 * 100 + 10);
  EventTimer timer;
  StartTickTimer(timer, 0);
  EXPECT_FALSE(TickTimerExpired(timer));
  clock.clock.advanceMs(44);
  EXPECT_FALSE(TickTimerExpired(timer));
  clock.clock.advanceMs(1);
  EXPECT_TRUE(TickTimerExpired(timer));
}

TEST(TickTimer, RunsForItsLengthAndCountsDown) {
  VirtualClockScope clock(0);
  EventTimer timer;
  StartTickTimer(timer, 10);
  EXPECT_EQ(TickTimerRemaining(timer), 10);
  clock.clock.advanceMs(55 * 4);
  EXPECT_EQ(TickTimerRemaining(timer), 6);
  clock.clock.advanceMs(55 * 6);
  EXPECT_FALSE(TickTimerExpired(timer));
  EXPECT_EQ(TickTimerRemaining(timer), 0);
  clock.clock.advanceMs(55);
  EXPECT_TRUE(TickTimerExpired(timer));
  EXPECT_EQ(TickTimerRemaining(timer), 0);
}

TEST(TickTimer, LongerRequestsAreCut) {
  VirtualClockScope clock(0);
  EventTimer timer;
  StartTickTimer(timer, MaxTicks + 1000);
  EXPECT_EQ(TickTimerRemaining(timer), MaxTicks);
}

// The millisecond clock wraps at 2^32 (about 49.7 days); a timer running across that moment
// must still end after its own length.
TEST(TickTimer, TimerStraddlingTheClockWrapExpiresAfterItsLength) {
  for (uint64_t startBeforeWrap : {uint64_t{1}, uint64_t{100}, uint64_t{2000}, uint64_t{54}}) {
    SCOPED_TRACE(startBeforeWrap);
    VirtualClockScope clock(kWrapMs - startBeforeWrap);
    EventTimer timer;
    StartTickTimer(timer, 100);
    clock.clock.advanceMs(55 * 99);
    EXPECT_FALSE(TickTimerExpired(timer));
    EXPECT_GE(TickTimerRemaining(timer), 1);
    clock.clock.advanceMs(55 * 2);
    EXPECT_TRUE(TickTimerExpired(timer));
  }
}

// Timers keep their ticks in 32 bits: neither the sign change of the tick count nor its wrap
// may shorten or lengthen a timer running across it.
TEST(TickTimer, TimerAcrossTheTickCountersLimitsRunsItsLength) {
  for (uint64_t limitTicks : {uint64_t{1} << 31, uint64_t{1} << 32}) {
    SCOPED_TRACE(limitTicks);
    VirtualClockScope clock(limitTicks * 55 - 3 * 55);
    EventTimer timer;
    StartTickTimer(timer, 10);
    EXPECT_EQ(TickTimerRemaining(timer), 10);
    clock.clock.advanceMs(55 * 10);
    EXPECT_FALSE(TickTimerExpired(timer));
    EXPECT_EQ(TickTimerRemaining(timer), 0);
    clock.clock.advanceMs(55);
    EXPECT_TRUE(TickTimerExpired(timer));
  }
}

TEST(WaitTicks, ZeroOrNegativeReturnsAtOnceWithoutPumping) {
  VirtualClockScope clock(0);
  platform::WindowHandle window = platform::createWindow([](uint32_t, uint32_t, int32_t) { return 0; });
  platform::postMessage(window, 0x400, 0, 0);
  EXPECT_EQ(WaitTicks(0, true), 0u);
  EXPECT_EQ(WaitTicks(-3, true), 0u);
  EXPECT_EQ(clock.clock.monotonicMs(), 0u);
  EXPECT_NE(platform::pumpOneMessage(), 0u);
  platform::destroyWindow(window);
}

TEST(WaitTicks, WaitsItsTicksOnTheVirtualClock) {
  VirtualClockScope clock(0);
  EXPECT_EQ(WaitTicks(36, false), 0u);
  EXPECT_GE(clock.clock.monotonicMs(), 36u * 55);
  EXPECT_LT(clock.clock.monotonicMs(), 37u * 55 + 10);
}

// On a thread of its own: the quit message stays in that thread's inbox.
TEST(WaitTicks, QuitEndsAYieldingWaitAndStaysQueued) {
  VirtualClockScope clock(0);
  std::thread([&] {
    platform::postQuitMessage(3);
    EXPECT_EQ(WaitTicks(1000, true), platform::kQuitMessage);
    EXPECT_LT(clock.clock.monotonicMs(), 55u);
    EXPECT_EQ(platform::pumpOneMessage(), platform::kQuitMessage);
    EXPECT_FALSE(platform::pumpMessages());
  }).join();
}

TEST(SioUtil, FlagSetAndVersion) {
  EXPECT_TRUE(FlagSet(0x30, 0x10));
  EXPECT_FALSE(FlagSet(0x30, 0x01));
  TSioBaseComponent component;
  component.SetVersion(u"v9");
  EXPECT_EQ(component.Version(), Varnu::Str(u"v5.00"));
}

}  // namespace
