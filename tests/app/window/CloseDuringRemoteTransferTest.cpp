// Closing the window while the controller holds back its reply to the pages' stop command (a
// controller stores the pages before it answers; over TCP the job waits up to 30 s for that
// reply): the close asks the job to end, the wait sees it at its next poll, and the exit's
// bounded join finds the job ended, so nothing is left running when the program's objects go.
#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "RemoteWindowJobs.h"

namespace {

using remotewindow::Link;
using remotewindow::WindowRemoteJobs;

class CloseDuringRemoteTransfer : public WindowRemoteJobs {
 protected:
  // Only catches a hang.
  static constexpr int jobEndsWithinMs = 300000;

  std::vector<std::string> transcript() {
    return (*sim)->inspect([](ctrlsim::Controller& c) { return c.transcript().lines(); });
  }

  // The Modbus requests the controller answered before the first stop command.
  std::size_t requestsBeforeTheStopCommand() {
    const std::vector<std::string> lines = transcript();
    const auto stop = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("Modbus request id=1 fn=06 addr=FF97 value=2") != std::string::npos;
    });
    const auto requests = std::count_if(lines.begin(), stop, [](const std::string& line) {
      return line.find("-- Modbus TCP request") != std::string::npos;
    });
    // The stop command's own request line comes before its description.
    return requests > 0 ? static_cast<std::size_t>(requests - 1) : 0;
  }

  bool replyHeldBack() {
    const std::vector<std::string> lines = transcript();
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return line.find("ms late") != std::string::npos; });
  }

  void downloadPages() {
    window->get<QPushButton>("bitBtnDownload")->click();
    ASSERT_TRUE(window->followingJob());
  }
};

TEST_P(CloseDuringRemoteTransfer, TheExitFindsTheJobEndedWithinItsBound) {
  window->get<QComboBox>("cbDownload_RemDwl")->setCurrentIndex(2);
  window->cbDownload_RemDwlChange();
  window->show();
  // A whole run first: it counts the requests that come before the stop command.
  downloadPages();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !window->followingJob(); }, jobEndsWithinMs));
  const std::size_t before = requestsBeforeTheStopCommand();
  ASSERT_GT(before, 0u);
  (*sim)->inspect([before](ctrlsim::Controller& c) {
    c.faults().add(ctrlsim::Faults::parse("late-reply=40000,on=modbus,skip=" + std::to_string(before)));
  });

  downloadPages();
  ASSERT_TRUE(QTest::qWaitFor([this] { return replyHeldBack(); }, jobEndsWithinMs)) << "no stop command came";
  window->close();
  // The stop command's answer comes 40 s late: a job that waited for it would outlast the exit's
  // bound, and the join would say so.
  EXPECT_TRUE(window->joinJobs());
  EXPECT_EQ(Varnu::CTRLJET::CurrentRemoteJet::get(), nullptr) << "the job is still registered";
}

INSTANTIATE_TEST_SUITE_P(Tcp, CloseDuringRemoteTransfer, ::testing::Values(Link::Tcp), remotewindow::linkName);

}  // namespace
