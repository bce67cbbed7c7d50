// Every ending of the remote job's body against the simulated controller, over TCP and over RTU:
// the message, state, progress, device status, project info, flags and information text the
// window is left with.
#include <gtest/gtest.h>

#include "ctrlJet/support/RemoteJob.h"
#include "ctrlJet/support/SimWindow.h"
#include "links/modbus/support/EnglishTexts.h"

namespace remotetest {
namespace {

// Runs each row of a table as one whole job over each link and compares the status block it leaves
// with the row. A row's faults shape the simulated controller, its operation, target and unlock
// choice go into the job's settings, and runWholeJob returns before status() is read. For the
// operations that download, the images held by the simulator are compared too, which shows how far
// the job got before it ended.
constexpr const char* Project = "Num: 12 - Ver: 3 - Rev: 7 - Check: 41";
// The text when register 0xFF43 is refused: only the test result falls back to "?", while the
// other values are still shown.
constexpr const char* InfoWithoutTest =
    "Application Project:  12 BB 3.7\nFirmware Library:  500 2.4(1234)\nHardware Version:  80 1.0\n"
    "Serial Number:  4711\nTest Result:  ?\n\nTavrix Version:  1.2.0.15\nVendor ID:  1";
// The flag the link's own unlock sets: the unlock-sent flag over TCP, the reboot flag over RTU.
constexpr const char* LinkUnlockFlag = "link";

// Rows are filled by position, so a new field or another order means changing every row.
struct EndRow {
  const char* name;
  int operation;
  // 0 sends both images, 1 the program, 2 the pages; another value such as 5 sends neither and
  // still ends in state 2.
  int target;
  bool automaticUnlock;
  // Handed to the simulator as they stand; an empty list leaves the controller answering normally.
  std::vector<std::string> faults;
  const char* message;
  // 2 is a job that ran to its end and 3 one that ended in error. Every row with 3 expects
  // progress 0, but 0 alone is no sign of an error: ProgramNeverChecked has state 2 with progress
  // 0.
  int state;
  int progress;
  const char* deviceStatus;
  const char* projectInfo;
  const char* flags;  // unlock, reboot, unlock sent as 0/1, or LinkUnlockFlag
  const char* info;
};

const EndRow EndRows[] = {
    {"InfoComplete", 5, 0, false, {}, "Finished: Device info OK!", 2, 1000, "---", "---", "000", FullInfo},
    {"InfoIncomplete", 5, 0, false, {"refuse-register=0xFF43,times=always"}, "Error: Device info error!", 3, 0, "---",
     "---", "000", InfoWithoutTest},
    {"ProjectInfo", 1, 0, false, {}, "Project info updated", 2, 1000, "---", Project, "000", ""},
    {"ProjectInfoShort", 1, 0, false, {"short-read=0xFF30"}, "Error - Update project info", 3, 0, "---", "Error",
     "000", ""},
    {"StatusUnlocked", 2, 0, false, {"device-status=0"}, "Device status updated", 2, 1000, "Unlocked", "---", "000",
     ""},
    {"StatusLocked", 2, 0, false, {"device-status=1"},
     "Device status updated - Waiting for unlock parameters command", 2, 1000, "Locked", "---", "110", ""},
    {"StatusOther", 2, 0, false, {"device-status=2"}, "Device status updated", 2, 1000, "Unknown", "---", "110", ""},
    {"StatusFailed", 2, 0, false, {"refuse-register=0xFF9B,times=always"}, "Error - Update device status", 3, 0,
     "Error", "---", "000", ""},
    {"Unlock", 3, 0, false, {}, "Unlock parameters done", 2, 1000, "Unlocked", Project, LinkUnlockFlag, ""},
    {"UnlockRefused", 3, 0, false, {"refuse-register=0xFF9A,times=always"}, "Error - Unlock parameters", 3, 0,
     "Error", "---", "000", ""},
    {"Reboot", 4, 0, false, {}, "Reboot device done", 2, 1000, "---", "---", "000", ""},
    {"RebootRefused", 4, 0, false, {"refuse-register=0xFF9C,times=always"}, "Error - Reboot device", 3, 0, "---",
     "---", "000", ""},
    {"BothWithUnlock", 0, 0, true, {}, "PROGRAM - Download completed", 2, 1000, "Unlocked", Project, LinkUnlockFlag,
     ""},
    {"BothUnlockRefused", 0, 0, true, {"refuse-register=0xFF9A,times=always"}, "Error - Unlock parameters", 3, 0,
     "Error", "---", "000", ""},
    {"BothWaitingForUnlock", 0, 0, false, {}, "PROGRAM - Download completed. Waiting for unlock parameters command",
     2, 1000, "Locked", "---", "110", ""},
    // A poll that never saw 1 is not reported as completed.
    {"ProgramNeverChecked", 0, 1, false, {"remote-result=0"}, "PROGRAM - Error ???", 2, 0, "Locked", "---", "110",
     ""},
    // Pages the controller never confirmed end the job in error, before the program goes.
    {"BothPagesNotUpdated", 0, 0, false, {"remote-result=0"}, "Finished: Orma - Not updated", 3, 0, "Download Orma",
     "---", "000", ""},
    {"PagesOnlyWithUnlock", 0, 2, true, {}, "Orma - Download completed", 2, 1000, "Unlocked", Project, "000", ""},
    {"PagesOnlyNotUpdated", 0, 2, false, {"remote-result=0"}, "Finished: Orma - Not updated", 3, 0, "Download Orma",
     "---", "000", ""},
    {"OtherCodeDownloads", 6, 1, false, {}, "PROGRAM - Download completed. Waiting for unlock parameters command", 2,
     1000, "Locked", "---", "110", ""},
    {"TargetOutsideSendsNothing", 0, 5, false, {}, "Start remote download", 2, 1000, "Unlocked", Project, "000", ""},
};

// GoogleTest finds this overload through the row's namespace and prints the name instead of the
// raw bytes of the struct when a case fails.
void PrintTo(const EndRow& row, std::ostream* out) { *out << row.name; }

// The order is fixed by the table: "110" means unlock and reboot are enabled and no unlock was
// sent.
std::string flags(const Varnu::CTRLJET::RemoteStatus& s) {
  return std::string{s.remoteUnlockEnabled ? '1' : '0', s.remoteRebootEnabled ? '1' : '0',
                     s.remoteUnlockSent ? '1' : '0'};
}

// The texts and the clock work by being alive during the test, so the body never names them.
// Without the English texts the messages would hold text names such as STR_MSG_SEND_FILE_SIZE, as
// in RemoteFailureTest.
class EndStates : public ::testing::TestWithParam<std::tuple<Link, EndRow>> {
 protected:
  modbustest::EnglishTexts english;
  SkippedSleeps clock;
  JobLogs logs;
};

TEST_P(EndStates, LeaveTheWindowWithTheRowsValues) {
  const auto& [link, row] = GetParam();
  SimWindow sim(link, row.faults);
  JobSettings settings = sim.settings();
  settings.operation = row.operation;
  settings.target = row.target;
  settings.params[Str(u"automaticUnlockPar")] = Str(row.automaticUnlock ? u"1" : u"0");
  settings.params[Str(u"downloadFileName")] = Str(u"C:\\work/plant.tvxp");
  // Both differ from the images the simulator starts with, so an image that was not sent can be
  // told from one that was.
  const bVect program{1, 2, 3}, pages{4, 5};
  runWholeJob(settings, logs, program, pages);

  const Varnu::CTRLJET::RemoteStatus s = status();
  EXPECT_EQ(row.message, s.remoteMessageText.toUtf8());
  EXPECT_EQ(row.state, s.remoteJobState);
  EXPECT_EQ(row.progress, s.remoteProgress);
  EXPECT_EQ(row.deviceStatus, s.remoteDeviceStatusText.toUtf8());
  EXPECT_EQ(row.projectInfo, s.remoteProjectInfoText.toUtf8());
  const std::string linkFlags = link == Link::Tcp ? "001" : "010";
  // The Unlock row thus expects "001" over TCP and "010" over RTU, while PagesOnlyWithUnlock
  // spells out "000" for both links.
  EXPECT_EQ(std::string(row.flags) == LinkUnlockFlag ? linkFlags : row.flags, flags(s));
  EXPECT_EQ(row.info, s.remoteInfoText.toUtf8());
  EXPECT_TRUE(s.remoteHwChecked);
  // Code 6 takes the same path as 0, as the OtherCodeDownloads row shows; the other operations
  // send no image to compare.
  if (row.operation == 0 || row.operation == 6) {
    const bVect oldProgram{0xDE, 0xAD}, oldPages{0xBE, 0xEF};
    // The message is the only mark of this ending in a row, so a changed text must be changed here
    // too.
    const bool stoppedAtPages = std::string(row.message) == "Finished: Orma - Not updated";
    // And binds before or: the stop at the pages matters for target 0 only. BothPagesNotUpdated
    // expects the old program, but BothUnlockRefused the new one, because the unlock fails after
    // both images have gone.
    EXPECT_EQ((row.target == 0 && !stoppedAtPages) || row.target == 1 ? program : oldProgram, sim.program()) << "program";
    // No exception for the stop: pages that were never confirmed have still been written to the
    // controller.
    EXPECT_EQ(row.target == 0 || row.target == 2 ? pages : oldPages, sim.pages()) << "pages";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, EndStates, ::testing::Combine(::testing::Values(Link::Tcp, Link::Rtu),
                                                            ::testing::ValuesIn(EndRows)),
                         [](const auto& info) {
                           // Gives names such as Tcp_InfoComplete. They must be unique and hold
                           // only letters, digits and underscores, which binds the row names as
                           // well.
                           return std::string(std::get<0>(info.param) == Link::Tcp ? "Tcp_" : "Rtu_") +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace remotetest
