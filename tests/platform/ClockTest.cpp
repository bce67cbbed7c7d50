#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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

// The waiter blocks in its own source: each look that finds nothing is followed by one block,
// given what is left of the wait.
TEST(ClockWaitOn, SystemClockBlocksInTheSourceUntilReadyAndNotAfterTheDeadline) {
  int blocks = 0;
  uint32_t longest = 0;
  auto block = [&](uint32_t ms) {
    ++blocks;
    longest = std::max(longest, ms);
  };
  EXPECT_TRUE(platform::clock().waitOn(block, 60000, [&] { return blocks == 3; }));
  EXPECT_EQ(blocks, 3);
  EXPECT_LE(longest, 60000u);

  // A source that never delivers: the block lasts what it is given.
  blocks = 0;
  auto silent = [&](uint32_t ms) {
    ++blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  EXPECT_FALSE(platform::clock().waitOn(silent, 5, [] { return false; }));
  EXPECT_GE(blocks, 1);
}

TEST(ClockWaitOn, VirtualClockNeverBlocksInTheSource) {
  platform::VirtualClock clock(1000);
  int blocks = 0;
  auto block = [&](uint32_t) { ++blocks; };
  EXPECT_TRUE(clock.waitOn(block, 300, [] { return true; }));
  EXPECT_FALSE(clock.waitOn(block, 300, [] { return false; }));
  EXPECT_EQ(clock.monotonicMs(), 1300u);
  EXPECT_EQ(blocks, 0);
}
