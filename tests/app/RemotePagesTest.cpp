// The remote pages' rules and the reboot hold-off on the virtual clock.
#include <gtest/gtest.h>

#include "app/RemotePages.h"
#include "platform/Clock.h"

using Varnu::Str;

namespace {

TEST(RemotePages, RegisterCountClamp) {
  struct Case {
    const char16_t* typed;
    std::optional<Str> left;
  };
  // A number outside 1 to 100 becomes 100, even when it is too small: 0 and -5 do not go to 1. A
  // number in range keeps the text as typed, so +7 keeps its sign. Text that is no number, the
  // empty one included, gives no value.
  for (const Case& c : {Case{u"0", Str(u"100")}, Case{u"-5", Str(u"100")}, Case{u"101", Str(u"100")}, Case{u"1", Str(u"1")},
                        Case{u"100", Str(u"100")}, Case{u"+7", Str(u"+7")}, Case{u"", std::nullopt}, Case{u"1x", std::nullopt}})
    EXPECT_EQ(clampRegisterCount(c.typed), c.left) << Str(c.typed).toUtf8();
}

TEST(RemotePages, ExtensionSwapAndFilter) {
  struct Case {
    int target;
    const char16_t* file;
    const char16_t* swapped;
    bool autoUnlock;
  };
  // Only the last extension of the file name is replaced: app.x.shr keeps its .x, and the dot in
  // the folder /p.d is not taken for one. An empty name still gets the extension. Automatic unlock
  // is hidden for target 2 alone.
  for (const Case& c : {Case{2, u"C:\\p\\app.tvxb", u"C:\\p\\app.tvxe", false}, Case{1, u"C:\\p\\app.tvxe", u"C:\\p\\app.tvxb", true},
                        Case{0, u"/p.d/app", u"/p.d/app.tvxb", true}, Case{2, u"", u".tvxe", false},
                        Case{0, u"app.x.shr", u"app.x.tvxb", true}}) {
    const DownloadTargetChange change = cbDownload_RemDwlChange(c.target, c.file);
    EXPECT_EQ(change.binaryFile, Str(c.swapped));
    EXPECT_EQ(change.autoUnlockVisible, c.autoUnlock);
  }
  EXPECT_EQ(remoteFileFilter(2), Str(u"Tavrix ORMA File (*.tvxe)|*.tvxe"));
  EXPECT_EQ(remoteFileFilter(0), Str(u"Tavrix Binary File (*.tvxb)|*.tvxb|Tavrix SHR Binary File (*.shr)|*.shr"));
}

TEST(RemotePages, CopyIsPlainAssignment) {
  RtuLineSettings pre{u"7", 5, 0, 1};
  RtuLineSettings post;
  post = pre;
  EXPECT_EQ(post.address, Str(u"7"));
  EXPECT_EQ(post.baudIndex, 5);
  EXPECT_EQ(post.stopBitsIndex, 1);
}

// The hold-off takes the time as an argument, so the tests can move it across the limit without
// waiting.
class HoldOff : public ::testing::Test {
 protected:
  HoldOff() { platform::setClock(&clock); }
  ~HoldOff() override { platform::setClock(nullptr); }

  uint64_t now() { return platform::clock().monotonicMs(); }
  // Runs 100 ms ticks until the button is enabled; the moment it was.
  uint64_t tickUntilEnabled(bool unlockSent) {
    // 1000 ticks cover 100 seconds, more than twice the hold. The clock moves before each tick, so
    // a real moment is never 0 and 0 can stand for "never enabled".
    for (int tick = 0; tick < 1000; ++tick) {
      clock.advanceMs(100);
      if (hold.tick(unlockSent, now()).rebootButtonEnabled) return now();
    }
    return 0;
  }

  platform::VirtualClock clock{1'000'000};
  RebootHoldOff hold;
};

TEST_F(HoldOff, DisabledAtFortyFiveSecondsEnabledOnTheFirstTickAfter) {
  hold.arm();
  clock.advanceMs(300);
  // The hold starts at the first poll that sees the unlock and not at arm(). That poll returns
  // true once and disarms, so the same answer from the next poll does not start the time again.
  EXPECT_FALSE(hold.pollSaw(false, now()));
  EXPECT_TRUE(hold.pollSaw(true, now()));
  EXPECT_FALSE(hold.armed());
  EXPECT_FALSE(hold.pollSaw(true, now()));
  const uint64_t started = now();
  // The limit itself still counts as waiting: at 45000 ms the button stays disabled, at 45001 ms
  // it is enabled and the timer may stop.
  clock.advanceMs(45000);
  EXPECT_FALSE(hold.tick(true, now()).rebootButtonEnabled);
  clock.advanceMs(1);
  const RebootHoldOff::Tick after = hold.tick(true, now());
  EXPECT_TRUE(after.rebootButtonEnabled);
  EXPECT_TRUE(after.setRebootEnabled);
  EXPECT_TRUE(after.stopTimer);
  EXPECT_EQ(now() - started, 45001u);
}

TEST_F(HoldOff, UnlockNotSentKeepsTheButtonDisabled) {
  hold.arm();
  hold.pollSaw(true, now());
  // Time alone is not enough: over the whole 100 seconds no tick enables the button while the
  // unlock is not sent.
  EXPECT_EQ(tickUntilEnabled(false), 0u);
}

// A new start re-arms the hold-off while its timer still runs; a tick that sees the new unlock
// before the poll does must not enable the button at once.
TEST_F(HoldOff, TickBeforeThePollWaitsForTheFullHoldOff) {
  hold.arm();
  hold.pollSaw(true, now());
  clock.advanceMs(20000);
  hold.arm();
  clock.advanceMs(100);
  EXPECT_FALSE(hold.tick(true, now()).rebootButtonEnabled);
  clock.advanceMs(500);
  ASSERT_TRUE(hold.pollSaw(true, now()));
  const uint64_t started = now();
  // With ticks every 100 ms, the one at exactly 45000 ms is still too early and the next, at 45100
  // ms, enables the button, which is why the upper bound allows one more tick.
  const uint64_t enabled = tickUntilEnabled(true);
  EXPECT_GT(enabled - started, RebootHoldOff::kHoldMs);
  EXPECT_LE(enabled - started, RebootHoldOff::kHoldMs + 100);
}

}  // namespace
