// Abort pressed while a remote job identifies a controller that answers nothing: the job ends
// aborted at its next read instead of running out the identification's attempts (45 s over TCP),
// its last message stands in the phase line and the window is idle again.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>

#include "RemoteWindowJobs.h"

namespace {

using remotewindow::Link;
using remotewindow::WindowRemoteJobs;
using Box = testsupport::RecordingDialogs::Box;
using Shown = testsupport::RecordingDialogs::Shown;

class WindowRemoteAbort : public WindowRemoteJobs {
 protected:
  // Only catches a hang: a job that ran on after the abort is told by the requests it made.
  static constexpr int endsWithinMs = 300000;

  std::size_t requestsSeen() {
    return (*sim)->inspect([](ctrlsim::Controller& c) {
      const auto& lines = c.transcript().lines();
      return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Modbus request") != std::string::npos;
      }));
    });
  }
};

TEST_P(WindowRemoteAbort, TheJobEndsAtItsNextReadAndTheWindowIsIdle) {
  (*sim)->inspect([](ctrlsim::Controller& c) {
    c.faults().add(ctrlsim::Faults::parse("drop-reply,on=modbus,times=always"));
  });
  window->get<QPushButton>("bitBtnDownload")->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return requestsSeen() > 0; }, endsWithinMs)) << "the job never asked";
  window->get<QPushButton>("bitBtnAbort")->click();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !window->followingJob(); }, endsWithinMs));
  EXPECT_LT(requestsSeen(), 4u) << "the identification ran on after the abort";
  ASSERT_EQ(dialogs.shown().size(), 1u) << "a remote job's end shows no box";
  EXPECT_EQ(dialogs.shown()[0],
            (Shown{Box::Warning, Varnu::Str(u"Waiting for trasmission abort (this takes a few seconds) ...")}));
  EXPECT_EQ(window->get<QLabel>("lblPhaseMessage")->text().toStdString(), "Finished: Download aborted!");
  EXPECT_TRUE(idle());
}

INSTANTIATE_TEST_SUITE_P(Links, WindowRemoteAbort, ::testing::Values(Link::Tcp, Link::Rtu), remotewindow::linkName);

}  // namespace
