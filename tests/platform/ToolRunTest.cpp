// Another program run to its end, bounded: which program, what it says, its end, its time, what it
// started, its descriptors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ToolRun.h"
#include "support/TempFolder.h"

namespace {

using platform::runTool;

TEST(ToolRun, KeepsOutputErrorsAndExitStatusApart) {
  const platform::ToolRun run = runTool({"/bin/sh", "-c", "printf 'a b'; printf 'first\\nsecond\\n' >&2; exit 3"}, 5000, 1024);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.succeeded());
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.output, "a b");
  EXPECT_EQ(run.failure("/bin/sh"), "/bin/sh ended with exit status 3: first; second");
}

// A SIGCHLD that the whole process ignores has the kernel reap the program as it ends, so its wait
// fails: an end nobody saw is no success, whatever the program did.
TEST(ToolRun, AnEndTheWaitCannotSeeIsNoSuccess) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  for (const char* tool : {"/bin/false", "/bin/true"}) {
    const platform::ToolRun run = runTool({tool}, 5000, 1024);
    EXPECT_TRUE(run.started) << tool;
    EXPECT_FALSE(run.succeeded()) << tool;
    EXPECT_EQ(run.failure(tool), std::string("cannot tell how ") + tool + " ended: No child processes");
  }
  sigaction(SIGCHLD, &previous, nullptr);
}

TEST(ToolRun, WordsReachTheProgramAsTheyAre) {
  const platform::ToolRun run = runTool({"/usr/bin/printf", "%s|", "a b", "$HOME", ";ls"}, 5000, 1024);
  EXPECT_TRUE(run.succeeded());
  EXPECT_EQ(run.output, "a b|$HOME|;ls|");
}

TEST(ToolRun, AProgramThatIsNotThereDoesNotStart) {
  const platform::ToolRun run = runTool({"/usr/bin/kestra-no-such-tool"}, 5000, 1024);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.failure("/usr/bin/kestra-no-such-tool"), "cannot start /usr/bin/kestra-no-such-tool: No such file or directory");
}

// A program of that name in a folder named first on PATH, or in the working folder, would be run
// in place of the system's own.
TEST(ToolRun, OnlyAnAbsolutePathIsRun) {
  testsupport::TempFolder folder;
  const std::filesystem::path mark = folder / "mark";
  const std::filesystem::path planted = folder / "printf";
  testsupport::TempFolder::write(planted, "#!/bin/sh\ntouch '" + mark.string() + "'\n");
  std::filesystem::permissions(planted, std::filesystem::perms(0755));
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string workingFolder = std::filesystem::current_path();
  setenv("PATH", (folder.path().string() + ":" + path).c_str(), 1);
  std::filesystem::current_path(folder.path());
  for (const char* word : {"printf", "./printf", ""}) {
    const platform::ToolRun run = runTool({word, "x"}, 5000, 1024);
    EXPECT_FALSE(run.started) << word;
    EXPECT_EQ(run.failure("printf"), "cannot start printf: not an absolute path") << word;
  }
  const platform::ToolRun run = runTool({"/usr/bin/printf", "x"}, 5000, 1024);
  std::filesystem::current_path(workingFolder);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(run.output, "x");
  EXPECT_FALSE(std::filesystem::exists(mark)) << "the planted program ran";
}

// Also a program that closes its output and runs on. Neither would end by itself: a run that
// returns has stopped it.
TEST(ToolRun, AProgramPastItsTimeIsStopped) {
  for (const char* script : {"while :; do sleep 1; done", "exec >&- 2>&-; while :; do sleep 1; done"}) {
    const platform::ToolRun run = runTool({"/bin/sh", "-c", script}, 200, 1024);
    EXPECT_TRUE(run.timedOut) << script;
    EXPECT_EQ(run.failure("/bin/sh"), "/bin/sh did not end in time and was stopped");
  }
}

// Gone: no such process, or one that died and waits for its parent (the container's init may never
// reap it).
bool processGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t nameEnd = line.rfind(')');
  return nameEnd != std::string::npos && line.substr(nameEnd + 2, 1) == "Z";
}

// The run of a script that starts a program and hangs, with a time that lets it tell the program's
// id first: a busy machine may stop the script before it does, so the time doubles until it did.
platform::ToolRun runUntilItStarted(const char* script) {
  for (int ms = 300;; ms *= 2) {
    platform::ToolRun run = runTool({"/bin/sh", "-c", script}, ms, 1024);
    if (!run.output.empty() || ms > 60000) return run;
  }
}

// A program that started another and hung: the one it started goes with it, also while it holds
// the program's output open. The started program would run for an hour: gone within minutes, it
// was stopped. It is never signalled here, as its id may be another process's once it is gone.
TEST(ToolRun, AProgramPastItsTimeIsStoppedWithWhatItStarted) {
  for (const char* script : {"/bin/sleep 3600 & echo $!; wait", "/bin/sleep 3600 >/dev/null 2>&1 & echo $!; wait"}) {
    const platform::ToolRun run = runUntilItStarted(script);
    ASSERT_TRUE(run.timedOut) << script;
    ASSERT_FALSE(run.output.empty()) << script;
    const pid_t started = static_cast<pid_t>(std::stol(run.output));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!processGone(started) && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(processGone(started)) << script;
  }
}

// What stopRunningTools leaves, told by the process that made it: the stop is for good there.
std::string afterAStop(const std::filesystem::path& started) {
  platform::ToolRun run;
  std::thread job([&run, &started] {
    const std::string script = "/bin/sleep 3600 & echo $! >'" + started.string() + ".new'; mv '" + started.string() +
                               ".new' '" + started.string() + "'; wait";
    run = runTool({"/bin/sh", "-c", script}, 120000, 1024);
  });
  while (!std::filesystem::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  platform::stopRunningTools(60000);
  job.join();
  const pid_t sleeper = static_cast<pid_t>(std::stol(testsupport::TempFolder::read(started)));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!processGone(sleeper) && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const platform::ToolRun later = runTool({"/bin/true"}, 5000, 1024);
  return run.failure("/bin/sh") + "; what it started " + (processGone(sleeper) ? "gone" : "runs on") + "; " +
         later.failure("/bin/true");
}

// A run that ends without waiting for its job: the program the job runs, and what that program
// started, are stopped (the job's run sees its end at once, not an hour later), and no other starts.
TEST(ToolRun, AStopEndsTheRunningProgramsWithWhatTheyStartedAndStartsNoMore) {
  testsupport::TempFolder folder;
  const std::filesystem::path started = folder / "started";
  EXPECT_EXIT(
      {
        std::fputs(afterAStop(started).c_str(), stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^/bin/sh was ended by a signal; what it started gone; cannot start /bin/true: Operation canceled$");
}

TEST(ToolRun, OutputPastTheBoundIsCutAndFails) {
  const platform::ToolRun run = runTool({"/usr/bin/head", "-c", "100000", "/dev/zero"}, 5000, 1000);
  EXPECT_EQ(run.output.size(), 1000u);
  EXPECT_TRUE(run.cut);
  EXPECT_FALSE(run.succeeded());
}

// A port the program holds must not stay open in a program it starts.
TEST(ToolRun, TheProgramGetsNoneOfThisProcesssDescriptors) {
  const int inherited = open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 3);
  const platform::ToolRun run = runTool({"/bin/sh", "-c", "ls /proc/$$/fd"}, 5000, 1024);
  close(inherited);
  EXPECT_EQ(run.output, "0\n1\n2\n");
}

}  // namespace
