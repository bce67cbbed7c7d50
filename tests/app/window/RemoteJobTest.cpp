// Remote jobs started from the window against the simulated controller's register window, over
// Modbus TCP on a loopback port and Modbus RTU on a pseudo-terminal bound to a COM name: the
// start from the remote pages, the poll's remote branch and the idle window at the end.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "RemoteWindowJobs.h"

namespace {

using remotewindow::Link;
using remotewindow::WindowRemoteJobs;
using windowtest::fileBytes;
using remotewindow::linkName;

TEST_P(WindowRemoteJobs, EachTargetLandsInTheControllerAndLeavesTheWindowIdle) {
  const bVect program = fileBytes(this->program());
  const bVect pages = fileBytes(tree.path("Products/Tessa5E/V2.4.0/tessa5e_app.tvxe"));
  struct Case {
    int target;
    bool programLands;
    bool pagesLand;
  };
  for (const Case& c : {Case{1, true, false}, Case{2, false, true}, Case{0, true, true}}) {
    (*sim)->inspect([](ctrlsim::Controller& controller) {
      controller.storage().program.clear();
      controller.storage().pages.clear();
    });
    window->get<QComboBox>("cbDownload_RemDwl")->setCurrentIndex(c.target);
    window->get<QPushButton>("bitBtnDownload")->click();
    EXPECT_FALSE(window->get<QWidget>("grpSelectProduct")->isEnabled()) << "busy while the job runs";
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(idle());
    ASSERT_TRUE(dialogs.shown().empty()) << dialogs.shown().front().text.toUtf8();
    const bVect expectProgram = c.programLands ? program : bVect{};
    const bVect expectPages = c.pagesLand ? pages : bVect{};
    EXPECT_EQ(stored(&ctrlsim::Storage::program), expectProgram) << "target " << c.target;
    EXPECT_EQ(stored(&ctrlsim::Storage::pages), expectPages) << "target " << c.target;
  }
  EXPECT_EQ(window->get<QLabel>("lblConnectedController")->text(), QStringLiteral("TESSA-5E (HwF: TESSA)"));
  EXPECT_EQ(window->get<QLabel>("lblDeviceData_RemDwl")->text().toStdString(), "Num: 12 - Ver: 3 - Rev: 7 - Check: 41");
  const std::string log = jobLog();
  EXPECT_NE(log.find("Action: Download"), std::string::npos) << log;
  EXPECT_NE(log.find("Target: 2"), std::string::npos);
}

TEST_P(WindowRemoteJobs, TheInformationButtonsFillTheirLabels) {
  struct Case {
    const char* button;
    const char* label;
    const char* shown;  // the status text is its key: the test has no language database
    const char* action;
  };
  const Case cases[] = {
      {"spGetDeviceData_RemDwl", "lblDeviceData_RemDwl", "Num: 12 - Ver: 3 - Rev: 7 - Check: 41", "Action: Project Info"},
      {"bitBtnDeviceStatus_RemDwl", "lblDeviceStatus_RemDwl", "STR_MSG_UNLOCKED", "Action: Device status"},
  };
  for (const Case& c : cases) {
    window->get<QAbstractButton>(c.button)->click();
    EXPECT_EQ(window->get<QLabel>(c.label)->text(), QStringLiteral("---"));
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(idle());
    EXPECT_EQ(window->get<QLabel>(c.label)->text().toStdString(), c.shown);
    EXPECT_NE(jobLog().find(c.action), std::string::npos) << c.action;
  }
  EXPECT_TRUE(dialogs.shown().empty());
}

// Over TCP only: over RTU the serial layer waits for each reply in slices slept on the program
// clock, so skipped sleeps would run the clock past the hold-off while the job still reads.
class WindowRemoteHoldOff : public WindowRemoteJobs {};

TEST_P(WindowRemoteHoldOff, TheAutomaticUnlockHoldsRebootOffForFortyFiveSeconds) {
  window->get<QComboBox>("cbDownload_RemDwl")->setCurrentIndex(1);
  window->get<QPushButton>("bitBtnDownload")->click();
  ASSERT_TRUE(waitForEnd());
  auto* reboot = window->get<QWidget>("bitBtnReboot_RemDwl");
  // Ticks of the hold-off after the job's end: the first would have enabled the button.
  int ticks = 0;
  QObject counting;
  QObject::connect(window->get<QTimer>("TimerShowReboot"), &QTimer::timeout, &counting, [&ticks] { ++ticks; });
  ASSERT_TRUE(QTest::qWaitFor([&ticks] { return ticks >= 2; }, jobTimeoutMs));
  EXPECT_FALSE(reboot->isEnabled()) << "held off although the job enabled it";
  clock.sleepMs(45001);
  EXPECT_TRUE(QTest::qWaitFor([reboot] { return reboot->isEnabled(); }, jobTimeoutMs));
  EXPECT_TRUE(Varnu::CTRLJET::remoteStatus().snapshot().remoteRebootEnabled);
}

TEST_P(WindowRemoteJobs, AnEmptyFieldOnTheInactivePageRefusesTheStartAndLeavesTheWindowIdle) {
  const bool tcp = GetParam() == Link::Tcp;
  edit(tcp ? "edtPreAddress_RemDwl" : "edtUID_RemDwlTCP", "");
  window->get<QPushButton>("bitBtnDownload")->click();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].box, testsupport::RecordingDialogs::Box::Error);
  EXPECT_EQ(dialogs.shown()[0].text.toUtf8(),
            std::string("The setting ") + (tcp ? "RemDwl_PreAddr" : "RemDwlTCP_UID") + " is not a number: \"\"!");
  EXPECT_FALSE(window->followingJob());
  EXPECT_TRUE(idle());
}

INSTANTIATE_TEST_SUITE_P(Links, WindowRemoteJobs, ::testing::Values(Link::Tcp, Link::Rtu), linkName);
INSTANTIATE_TEST_SUITE_P(Tcp, WindowRemoteHoldOff, ::testing::Values(Link::Tcp), linkName);

}  // namespace
