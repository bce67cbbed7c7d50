// Remote jobs started from the window against the simulated controller's register window, over
// Modbus TCP on a loopback port and Modbus RTU on a pseudo-terminal bound to a COM name: the
// start from the remote pages, the poll's remote branch and the idle window at the end.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "WindowTestSupport.h"
#include "ctrlJet/CurrentRemoteJet.h"
#include "ctrlJet/RemoteStatus.h"
#include "platform/ExePath.h"

namespace {

enum class Link { Tcp, Rtu };

bVect fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return bVect(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WindowRemoteJobs : public windowtest::JobWindow, public ::testing::TestWithParam<Link> {
 protected:
  WindowRemoteJobs() : JobWindow("COM62") {
    ctrlsim::Profile profile = ctrlsim::loadProfile(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/tessa5e.ini");
    profile.resultDelayMs = 0;
    ctrlsim::SimulatorOptions options;
    options.pty = GetParam() == Link::Rtu;
    options.tcpPort = GetParam() == Link::Tcp ? 0 : -1;
    startSimulator(profile, ctrlsim::Faults{}, options);
    std::error_code absent;
    jobLogStart = std::filesystem::file_size(jobLogPath(), absent);
    if (absent) jobLogStart = 0;
    openWindow();
  }
  ~WindowRemoteJobs() override {
    window.reset();
    Varnu::CTRLJET::CurrentRemoteJet::release(5000);
  }

  // The protected product, its newer project file and the page of the link, set to reach the
  // simulator.
  void openWindow() {
    window = windowtest::openWindow(tree);
    auto* products = window->get<QComboBox>("cmbProductType");
    products->setCurrentIndex(products->findText(QStringLiteral("TESSA-5E")));
    window->cmbProductTypeChange();
    const bool tcp = GetParam() == Link::Tcp;
    window->get<QTabWidget>("pgControlConnection")->setCurrentIndex(tcp ? 3 : 2);
    window->pgControlConnectionChange();
    window->get<QLineEdit>("edtBinaryFile_RemDwl")->setText(QString::fromStdString(program().string()));
    for (const char* side : {"", "Post"}) {
      const QString fields[] = {"127", "0", "0", "1"};
      for (int field = 0; field < 4; ++field)
        edit("edtIPField" + std::to_string(field + 1) + side + "_RemDwlTCP", fields[field]);
      edit(std::string("edtPortNum") + side + "_RemDwlTCP", tcp ? QString::number((*sim)->tcpPort()) : "502");
    }
    for (const char* baud : {"cbPreBaud_RemDwl", "cbPostBaud_RemDwl"})
      window->get<QComboBox>(baud)->setCurrentIndex(window->get<QComboBox>(baud)->findText("19200"));
    window->get<QComboBox>("cmbCOM_RemDwl")->setEditText("COM62");
  }
  void edit(const std::string& name, const QString& text) { window->get<QLineEdit>(name)->setText(text); }
  std::filesystem::path program() const { return tree.path("Products/Tessa5E/V2.4.0/tessa5e_app.tvxb"); }

  bool idle() const { return inputsRestored() && Varnu::CTRLJET::remoteStatus().snapshot().remoteJobState == 0; }
  bVect stored(bVect ctrlsim::Storage::*image) {
    return (*sim)->inspect([image](ctrlsim::Controller& c) { return c.storage().*image; });
  }
  // What this test added to the job log the window and the job write beside the executable
  // (the other tests of this program may add to it meanwhile).
  static std::string jobLogPath() { return platform::executablePath() + "_RemoteDownload.log"; }
  std::string jobLog() const {
    std::ifstream in(jobLogPath());
    in.seekg(static_cast<std::streamoff>(jobLogStart));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::uintmax_t jobLogStart = 0;
};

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
  QTest::qWait(250);
  EXPECT_FALSE(reboot->isEnabled()) << "held off although the job enabled it";
  clock.sleepMs(45001);
  EXPECT_TRUE(QTest::qWaitFor([reboot] { return reboot->isEnabled(); }, 1000));
  EXPECT_TRUE(Varnu::CTRLJET::remoteStatus().snapshot().remoteRebootEnabled);
}

TEST_P(WindowRemoteJobs, AnEmptyFieldOnTheInactivePageRefusesTheStartAndLeavesTheWindowIdle) {
  edit(GetParam() == Link::Tcp ? "edtPreAddress_RemDwl" : "edtUID_RemDwlTCP", "");
  window->get<QPushButton>("bitBtnDownload")->click();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].box, testsupport::RecordingDialogs::Box::InfoBox);
  EXPECT_EQ(dialogs.shown()[0].text.toUtf8(), "STR_MSG_EXCEPTION_NOT_MANAGED");
  EXPECT_FALSE(window->followingJob());
  EXPECT_TRUE(idle());
}

std::string linkName(const ::testing::TestParamInfo<Link>& info) { return info.param == Link::Tcp ? "Tcp" : "Rtu"; }

INSTANTIATE_TEST_SUITE_P(Links, WindowRemoteJobs, ::testing::Values(Link::Tcp, Link::Rtu), linkName);
INSTANTIATE_TEST_SUITE_P(Tcp, WindowRemoteHoldOff, ::testing::Values(Link::Tcp), linkName);

}  // namespace
