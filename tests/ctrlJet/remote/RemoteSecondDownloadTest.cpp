// Two program downloads into one simulated TESSA-5E, over TCP and over RTU: the second's result is
// its own. A controller that keeps its last result until it has checked the next image still shows
// the first download's done while the second is sent, and for good when the second's stop is lost.
#include <gtest/gtest.h>

#include "ctrlJet/support/RemoteJob.h"
#include "ctrlJet/support/SimWindow.h"
#include "links/modbus/support/EnglishTexts.h"
#include "support/FastIdleWaits.h"
#include "tools/ctrlsim/sim/Profile.h"

namespace remotetest {
namespace {

constexpr const char* Completed = "PROGRAM - Download completed. Waiting for unlock parameters command";

struct SecondRow {
  const char* name;
  std::vector<std::string> faults;  // the start and the stop of the first download pass unharmed
  const char* message;              // the second download's
  int state;
  bool secondStored;
};

const SecondRow SecondRows[] = {
    {"ResultCleared", {}, Completed, 2, true},
    {"ResultKeptStopLost",
     {"result-kept", "mute-register=0xFF97,skip=3,times=always"},
     "Finished: Error PROGRAM - Stop download command failed: the result could not be confirmed",
     3,
     false},
    // Taken at its second attempt, the image is checked; its done cannot be told from the first's.
    {"ResultKeptStopLostOnce", {"result-kept", "mute-register=0xFF97,skip=3"}, "PROGRAM - Error ???", 2, true},
};

void PrintTo(const SecondRow& row, std::ostream* out) { *out << row.name; }

class SecondDownload : public ::testing::TestWithParam<std::tuple<Link, SecondRow>> {
 protected:
  modbustest::EnglishTexts english;
  testsupport::FastIdleWaits clock;
  JobLogs logs;
};

TEST_P(SecondDownload, ReportsItsOwnResult) {
  const auto& [link, row] = GetParam();
  SimWindow sim(link, row.faults, [](ctrlsim::Profile& profile) {
    profile = ctrlsim::loadProfile(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/tessa5e.ini");
    profile.modbusAddress = SimWindow::Address;
  });
  JobSettings settings = sim.settings();
  settings.target = 1;
  // Each lost stop waits out its 10 s reply timeout: two attempts show it tried again.
  settings.params[Str(u"numRetry")] = Str(u"2");
  const bVect first(301, 0x11), second(301, 0x22);

  runWholeJob(settings, logs, first);
  ASSERT_EQ(Completed, status().remoteMessageText.toUtf8());
  ASSERT_EQ(first, sim.program());

  runWholeJob(settings, logs, second);
  const std::string message = status().remoteMessageText.toUtf8();
  EXPECT_EQ(row.message, message);
  EXPECT_EQ(row.state, status().remoteJobState);
  EXPECT_EQ(row.secondStored ? second : first, sim.program());
  if (sim.program() == first) {
    EXPECT_EQ(std::string::npos, message.find("Download completed"));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SecondDownload,
                         ::testing::Combine(::testing::Values(Link::Tcp, Link::Rtu), ::testing::ValuesIn(SecondRows)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Link::Tcp ? "Tcp_" : "Rtu_") +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace remotetest
