// The transfer's counters and timeouts where a real peer would take too long: transaction ids
// past 65535, block indexes from 65536, the stop command's long timeouts, the progress of the
// last block. The job's pauses run on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "ctrlJet/support/RecordingMaster.h"
#include "ctrlJet/support/RemoteJob.h"

namespace remotetest {
namespace {

// Runs StartDownload against a recording master instead of a peer, then checks the requests and
// timeouts it recorded and the status block the job left. The fixture puts a virtual clock in
// place for its lifetime, and transfer() hands the current recording to each new master. A test
// that runs several transfers and inspects what was sent swaps in a fresh recording first, or the
// entries would add up. The onRequest hook lets a test fail a request or terminate the job in the
// middle of a transfer.
class TransferCounters : public ::testing::Test {
 protected:
  TransferCounters() { platform::setClock(&clock); }
  // The clock is a member, so it must be unhooked here, before the members are destroyed.
  ~TransferCounters() override { platform::setClock(nullptr); }

  std::shared_ptr<TestJob> transfer(JobSettings settings, const char* label, const bVect& image) {
    return runJob(settings, logs,
                  [&](TestJob& job) { job.result = job.StartDownload(Str(label), image); },
                  std::make_unique<RecordingMaster>(recording));
  }
  // A block carries n registers, that is 2n bytes, so the tests choose their block count through
  // the image size.
  static JobSettings withRegisters(int n) {
    JobSettings settings;
    settings.params[Str(u"numRegister")] = Str(n);
    settings.params[Str(u"saveLogFile")] = Str(u"0");
    return settings;
  }

  platform::VirtualClock clock{1000};
  JobLogs logs;
  std::shared_ptr<Recording> recording = std::make_shared<Recording>();
};

TEST_F(TransferCounters, TransactionIdsWrapAndBlockIndexesPast65535FillTheHighWord) {
  constexpr uint32_t blocks = 65538;
  transfer(withRegisters(1), "PROGRAM", bVect(2 * blocks, 0x5A));
  const std::vector<Request>& sent = recording->requests;
  // Six setup requests and the result reads before and after the start, which carry 1.
  constexpr std::size_t setup = 8;
  // Eight requests before the blocks, three per block and the one stop. The assertion also guards
  // the indexing below.
  ASSERT_EQ(setup + 3 * blocks + 1, sent.size());
  // Block k's requests carry 7 + 3k, 8 + 3k and 9 + 3k in 16 bits: block 21843 starts at 0.
  EXPECT_EQ((Request{65535, 0x10, 0xFF96, 0x5A5A}), sent[setup + 3 * 21842 + 2]);
  EXPECT_EQ((Request{0, 0x06, 0xFF95, 0}), sent[setup + 3 * 21843]);
  EXPECT_EQ((Request{1, 0x06, 0xFF94, 21843}), sent[setup + 3 * 21843 + 1]);
  // Index 65536 is 0x10000: the high word 1 goes to 0xFF95 and the low word 0 to 0xFF94.
  const std::size_t block65536 = setup + 3 * 65536;
  EXPECT_EQ(0xFF95, sent[block65536].address);
  EXPECT_EQ(1, sent[block65536].value);
  EXPECT_EQ(0xFF94, sent[block65536 + 1].address);
  EXPECT_EQ(0, sent[block65536 + 1].value);
  // The stop carries id 1, not the next value of the running counter.
  EXPECT_EQ((Request{1, 0x06, 0xFF97, 2}), sent.back());
}

TEST_F(TransferCounters, TheStopCommandWaitsLongerThanTheBlocksAndTheCallLeaves3000) {
  struct Case {
    int32_t connection;
    const char* label;
    std::vector<int32_t> timeouts;
  };
  // Only the pairing of TCP with "Orma" adds the 30000 step; the same label over serial does not.
  const Case cases[] = {
      {MODBUS::ConnectionTcp, "Orma", {2000, 10000, 30000, 3000}},
      {MODBUS::ConnectionTcp, "PROGRAM", {2000, 10000, 3000}},
      {MODBUS::ConnectionSerial, "Orma", {2000, 10000, 3000}},
      {MODBUS::ConnectionSerial, "orma", {2000, 10000, 3000}},
  };
  for (const Case& c : cases) {
    recording = std::make_shared<Recording>();
    JobSettings settings = withRegisters(4);
    settings.connectionType = c.connection;
    transfer(settings, c.label, bVect(20, 1));
    EXPECT_EQ(c.timeouts, recording->timeouts) << c.label << " over " << c.connection;
  }
}

TEST_F(TransferCounters, TheLastBlocksProgressFollowsTheSinglePrecisionDivisor) {
  // The values fit blocks divided by a float of blocks / 1000, cut to an integer. 0.001f lies just
  // above 0.001, so one block gives 999; 0.005f lies just below 0.005, so five give 1000.
  const std::pair<uint32_t, int32_t> cases[] = {{1, 999}, {2, 999},   {3, 999},   {100, 999},
                                                {5, 1000}, {10, 1000}, {500, 1000}};
  for (const auto& [blocks, progress] : cases) {
    transfer(withRegisters(1), "PROGRAM", bVect(2 * blocks, 0));
    EXPECT_EQ(progress, status().remoteProgress) << blocks << " blocks";
  }
}

// A stop the controller never took leaves it unchecked, perhaps still showing an earlier done.
TEST_F(TransferCounters, TheStopCommandIsTriedAsEveryWriteAndOneNeverAnsweredLeavesTheResultInDoubt) {
  struct Case {
    int unanswered;
    int attempts;
    const char* raised;
  };
  const Case cases[] = {{1, 2, ""}, {3, 3, "Error PROGRAM - STR_MSG_RESULT_NOT_CONFIRMED"}};
  for (const Case& c : cases) {
    recording = std::make_shared<Recording>();
    std::vector<Request> stops;
    recording->onRequest = [&](const Request& request) {
      // The start command writes 1 to the same register, so the value has to be checked as well.
      if (request.address != 0xFF97 || request.value != 2) return;
      // Noted before the throw, so that unanswered attempts count too.
      stops.push_back(request);
      if (static_cast<int>(stops.size()) <= c.unanswered) throw std::runtime_error("no reply");
    };
    const auto job = transfer(withRegisters(2), "PROGRAM", bVect(8, 1));
    EXPECT_EQ(c.raised, job->raised);
    EXPECT_EQ(std::vector<Request>(c.attempts, Request{1, 0x06, 0xFF97, 2}), stops);
    // After three unanswered stops the counter stands at 4, one past the last attempt made.
    EXPECT_EQ(c.unanswered + 1, status().remoteAttempt);
  }
}

TEST_F(TransferCounters, ATerminateRequestDuringTheSetupIsHonouredBeforeBlockZero) {
  recording->onRequest = [&](const Request& request) {
    // The request arrives at a setup write, yet the start command with id 6 still goes out; the
    // job ends before the first block index is written.
    if (request.address == 0xFF90) Varnu::CTRLJET::CurrentRemoteJet::terminate();
  };
  const auto job = transfer(withRegisters(2), "PROGRAM", bVect(8, 1));
  EXPECT_TRUE(job->aborted);
  const std::vector<Request>& sent = recording->requests;
  EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), Request{6, 0x06, 0xFF97, 1}));
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const Request& r) { return r.address == 0xFF95; }));
}

}  // namespace
}  // namespace remotetest
