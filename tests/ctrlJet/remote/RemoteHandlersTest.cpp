// How the remote job's body ends when something raises: a terminate request in the result poll
// or while a silent controller keeps the job waiting, a connection that cannot be made, a port
// name that is no number; and what it leaves behind.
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
  void sleepMs(uint32_t ms) override {
    if (status().remoteMessageText.find(u"Waiting a few seconds") != Str::npos) CurrentRemoteJet::terminate();
    SkippedSleeps::sleepMs(ms);
  }
};

// Waits, bounded, until the simulator has seen every connection of ours close.
bool allClosed(SimWindow& sim) {
  for (int i = 0; i < 200; ++i) {
    if (sim.count("TCP connection accepted") == sim.count("TCP connection closed")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Nothing of the job holds the controller's link: the COM port opens, the server has no
// connection of ours.
bool linkReleased(SimWindow& sim, Link link) {
  if (link == Link::Tcp) return allClosed(sim);
  MODBUS::TModbusMaster master;
  const bool opened = master.OpenCom(7, 19200, 2, 1, true);
  master.CloseCom();
  return opened;
}

void expectAborted() {
  const auto s = status();
  EXPECT_EQ(4, s.remoteJobState);
  EXPECT_EQ(Str(u"Aborted! "), s.remoteResultText);
  EXPECT_EQ(Str(u"Finished: Download aborted!"), s.remoteMessageText);
}

class Handlers : public ::testing::Test {
 protected:
  modbustest::EnglishTexts english;
  JobLogs logs;
};

TEST_F(Handlers, ATerminateRequestInThePollEndsAborted) {
  StopWhileWaiting clock;
  SimWindow sim(Link::Tcp);
  JobSettings settings = sim.settings();
  settings.target = 1;
  runWholeJob(settings, logs, bVect{1, 2});
  expectAborted();
  EXPECT_EQ(2u, sim.count("addr=FF99")) << "only the transfer's reads around its start, none of the poll";
  EXPECT_TRUE(allClosed(sim));
}

TEST_F(Handlers, ARefusedConnectionEndsWithTheConnectionsText) {
  SkippedSleeps clock;
  JobSettings settings;
  {
    SimWindow gone(Link::Tcp);
    settings = gone.settings();
  }
  runWholeJob(settings, logs);
  const auto s = status();
  const std::string failed = "Connection failed 127.0.0.1:" + std::to_string(settings.tcpPort);
  EXPECT_EQ(3, s.remoteJobState);
  EXPECT_EQ(failed, s.remoteResultText.toUtf8());
  EXPECT_EQ("Finished: " + failed, s.remoteMessageText.toUtf8());
  const std::vector<std::string> lines = logs.lines();
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Finished: " + failed));
}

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
  settings.params[Str(u"logFileName")] = logs.path();
  auto job = std::make_shared<RemoteDownloadJet>(settings.connectionType, Str(u"COM7"), settings.address, 19200, 2,
                                                 0, Str(u"127.0.0.1"), settings.tcpPort, bVect(), bVect(),
                                                 settings.params, 1, 0);
  job->terminate();
  CurrentRemoteJet::start(job);
  ASSERT_TRUE(job->waitEnded(10000));
  CurrentRemoteJet::release(1000);
  EXPECT_EQ(0, status().remoteJobState);
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_TRUE(logs.lines().empty());
}

// A terminate request while the controller leaves the job waiting: the job ends aborted at its
// next read, in the identification's attempts as in a request's retries, and asks nothing more.
class AbortWhileWaiting : public ::testing::TestWithParam<Link> {
 protected:
  // Starts the whole download and asks it to terminate once the controller has seen a request
  // holding the mark; the requests holding it that the controller saw after the terminate request.
  // One may have been on its way when the request came; a job that waited on for its attempts or
  // retries would send one each.
  size_t stopOnceSeen(SimWindow& sim, const JobSettings& settings, const std::string& mark) {
    const auto job = startWholeJob(settings, logs, bVect{1, 2});
    while (sim.count(mark) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CurrentRemoteJet::terminate();
    const size_t seenWhenAsked = sim.count(mark);
    EXPECT_TRUE(job->waitEnded(60000));
    CurrentRemoteJet::release(1000);
    return sim.count(mark) - seenWhenAsked;
  }

  modbustest::EnglishTexts english;
  testsupport::FastIdleWaits clock;
  JobLogs logs;
};

TEST_P(AbortWhileWaiting, TheIdentificationOfAControllerThatNeverAnswersStopsAtItsNextRead) {
  SimWindow sim(GetParam(), {"drop-reply,on=modbus,times=always"});
  EXPECT_LE(stopOnceSeen(sim, sim.settings(), "Modbus request"), 1u);
  expectAborted();
  EXPECT_EQ(0u, sim.count("addr=FF9D")) << "the transfer never began";
  EXPECT_TRUE(linkReleased(sim, GetParam()));
}

TEST_P(AbortWhileWaiting, ARequestThatGoesUnansweredIsNotTriedAgain) {
  SimWindow sim(GetParam(), {"mute-register=0xFF9D,times=always"});
  JobSettings settings = sim.settings();
  settings.params[Str(u"numRetry")] = Str(u"10");
  EXPECT_LE(stopOnceSeen(sim, settings, "addr=FF9D"), 1u);
  expectAborted();
  EXPECT_LT(sim.count("addr=FF9D"), 3u);
  EXPECT_TRUE(linkReleased(sim, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Links, AbortWhileWaiting, ::testing::Values(Link::Tcp, Link::Rtu), linkName);

}  // namespace
}  // namespace remotetest

namespace remotetest {
namespace {

// The window starts a job while the last one still identifies a silent controller: the old job
// is asked to stop, ends aborted at its next look, and only then does the new body begin, while
// the window's timer reads the status block every 10 ms.
TEST_F(Handlers, AJobStartedWhileAnotherRunsBeginsOnlyOnceTheOtherHasEnded) {
  SkippedSleeps clock;
  SimWindow silent(Link::Rtu, {"drop-reply,on=modbus,times=always"});
  SimWindow answering(Link::Tcp);
  auto build = [this](JobSettings settings, int operation) {
    settings.operation = operation;
    settings.params[Str(u"logFileName")] = logs.path();
    return std::make_shared<RemoteDownloadJet>(settings.connectionType, Str(settings.comPort.c_str()),
                                               settings.address, settings.baudRate, settings.parity,
                                               settings.stopBits, Str(settings.ipAddress.c_str()), settings.tcpPort,
                                               bVect{1}, bVect{2}, settings.params, operation, 0);
  };
  std::atomic<bool> reading{true};
  std::vector<int32_t> states;
  std::thread timer([&] {
    while (reading) {
      states.push_back(status().remoteJobState);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto first = build(silent.settings(), 0);
  CurrentRemoteJet::start(first);
  for (int i = 0; i < 500 && status().remoteJobState != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(1, status().remoteJobState) << "the first body never began";
  const auto second = build(answering.settings(), 1);
  CurrentRemoteJet::start(second);
  ASSERT_TRUE(second->waitEnded(60000));
  CurrentRemoteJet::release(1000);
  reading = false;
  timer.join();

  EXPECT_TRUE(first->waitEnded(0));
  EXPECT_EQ(2, status().remoteJobState);
  EXPECT_EQ(Str(u"Project info updated"), status().remoteMessageText);
  const std::vector<std::string> lines = logs.lines();
  const auto aborted = std::find(lines.begin(), lines.end(), "Finished: Download aborted!");
  const auto connecting = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& line) { return line.rfind("Connecting", 0) == 0; });
  ASSERT_NE(lines.end(), aborted);
  EXPECT_LT(aborted - lines.begin(), connecting - lines.begin());
  EXPECT_EQ(1u, answering.count("addr=FF30"));
  EXPECT_FALSE(states.empty());
}

}  // namespace
}  // namespace remotetest
