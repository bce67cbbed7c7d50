// Closing the window while a mode-1 download writes the controller, on the program's own road:
// the close ends the message loop at once, and the exit's bounded join lets the aborted job
// drive its run lines, so the controller is left running its program, not held in its boot ROM.
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "ctrlJet/local/DwlStatus.h"
#include "ctrlJet/local/LocalJob.h"

namespace {

class CloseDuringDownload : public windowtest::JobWindow, public ::testing::Test {
 protected:
  CloseDuringDownload() : JobWindow("COM61", localRealBelowMs) {}

  // The controller's notes on its lines and its state, from the kernel's start on.
  std::vector<std::string> lineNotesSinceTheKernel() {
    const std::vector<std::string> lines = (*sim)->inspect([](ctrlsim::Controller& c) { return c.transcript().lines(); });
    std::vector<std::string> notes;
    bool kernel = false;
    for (const std::string& line : lines) {
      const size_t tag = line.find(" -- ");
      if (tag == std::string::npos) continue;
      const std::string note = line.substr(tag + 4);
      kernel = kernel || note == "RAM kernel runs";
      if (kernel && (note.rfind("DTR ", 0) == 0 || note == "held in reset" || note == "boot ROM" || note == "run mode" ||
                     note == "port closed by the host"))
        notes.push_back(note);
    }
    return notes;
  }
};

TEST_F(CloseDuringDownload, TheJobDrivesItsRunLinesAndIsJoinedAtExit) {
  startOnPty("orvo320.ini");
  openLocalWindow(QStringLiteral("ORVO-320"));
  window->setBinaryFileFromPath(false, windowtest::str(tree.path("Products/Orvo320/V3.0.0/orvo320_app.bin").string()));
  window->show();
  window->get<QPushButton>("bitBtnDownload")->click();
  ASSERT_TRUE(window->followingJob());

  // The user closes the window once the kernel is writing the flash.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (!(*sim)->inspect([](ctrlsim::Controller& c) { return c.transcript().contains("RAM kernel runs"); })) return;
    closer.stop();
    window->get<QPushButton>("bitBtnClose")->click();
  });
  closer.start(1);
  QTimer::singleShot(jobTimeoutMs, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QApplication::exec(), 0) << "the close ended the loop";
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->followingJob());
  EXPECT_TRUE(window->joinJobs());

  EXPECT_FALSE(Varnu::CTRLJET::localJobExists()) << "joined";
  const Varnu::CTRLJET::DwlStatus end = Varnu::CTRLJET::dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, Varnu::CTRLJET::JobAborted) << end.dwlPhaseText.toUtf8();
  // DTR pulses with RTS released: the processor leaves reset into its program.
  EXPECT_EQ(lineNotesSinceTheKernel(), (std::vector<std::string>{"DTR on, RTS on", "held in reset", "DTR on, RTS off",
                                                                 "DTR off, RTS off", "run mode", "port closed by the host"}));
  using Shown = testsupport::RecordingDialogs::Shown;
  EXPECT_EQ(dialogs.shown(), (std::vector<Shown>{{testsupport::RecordingDialogs::Box::Warning, Varnu::Str(u"Download aborted!")}}))
      << "the close's warning, and no Info box after it";
  Varnu::CTRLJET::dwlStatus().resetState();
}

}  // namespace
