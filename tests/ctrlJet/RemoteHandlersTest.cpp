// How the remote job's body ends when something raises: a terminate request in the result poll,
// a connection that cannot be made, a port name that is no number; and what it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ctrlJet/support/SimWindow.h"
#include "links/modbus/support/EnglishTexts.h"

namespace remotetest {
namespace {

using Varnu::CTRLJET::CurrentRemoteJet;

// Skips the pauses and asks the job to stop once it waits for the controller's verdict.
class StopWhileWaiting : public SkippedSleeps {
 public:
  // The request comes from inside the job's own pause, so it lands in the wait for the verdict
  // without any timing between threads. It is made before the pause is skipped, and repeated at
  // each further pause while that text stands.
  void sleepMs(uint32_t ms) override {
    if (status().remoteMessageText.find(u"Waiting a few seconds") != Str::npos) CurrentRemoteJet::terminate();
    SkippedSleeps::sleepMs(ms);
  }
};

// Waits, bounded, until the simulator has seen every connection of ours close.
bool allClosed(SimWindow& sim) {
  // Gives up after 200 looks 10 ms apart, about two seconds. Equal counts include zero on both
  // sides, so the answer means something only after a job has connected.
  for (int i = 0; i < 200; ++i) {
    if (sim.count("TCP connection accepted") == sim.count("TCP connection closed")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class Handlers : public ::testing::Test {
 protected:
  modbustest::EnglishTexts english;
  JobLogs logs;
};

// State 4 keeps an abort apart from a failure, which ends in 3. No request naming FF99 may have
// reached the simulator.
TEST_F(Handlers, ATerminateRequestInThePollEndsAborted) {
  StopWhileWaiting clock;
  SimWindow sim(Link::Tcp);
  JobSettings settings = sim.settings();
  settings.target = 1;
  runWholeJob(settings, logs, bVect{1, 2});
  const auto s = status();
  EXPECT_EQ(4, s.remoteJobState);
  EXPECT_EQ(Str(u"Aborted! "), s.remoteResultText);
  EXPECT_EQ(Str(u"Finished: Download aborted!"), s.remoteMessageText);
  EXPECT_EQ(0u, sim.count("addr=FF99"));
  EXPECT_TRUE(allClosed(sim));
}

TEST_F(Handlers, ARefusedConnectionEndsWithTheConnectionsText) {
  SkippedSleeps clock;
  JobSettings settings;
  {
    // The simulator lives only in this block: its settings outlast it, so the job gets a port on
    // which nobody listens any more.
    SimWindow gone(Link::Tcp);
    settings = gone.settings();
  }
  runWholeJob(settings, logs);
  const auto s = status();
  const std::string failed = "Connection failed 127.0.0.1:" + std::to_string(settings.tcpPort);
  EXPECT_EQ(3, s.remoteJobState);
  // The result text carries the bare reason, while the message text and the log line put
  // "Finished: " before it.
  EXPECT_EQ(failed, s.remoteResultText.toUtf8());
  EXPECT_EQ("Finished: " + failed, s.remoteMessageText.toUtf8());
  const std::vector<std::string> lines = logs.lines();
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Finished: " + failed));
}

// COMx holds no digits to take a port number from. The job reports this with the general text, and
// the hint appears twice: alone in its own field and after a line break in the result.
TEST_F(Handlers, APortNameWithoutANumberEndsAsAnUnknownError) {
  SkippedSleeps clock;
  JobSettings settings;
  settings.connectionType = MODBUS::ConnectionSerial;
  settings.comPort = "COMx";
  runWholeJob(settings, logs);
  const auto s = status();
  EXPECT_EQ(3, s.remoteJobState);
  EXPECT_EQ(Str(u"Finished: Unknown error"), s.remoteMessageText);
  EXPECT_EQ(Str(u"Check the communication cable and press download button again"), s.remoteHintText);
  EXPECT_EQ(Str(u"Unknown error.\nCheck the communication cable and press download button again"),
            s.remoteResultText);
}

// The master opens the port right after the job, with no wait and no retry, which works only if
// the job has let go of it by the time it counts as ended.
TEST_F(Handlers, OnceTheJobHasEndedThePortOpensAtOnce) {
  SkippedSleeps clock;
  SimWindow sim(Link::Rtu);
  JobSettings settings = sim.settings();
  settings.operation = 1;
  runWholeJob(settings, logs);
  EXPECT_EQ(2, status().remoteJobState);
  MODBUS::TModbusMaster master;
  EXPECT_TRUE(master.OpenCom(7, 19200, 2, 1, true));
  master.CloseCom();
}

TEST_F(Handlers, AJobStoppedBeforeItsBodyPublishesNothing) {
  SkippedSleeps clock;
  SimWindow sim(Link::Tcp);
  JobSettings settings = sim.settings();
  // The job would log to the file that logs reads, so the empty line list below means that nothing
  // was written.
  settings.params[Str(u"logFileName")] = logs.path();
  auto job = std::make_shared<RemoteDownloadJet>(settings.connectionType, Str(u"COM7"), settings.address, 19200, 2,
                                                 0, Str(u"127.0.0.1"), settings.tcpPort, bVect(), bVect(),
                                                 settings.params, 1, 0);
  // The request must come before start: set later, it would race with the body's first steps.
  job->terminate();
  CurrentRemoteJet::start(job);
  // The checks below read the status, the requests and the log, which can be relied on only once
  // the job has ended; without that the test stops here.
  ASSERT_TRUE(job->waitEnded(10000));
  CurrentRemoteJet::release(1000);
  EXPECT_EQ(0, status().remoteJobState);
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_TRUE(logs.lines().empty());
}

}  // namespace
}  // namespace remotetest
