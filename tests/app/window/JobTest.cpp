// Jobs started from the window against a simulated controller on a pseudo-terminal bound to a
// COM name in the test's registry file: the start, the 10 ms poll, the end's box and the idle
// window, abort and close, and the unattended endings.
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "ctrlJet/local/DwlStatus.h"
#include "ctrlJet/local/LocalJob.h"

namespace {

using Box = testsupport::RecordingDialogs::Box;
using kestra::window::TfrmKestra;
using Varnu::Str;

class WindowJobs : public windowtest::JobWindow, public ::testing::Test {
 protected:
  WindowJobs() : JobWindow("COM61", localRealBelowMs) {}

  void startController(const std::vector<std::string>& faultSpecs = {}) { startOnPty("orvo210.ini", faultSpecs); }

  // A window with the mode-0 product, its shipped program and the simulator's port chosen.
  TfrmKestra& openWindow() {
    openLocalWindow(QStringLiteral("ORVO-210"));
    window->setBinaryFileFromPath(false, windowtest::str(tree.path("Products/Orvo210/V1.1.0/orvo210_app.bin").string()));
    return *window;
  }

  bool idle() const { return inputsRestored() && Varnu::CTRLJET::dwlStatus().snapshot().dwlJobState == 0; }

  std::string phase() const { return window->get<QLabel>("lblPhaseMessage")->text().toStdString(); }
};

TEST_F(WindowJobs, ADownloadEndsInItsInfoBoxWithTheWindowIdleAgain) {
  startController();
  openWindow().get<QPushButton>("bitBtnDownload")->click();
  EXPECT_TRUE(window->followingJob());
  EXPECT_FALSE(window->get<QWidget>("grpSelectProduct")->isEnabled()) << "busy while the job runs";
  ASSERT_TRUE(waitForEnd());
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].box, Box::InfoBox);
  EXPECT_NE(dialogs.shown()[0].text.toUtf8().find("Download OK!"), std::string::npos);
  EXPECT_TRUE(idle());
  EXPECT_EQ(window->get<QLabel>("lblConnectedController")->text(), QStringLiteral("ORVO-210 (HwF: ORVO)"));
}

TEST_F(WindowJobs, DeviceInformationShowsTheControllersTextAndNoInfoBox) {
  startController();
  openWindow().get<QPushButton>("bitBtnGetInfo")->click();
  ASSERT_TRUE(waitForEnd());
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].box, Box::Information);
  EXPECT_NE(dialogs.shown()[0].text.toUtf8().find("21001"), std::string::npos) << dialogs.shown()[0].text.toUtf8();
  EXPECT_TRUE(idle());
}

TEST_F(WindowJobs, AbortWaitsForTheJobAndRefusesAStartMeanwhile) {
  startController({"drop-reply,times=always"});
  openWindow().get<QPushButton>("bitBtnDownload")->click();
  window->get<QPushButton>("bitBtnAbort")->click();
  EXPECT_EQ(phase(), "Finished: Download aborted!");
  EXPECT_TRUE(window->get<QWidget>("bitBtnDownload")->isEnabled()) << "inputs return at once";
  window->get<QPushButton>("bitBtnDownload")->click();
  EXPECT_EQ(dialogs.shown().size(), 2u) << "the start refused with the waiting text again";
  ASSERT_TRUE(waitForEnd());
  const auto shown = dialogs.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1], shown[0]);
  EXPECT_EQ(shown.front().text, Str(u"Waiting for trasmission abort (this takes a few seconds) ..."));
  EXPECT_EQ(shown.back().box, Box::InfoBox);
  EXPECT_NE(shown.back().text.toUtf8().find("Aborted!"), std::string::npos) << shown.back().text.toUtf8();
  EXPECT_TRUE(idle());
}

TEST_F(WindowJobs, CloseDuringAnUploadStopsFollowingAndJoinsTheJob) {
  startController({"drop-reply,times=always"});
  openWindow();
  window->get<QAbstractButton>("optActionUpload")->setChecked(true);
  window->get<QLineEdit>("edtBinaryFile")->setText(QString::fromStdString(tree.path("readback.bin").string()));
  window->get<QPushButton>("bitBtnDownload")->click();
  ASSERT_TRUE(window->followingJob());
  window->get<QPushButton>("bitBtnClose")->click();
  EXPECT_FALSE(window->followingJob());
  EXPECT_TRUE(window->joinJobs());
  EXPECT_FALSE(Varnu::CTRLJET::localJobExists());
  // The poll has stopped, so no tick comes later: what the end still had posted is handled here.
  QCoreApplication::processEvents();
  ASSERT_EQ(dialogs.shown().size(), 1u) << "no Info box after the close";
  EXPECT_EQ(dialogs.shown()[0], (testsupport::RecordingDialogs::Shown{Box::Warning, Str(u"Upload aborted!")}));
  Varnu::CTRLJET::dwlStatus().resetState();
}

// An unattended run that shows no box ends a refused start as a failed job: "ERROR" and the
// refusal's text in the result file, and the window closes.
TEST_F(WindowJobs, AnUnattendedRefusalEndsTheRunWithErrorAndItsText) {
  openWindow();
  window->setBinaryFileFromPath(false, windowtest::str(tree.path("missing.bin").string()));
  window->get<QLineEdit>("edtBinaryFile")->setText(QString::fromStdString(tree.path("missing.bin").string()));
  window->unattendedRun = window->showWindow = window->resultFile = true;
  window->resultFileSuffix = u"X";
  window->show();
  window->startDwlOp(0, false);
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_FALSE(window->isVisible()) << "closed";
  EXPECT_EQ(testsupport::TempFolder::read(tree.path("bin/progRepX.txt")).rfind("ERROR\r\nFile not found!\n", 0), 0u);
}

TEST_F(WindowJobs, AResultFileThatCannotBeWrittenIsLoggedAndTheRunStillCloses) {
  startController();
  openWindow();
  std::filesystem::create_directories(tree.path("bin/progRepX.txt"));
  window->unattendedRun = window->showWindow = window->resultFile = true;
  window->resultFileSuffix = u"X";
  window->show();
  window->startDwlOp(0, false);
  ASSERT_TRUE(waitForEnd());
  EXPECT_FALSE(window->isVisible()) << "closed";
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_TRUE(std::filesystem::is_directory(tree.path("bin/progRepX.txt")));
  EXPECT_TRUE(logged("progRepX.txt"));
}

}  // namespace
