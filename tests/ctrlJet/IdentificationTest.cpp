// The identification against the simulated controller: what is published and when, the log
// line, the mode-3 breaks and the re-reading of a short model text.
#include <atomic>
#include <thread>

#include "ctrlJet/support/OnController.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DwlStatus;
using Varnu::CTRLJET::dwlStatus;

class Identification : public OnController {};

// The window polls while the job runs: whenever it sees the identification done, it sees the
// model and family with it.
TEST_F(Identification, ModelAndFamilyArePublishedWithTheCheckedFlag) {
  start(ctrlsim::Profile{});
  std::atomic<bool> stop{false};
  std::atomic<int> checkedWithoutModel{0};
  std::atomic<int> checkedSeen{0};
  std::thread window([&] {
    while (!stop) {
      DwlStatus now = dwlStatus().snapshot();
      if (now.dwlHwChecked) {
        ++checkedSeen;
        if (now.dwlModelName != Str(u"SIM CPU") || now.dwlFamilyName != Str(u"SIMFAM")) ++checkedWithoutModel;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  DwlStatus end = runJob({{u"DownloadMode", u"1"}}, 4);
  stop = true;
  window.join();
  EXPECT_TRUE(end.dwlHwChecked);
  EXPECT_EQ(end.dwlModelName, Str(u"SIM CPU"));
  EXPECT_EQ(end.dwlFamilyName, Str(u"SIMFAM"));
  EXPECT_GT(checkedSeen.load(), 0);
  EXPECT_EQ(checkedWithoutModel.load(), 0);
  EXPECT_TRUE(logged("Controller connected: SIM CPU (HwF: SIMFAM)"));
}

// An upload in mode 3 has nothing to transfer here, so the identification's two breaks are all
// the job sets, the second at least 1000 ms after the first.
TEST_F(Identification, Mode3WakesTheTerminalWithTwoBreaks) {
  ctrlsim::Profile profile;
  profile.downloadMode = 3;
  start(profile);
  runJob({{u"DownloadMode", u"3"}}, 1);
  std::vector<platform::serial::LineEvent> events = sideChannel()->events();
  std::vector<uint64_t> breakTimes;
  for (const platform::serial::LineEvent& e : events)
    if (e.signal == platform::serial::LineSignal::Break && e.on) breakTimes.push_back(e.timeMs);
  ASSERT_EQ(breakTimes.size(), 2u);
  EXPECT_GE(breakTimes[1] - breakTimes[0], 1000u);
}

TEST_F(Identification, NoBreakInOtherModes) {
  start(ctrlsim::Profile{});
  runJob({{u"DownloadMode", u"1"}}, 4);
  EXPECT_EQ(breaks(), 0u);
}

TEST_F(Identification, AModelOfTwoCharactersIsReadAgainAndPublishedAsLastRead) {
  ctrlsim::Profile profile;
  profile.id.model = "AB";
  start(profile);
  DwlStatus end = runJob({}, 4);
  EXPECT_EQ(end.dwlModelName, Str(u"AB"));
  EXPECT_EQ((*sim)->inspect([](ctrlsim::Controller& c) { return c.transcript().count("01 03 FD E8 00 08"); }), 5u);
  EXPECT_EQ((*sim)->inspect([](ctrlsim::Controller& c) { return c.transcript().count("01 03 FD F0 00 05"); }), 1u);
}

}  // namespace
}  // namespace ctrljettest
