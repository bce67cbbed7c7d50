// The wait for the controller's verdict on an image: how long it waits before reading, how often
// it reads, what its message and job log say, and where a terminate request ends it. The
// result register is played by a scripted master; the pauses run on the virtual clock.
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "ctrlJet/support/RecordingMaster.h"
#include "ctrlJet/support/RemoteJob.h"
#include "links/modbus/support/EnglishTexts.h"

namespace remotetest {
namespace {

// Each read of the result register takes the next scripted answer (nothing: a failed read);
// when the script runs out, every read answers the last value.
class ResultMaster : public RecordingMaster {
 public:
  ResultMaster(std::shared_ptr<Recording> recording, std::deque<std::optional<uint16_t>> answers)
      : RecordingMaster(std::move(recording)), answers_(std::move(answers)) {}
  MODBUS::TRegisters ReadHoldingRegisters(uint8_t slave, uint16_t start, int32_t count, bool alternative,
                                          uint16_t transactionId, uint16_t protocolId) override {
    RecordingMaster::ReadHoldingRegisters(slave, start, count, alternative, transactionId, protocolId);
    const std::optional<uint16_t> answer = answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    MODBUS::TRegisters registers;
    if (answer) registers.Add(*answer);
    return registers;
  }

 private:
  std::deque<std::optional<uint16_t>> answers_;
};

// The virtual clock that notes the job's message at every pause and can stop the job at one.
class WatchingClock : public platform::VirtualClock {
 public:
  void sleepMs(uint32_t ms) override {
    messages.push_back(status().remoteMessageText.toUtf8());
    if (++sleeps == terminateAtSleep && job) job->terminate();
    VirtualClock::sleepMs(ms);
  }
  std::vector<std::string> messages;
  int sleeps = 0;
  int terminateAtSleep = -1;
  RemoteDownloadJet* job = nullptr;
};

class ResultPoll : public ::testing::Test {
 protected:
  ResultPoll() { platform::setClock(&clock); }
  ~ResultPoll() override { platform::setClock(nullptr); }

  std::shared_ptr<TestJob> poll(std::deque<std::optional<uint16_t>> answers, int32_t connectionType = 1) {
    JobSettings settings;
    settings.connectionType = connectionType;
    return runJob(settings, logs,
                  [this](TestJob& job) {
                    clock.job = &job;
                    job.result = job.checkProgramResult();
                  },
                  std::make_unique<ResultMaster>(recording, std::move(answers)));
  }
  std::vector<std::string> retryLines() const {
    std::vector<std::string> found;
    for (const std::string& line : logs.lines())
      if (line.find("Retry #") != std::string::npos) found.push_back(line);
    return found;
  }
  std::size_t reads() const { return recording->requests.size(); }

  modbustest::EnglishTexts english;
  WatchingClock clock;
  JobLogs logs;
  std::shared_ptr<Recording> recording = std::make_shared<Recording>();
};

TEST_F(ResultPoll, OneAtTheFirstReadEndsAfterTheWaitAndOneRead) {
  const auto job = poll({1});
  EXPECT_TRUE(job->result);
  EXPECT_EQ(1u, reads());
  EXPECT_EQ((Request{1, 0x03, 0xFF99, 1}), recording->requests[0]);
  EXPECT_EQ(std::vector<std::string>{"PROGRAM - Checking download status..."}, logs.lines());
  // Fifty seconds over TCP, in half-second steps.
  EXPECT_EQ(100, clock.sleeps);
}

TEST_F(ResultPoll, NeverOneReadsFortyTimesWithARetryLineEach) {
  const auto job = poll({0});
  EXPECT_FALSE(job->result);
  EXPECT_EQ(40u, reads());
  const std::vector<std::string> retries = retryLines();
  ASSERT_EQ(40u, retries.size());
  EXPECT_EQ("PROGRAM - Checking download status. Retry #1", retries.front());
  EXPECT_EQ("PROGRAM - Checking download status. Retry #40", retries.back());
  // Ten seconds over RTU would be 20 steps; here 100 steps and 40 pauses.
  EXPECT_EQ(140, clock.sleeps);
}

TEST_F(ResultPoll, NoAnswerAtAllCountsEveryReadAsFailed) {
  const auto job = poll({std::nullopt}, 0);
  EXPECT_FALSE(job->result);
  EXPECT_EQ(40u, reads());
  EXPECT_EQ(40u, retryLines().size());
  EXPECT_EQ(20 + 40, clock.sleeps);
}

TEST_F(ResultPoll, AnEmptyReadCountsAsAFailedTry) {
  const auto job = poll({0, std::nullopt, 1});
  EXPECT_TRUE(job->result);
  EXPECT_EQ(3u, reads());
  EXPECT_EQ(2u, retryLines().size());
}

TEST_F(ResultPoll, TerminateDuringTheFirstWaitAbortsBeforeAnyRead) {
  clock.terminateAtSleep = 3;
  const auto job = poll({1});
  EXPECT_TRUE(job->aborted);
  EXPECT_EQ(0u, reads());
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(ResultPoll, TheDotsRunFromTwoWhileWaitingAndFromFourWhileRetrying) {
  poll({0, 0, 0, 0, 0, 0, 0, 1}, 0);
  auto dots = [](const std::string& message) { return message.size() - message.find_last_not_of('.') - 1; };
  // A pause notes the message shown before it: the wait's own start with nothing, then each step.
  std::vector<std::size_t> waiting, retrying;
  for (int i = 1; i < 20; ++i) waiting.push_back(dots(clock.messages[i]));
  EXPECT_EQ((std::vector<std::size_t>{2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4}), waiting);
  for (std::size_t i = 20; i < clock.messages.size(); ++i) retrying.push_back(dots(clock.messages[i]));
  EXPECT_EQ((std::vector<std::size_t>{4, 5, 6, 7, 8, 1, 2}), retrying);
  EXPECT_EQ("PROGRAM - Waiting a few seconds to check if the download was successful..", clock.messages[1]);
}

}  // namespace
}  // namespace remotetest
