#include "platform/Clock.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using platform::Signal;

TEST(ClockWait, SystemClockWakesOnTheSignalNotAtTheDeadline) {
  Signal signal;
  std::atomic<bool> delivered{false};
  std::thread deliverer([&] {
    delivered = true;
    signal.notify();
  });
  // A generous deadline: the wait must end because of the delivery, never because time ran out.
  EXPECT_TRUE(platform::clock().waitFor(signal, 60000, [&] { return delivered.load(); }));
  deliverer.join();
}

TEST(ClockWait, SystemClockReportsWhatIsReadyWhenTheDeadlinePasses) {
  Signal signal;
  EXPECT_FALSE(platform::clock().waitFor(signal, 5, [] { return false; }));
  EXPECT_TRUE(platform::clock().waitFor(signal, 0, [] { return true; }));
}

TEST(ClockWait, VirtualClockSpendsTheWholeWaitOnlyWhenNothingIsReady) {
  platform::VirtualClock clock(1000);
  Signal signal;
  EXPECT_TRUE(clock.waitFor(signal, 300, [] { return true; }));
  EXPECT_EQ(clock.monotonicMs(), 1000u);
  EXPECT_FALSE(clock.waitFor(signal, 300, [] { return false; }));
  EXPECT_EQ(clock.monotonicMs(), 1300u);
}
