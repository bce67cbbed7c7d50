// SIGTERM, SIGINT and SIGHUP read from a descriptor: each is taken there and ends nothing, one the
// program was started to ignore stays ignored, a program started meanwhile gets them unblocked,
// and the thread's mask is what it was once they are released.
#include "platform/TerminationSignals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "platform/ToolRun.h"

namespace {

constexpr int kTermination[] = {SIGTERM, SIGINT, SIGHUP};

// The actions the test gives the signals, whatever the test runner was started with (a shell's
// background ignores SIGINT), and the runner's own again after.
class Actions {
 public:
  explicit Actions(const std::map<int, void (*)(int)>& ignored = {}) {
    for (const int signal : kTermination) {
      struct sigaction action {};
      action.sa_handler = ignored.count(signal) ? SIG_IGN : SIG_DFL;
      sigaction(signal, &action, &saved_[signal]);
    }
  }
  ~Actions() {
    for (auto& [signal, action] : saved_) sigaction(signal, &action, nullptr);
  }

 private:
  std::map<int, struct sigaction> saved_;
};

bool blocked(int signal) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// raise() sends to the calling thread, and the signal is pending once it returns.
TEST(TerminationSignals, EachIsTakenFromTheDescriptorAndEndsNothing) {
  const Actions actions;
  platform::TerminationSignals signals;
  ASSERT_GE(signals.fd(), 0);
  for (const int signal : kTermination) {
    ASSERT_EQ(raise(signal), 0);
    pollfd ready{signals.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 0), 1) << signal;
    EXPECT_TRUE(signals.waiting()) << signal;
    EXPECT_EQ(signals.take(), signal);
  }
  EXPECT_FALSE(signals.waiting());
  EXPECT_EQ(signals.take(), 0) << "none is left";
}

// A job asks on its own thread whether the run is to end: a signal counts from its coming, before
// the thread that reads it has done so and after (raise() leaves it pending for this thread, which
// is where sigpending looks besides the process's own set).
TEST(TerminationSignals, OneThatCameIsSeenWhileItWaitsAndOnceTaken) {
  const Actions actions;
  platform::TerminationSignals signals;
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(platform::terminationSignalCame());
  EXPECT_EQ(signals.take(), SIGINT);
  EXPECT_TRUE(platform::terminationSignalCame());
}

// A signal found waiting may have come at any moment since the process's start: its age grows
// with the time, and a process started later, here a child, is younger.
TEST(TerminationSignals, TheProcessAgeCountsFromTheProcesssStart) {
  const uint64_t before = platform::processAgeMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    const uint64_t age = platform::processAgeMs();
    _exit(write(ends[1], &age, sizeof age) == sizeof age ? 0 : 1);
  }
  uint64_t childAge = 0;
  ASSERT_EQ(read(ends[0], &childAge, sizeof childAge), static_cast<ssize_t>(sizeof childAge));
  waitpid(child, nullptr, 0);
  const uint64_t after = platform::processAgeMs();
  close(ends[0]);
  close(ends[1]);
  EXPECT_GE(after, before + 100);
  EXPECT_LT(childAge, after);
}

// nohup leaves SIGHUP ignored: a hangup must not end the job it was started for.
TEST(TerminationSignals, OneTheProgramWasStartedToIgnoreStaysIgnored) {
  const Actions actions({{SIGHUP, SIG_IGN}});
  platform::TerminationSignals signals;
  EXPECT_FALSE(blocked(SIGHUP));
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_EQ(signals.take(), 0);
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(signals.take(), SIGTERM);
}

TEST(TerminationSignals, AProgramStartedMeanwhileGetsThemUnblocked) {
  const Actions actions;
  platform::TerminationSignals signals;
  const platform::ToolRun run = platform::runTool({"/bin/grep", "^SigBlk:", "/proc/self/status"}, 60000, 1024);
  ASSERT_TRUE(run.succeeded()) << run.failure("grep");
  EXPECT_EQ(run.output, "SigBlk:\t0000000000000000\n");
}

// Blocked at the program's start, before anything could read them: a signal that comes then waits
// for the descriptor, and the release gives back the mask from before the start.
TEST(TerminationSignals, OneThatCameAfterTheStartsBlockIsReadAndTheMaskGivenBack) {
  const Actions actions;
  platform::blockTerminationSignalsAtStart();
  for (const int signal : kTermination) EXPECT_TRUE(blocked(signal)) << signal;
  ASSERT_EQ(raise(SIGTERM), 0);
  platform::TerminationSignals signals;
  EXPECT_EQ(signals.take(), SIGTERM);
  signals.release();
  for (const int signal : kTermination) EXPECT_FALSE(blocked(signal)) << signal;
}

TEST(TerminationSignals, ReleasedTheyAreUnblockedAgain) {
  const Actions actions;
  platform::TerminationSignals signals;
  for (const int signal : kTermination) EXPECT_TRUE(blocked(signal)) << signal;
  signals.release();
  EXPECT_EQ(signals.fd(), -1);
  for (const int signal : kTermination) EXPECT_FALSE(blocked(signal)) << signal;
}

}  // namespace
