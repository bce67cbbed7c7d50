// Another program run to its end, bounded: what it says, its end, its time, its descriptors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "platform/ToolRun.h"

namespace {

using platform::runTool;

TEST(ToolRun, KeepsOutputErrorsAndExitStatusApart) {
  const platform::ToolRun run = runTool({"sh", "-c", "printf 'a b'; printf 'first\\nsecond\\n' >&2; exit 3"}, 5000, 1024);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.succeeded());
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.output, "a b");
  EXPECT_EQ(run.failure("sh"), "sh ended with exit status 3: first; second");
}

TEST(ToolRun, WordsReachTheProgramAsTheyAre) {
  const platform::ToolRun run = runTool({"printf", "%s|", "a b", "$HOME", ";ls"}, 5000, 1024);
  EXPECT_TRUE(run.succeeded());
  EXPECT_EQ(run.output, "a b|$HOME|;ls|");
}

TEST(ToolRun, AProgramThatIsNotThereDoesNotStart) {
  const platform::ToolRun run = runTool({"kestra-no-such-tool"}, 5000, 1024);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.failure("kestra-no-such-tool"), "cannot start kestra-no-such-tool: No such file or directory");
}

// Also a program that closes its output and runs on.
TEST(ToolRun, AProgramPastItsTimeIsStopped) {
  for (const char* script : {"sleep 5", "exec >&- 2>&-; sleep 5"}) {
    const auto began = std::chrono::steady_clock::now();
    const platform::ToolRun run = runTool({"sh", "-c", script}, 200, 1024);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2)) << script;
    EXPECT_TRUE(run.timedOut) << script;
    EXPECT_EQ(run.failure("sh"), "sh did not end in time and was stopped");
  }
}

TEST(ToolRun, OutputPastTheBoundIsCutAndFails) {
  const platform::ToolRun run = runTool({"head", "-c", "100000", "/dev/zero"}, 5000, 1000);
  EXPECT_EQ(run.output.size(), 1000u);
  EXPECT_TRUE(run.cut);
  EXPECT_FALSE(run.succeeded());
}

// A port the program holds must not stay open in a program it starts.
TEST(ToolRun, TheProgramGetsNoneOfThisProcesssDescriptors) {
  const int inherited = open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 3);
  const platform::ToolRun run = runTool({"sh", "-c", "ls /proc/$$/fd"}, 5000, 1024);
  close(inherited);
  EXPECT_EQ(run.output, "0\n1\n2\n");
}

}  // namespace
