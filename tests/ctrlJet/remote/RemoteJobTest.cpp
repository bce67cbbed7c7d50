// The remote job object: what it reads from its parameters, its texts, and its lifetime beside
// the job it replaces and the window that reads its status block.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ctrlJet/remote/RemoteTexts.h"
#include "ctrlJet/support/RecordingMaster.h"
#include "ctrlJet/support/RemoteJob.h"

namespace remotetest {
namespace {

using Varnu::CTRLJET::CurrentRemoteJet;

TEST(RemoteJob, NumbersTakeHexadecimalWhileFlagsArePlainDecimals) {
  struct Case {
    const char16_t* numRetry;
    const char16_t* flag;
    int32_t retries;
    bool set;
  };
  const Case cases[] = {{u"0x10", u"0x1", 16, false}, {u"abc", u"1", 0, true}, {u"3", u"", 3, false},
                        {u"12x", u" 2", 12, true}};
  for (const Case& c : cases) {
    JobSettings settings;
    settings.address = 9;
    settings.params = {{Str(u"numRetry"), Str(c.numRetry)},
                       {Str(u"automaticUnlockPar"), Str(c.flag)},
                       {Str(u"ProtectionMode"), Str(u"0X1")}};
    TestJob job(settings, nullptr, nullptr);
    EXPECT_EQ(c.retries, job.numRetry) << Str(c.numRetry).toUtf8();
    EXPECT_EQ(c.set, job.automaticUnlockPar) << Str(c.flag).toUtf8();
    EXPECT_FALSE(job.saveLogFile);
    EXPECT_EQ(0, job.numRegister);
    EXPECT_EQ(1, job.protectionMode);
    EXPECT_EQ(9, job.unitId);
  }
}

TEST(RemoteJob, WithoutADatabaseEveryTextReadsAsItsKeyOnceAJobIsBuilt) {
  TestJob job(JobSettings{}, nullptr, nullptr);
  for (std::size_t i = 0; i < Varnu::CTRLJET::RemoteTextCount; ++i) {
    const auto text = static_cast<Varnu::CTRLJET::RemoteText>(i);
    EXPECT_EQ(Str(Varnu::CTRLJET::remoteTextKey(text)), Varnu::CTRLJET::remoteText(text));
  }
}

TEST(RemoteJob, AJobBuiltWhileAnotherRunsStartsOnlyAfterTheOtherHasEnded) {
  JobLogs logs;
  std::atomic<bool> firstRunning{false};
  auto first = std::make_shared<TestJob>(JobSettings{}, [&](TestJob& job) {
    firstRunning = true;
    while (!job.terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Varnu::CTRLJET::remoteStatus().update([](auto& status) { status.remoteJobState = 4; });
  }, nullptr);
  CurrentRemoteJet::start(first);
  while (!firstRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  bool firstEndedBeforeSecond = false;
  int32_t stateSeenBySecond = -1;
  auto second = std::make_shared<TestJob>(JobSettings{}, [&](TestJob&) {
    firstEndedBeforeSecond = first->waitEnded(0);
    stateSeenBySecond = status().remoteJobState;
  }, nullptr);
  CurrentRemoteJet::start(second);
  EXPECT_TRUE(first->terminated());
  EXPECT_EQ(second, CurrentRemoteJet::get());
  ASSERT_TRUE(second->waitEnded(10000));
  EXPECT_TRUE(firstEndedBeforeSecond);
  EXPECT_EQ(0, stateSeenBySecond);  // the block was reset for the new job after the old one ended
  EXPECT_TRUE(CurrentRemoteJet::release(1000));
  EXPECT_EQ(nullptr, CurrentRemoteJet::get());
}

// A replaced job that does not end (its thread held where it does not look at the terminate
// request) is kept by the job that replaced it. The exit's release drops only handles whose
// threads have all ended: dropping the successor would join the kept job's thread without bound.
TEST(RemoteJob, TheReleaseWaitsForAKeptReplacedJobNoLongerThanItsBound) {
  JobLogs logs;
  std::atomic<bool> stuckRunning{false};
  std::atomic<bool> letGo{false};
  // The safety end keeps a release that joins without bound from hanging the test program.
  const auto safetyEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto stuck = std::make_shared<TestJob>(JobSettings{}, [&](TestJob&) {
    stuckRunning = true;
    while (!letGo && std::chrono::steady_clock::now() < safetyEnd) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }, nullptr);
  CurrentRemoteJet::start(stuck);
  while (!stuckRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> successorRan{false};
  auto successor = std::make_shared<TestJob>(JobSettings{}, [&](TestJob&) { successorRan = true; }, nullptr);
  CurrentRemoteJet::start(successor);

  CurrentRemoteJet::terminate();
  ASSERT_TRUE(successor->waitEnded(10000)) << "the wait for the replaced job ignores the terminate request";
  EXPECT_FALSE(successorRan);
  EXPECT_EQ(status().remoteResultText, Str(u"The previous remote job did not end"));
  stuck.reset();
  successor.reset();

  EXPECT_FALSE(CurrentRemoteJet::release(200));
  EXPECT_NE(CurrentRemoteJet::get(), nullptr) << "the handle is kept while a thread it holds runs";
  letGo = true;
  EXPECT_TRUE(CurrentRemoteJet::release(10000));
  EXPECT_EQ(CurrentRemoteJet::get(), nullptr);
}

TEST(RemoteJob, TheWindowReadsWholeSnapshotsWhileATransferRuns) {
  JobLogs logs;
  std::atomic<bool> done{false};
  int snapshots = 0;
  std::thread window([&] {
    while (!done) {
      const auto seen = status();
      EXPECT_GE(seen.remoteProgress, 0);
      ++snapshots;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  JobSettings settings;
  settings.params[Str(u"numRegister")] = Str(u"1");
  const auto job = runJob(settings, logs, [](TestJob& job) { job.result = job.StartDownload(Str(u"Orma"), bVect(400, 7)); },
                          std::make_unique<RecordingMaster>(std::make_shared<Recording>()));
  done = true;
  window.join();
  EXPECT_TRUE(job->result);
  EXPECT_GT(snapshots, 0);
  EXPECT_EQ(999, status().remoteProgress);
}

}  // namespace
}  // namespace remotetest
