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

// Each read of a result register takes the next scripted answer (nothing: a failed read);
// when the script runs out, every read answers the last value.
class ResultMaster : public RecordingMaster {
 public:
  ResultMaster(std::shared_ptr<Recording> recording, std::deque<std::optional<uint16_t>> answers)
      : RecordingMaster(std::move(recording)), answers_(std::move(answers)) {}
  MODBUS::TRegisters ReadHoldingRegisters(uint8_t slave, uint16_t start, int32_t count, bool alternative,
                                          uint16_t transactionId, uint16_t protocolId) override {
    const MODBUS::TRegisters other =
        RecordingMaster::ReadHoldingRegisters(slave, start, count, alternative, transactionId, protocolId);
    if (start != 0xFF98 && start != 0xFF99) return other;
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
    return run(std::move(answers), connectionType, [](TestJob& job) { job.result = job.checkProgramResult(); });
  }
  // A program's transfer, then the poll of its result.
  std::shared_ptr<TestJob> transferAndPoll(std::deque<std::optional<uint16_t>> answers) {
    return run(std::move(answers), 1, [](TestJob& job) {
      job.StartDownload(Str(u"PROGRAM"), bVect(4, 0x33));
      job.result = job.checkProgramResult();
    });
  }
  std::shared_ptr<TestJob> run(std::deque<std::optional<uint16_t>> answers, int32_t connectionType,
                               const TestJob::Body& body) {
    JobSettings settings;
    settings.connectionType = connectionType;
    return runJob(settings, logs,
                  [this, body](TestJob& job) {
                    clock.job = &job;
                    body(job);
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

// The transfer reads the result before its start and after it; a done read there is an earlier
// image's, and counts only once a reading has shown it gone.
TEST_F(ResultPoll, ADoneHeldFromBeforeTheImageCountsOnlyOnceItHasLeft) {
  struct Case {
    const char* controller;
    std::deque<std::optional<uint16_t>> answers;  // before the start, after it, then the poll's
    bool confirmed;
  };
  const Case cases[] = {
      {"without an earlier done", {0, 0, 1}, true},
      {"clearing its result at the start", {1, 0, 1}, true},
      {"clearing it while it checks the image", {1, 1, 1, 0, 1}, true},
      {"keeping it for good", {1, 1, 1}, false},
      {"showing done from the start on", {0, 1, 1}, false},
      {"unread around the start, never without done", {std::nullopt, std::nullopt, 1}, false},
      {"unread around the start, then without done", {std::nullopt, std::nullopt, 0, 1}, true},
  };
  for (const Case& c : cases) {
    recording = std::make_shared<Recording>();
    const auto job = transferAndPoll(c.answers);
    EXPECT_EQ(c.confirmed, job->result) << c.controller << ": " << job->raised;
  }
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
