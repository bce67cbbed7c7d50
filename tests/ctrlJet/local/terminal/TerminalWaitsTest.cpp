// The terminal's waits and the device-log followers, on a FakeDevice in step with the
// virtual clock: what counts as an idle poll, what the status block shows while following, the
// abort, and the deadline that stops a controller chatting without the awaited text.
#include <gtest/gtest.h>

#include <atomic>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/ScriptedLine.h"
#include "ctrlJet/local/DwlStatus.h"
#include "ctrlJet/local/terminal/BlockReply.h"
#include "ctrlJet/local/terminal/LineScan.h"
#include "ctrlJet/local/terminal/TerminalReader.h"
#include "framework/MessageTexts.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::dwlStatus;

class TerminalWaits : public ::testing::Test {
 protected:
  TerminalWaits() {
    line.attach(*job);
    job->open(u"COM1");
    job->shareTerminateRequest(terminate);
    dwlStatus().resetForJob();
  }
  // Text that reaches the job's receive buffer before the wait starts.
  void buffered(const std::string& text) {
    line.feedAt(line.monotonicMs(), bytesOf(text));
    job->pollWindow(1, nullptr);
  }
  void arriveAfter(uint64_t ms, const std::string& text) { line.feedAt(line.monotonicMs() + ms, bytesOf(text)); }
  // What the status block showed at each wait on the inbox: the display of every idle poll.
  void recordDisplay() {
    line.onWait([this] { shown.push_back(dwlStatus().snapshot()); });
  }
  uint64_t elapsedSince(uint64_t startMs) { return line.monotonicMs() - startMs; }
  // The device-log follower until a line holds one of the marks: the first of them it holds, -1 for
  // none.
  int followLog(const std::vector<Str>& marks, int32_t limit, int32_t intervalMs, const Str& phase = Str(),
                bool driveProgress = false, int32_t step = 0) {
    int held = -1;
    job->followDeviceLog(
        log, [&] { return (held = logLines.holding(marks)) >= 0; }, limit, intervalMs, phase, driveProgress, step);
    return held;
  }

  // The terminal's answers until a whole line equal to the text came.
  bool listenForLine(const Str& text, int32_t limit, int32_t intervalMs) {
    return job->listen(answers, [&] { return answerLines.cameEqualTo(text); }, limit, intervalMs,
                       DwlJet::OnTerminate::Abort);
  }

  ScriptedLine line;
  std::unique_ptr<DwlJet> job = makeJob({}, 0);
  std::shared_ptr<std::atomic<bool>> terminate = std::make_shared<std::atomic<bool>>(false);
  std::vector<Varnu::CTRLJET::DwlStatus> shown;
  Varnu::CTRLJET::TerminalReader log;
  Varnu::CTRLJET::LineScan logLines{log};
  Varnu::CTRLJET::TerminalReader answers;
  Varnu::CTRLJET::LineScan answerLines{answers};
};

TEST_F(TerminalWaits, ALimitOfZeroTakesNoByte) {
  buffered("x");
  EXPECT_FALSE(listenForLine(u"x", 0, 200));
  EXPECT_EQ(job->readBytes(1), bVect{'x'});
}

struct SilentCase {
  bool alreadyHeard;
  int32_t limit;
  int32_t intervalMs;
  bool found;
  uint64_t elapsedMs;
};

class SilentTerminal : public TerminalWaits, public ::testing::WithParamInterface<SilentCase> {};

// What was heard before the wait ends it at once; otherwise a silent terminal takes limit × interval.
TEST_P(SilentTerminal, WaitsOnlyAsLongAsItsIdlePolls) {
  const SilentCase& c = GetParam();
  const uint64_t start = line.monotonicMs();
  EXPECT_EQ(job->listen(answers, [&c] { return c.alreadyHeard; }, c.limit, c.intervalMs, DwlJet::OnTerminate::Abort),
            c.found);
  EXPECT_EQ(elapsedSince(start), c.elapsedMs);
}

INSTANTIATE_TEST_SUITE_P(Waits, SilentTerminal,
                         ::testing::Values(SilentCase{true, 5, 200, true, 0}, SilentCase{false, 10, 200, false, 2000},
                                           SilentCase{false, 32, 500, false, 16000}));

TEST_F(TerminalWaits, ABufferedAnswerIsFoundWithoutSleepingAndWhatFollowsItStays) {
  buffered("\r\nCRCE\r\n1A2B>");
  const uint64_t start = line.monotonicMs();
  EXPECT_TRUE(listenForLine(u"crce", 10, 200));
  EXPECT_EQ(elapsedSince(start), 0u);
  EXPECT_EQ(job->readBytes(1), bVect{'1'});
}

TEST_F(TerminalWaits, ALineSplitOverTwoDeliveriesIsFoundAsItEnds) {
  arriveAfter(150, "send file to pro");
  arriveAfter(450, "gram user space\r\nmore");
  const uint64_t start = line.monotonicMs();
  EXPECT_TRUE(listenForLine(u"send file to program user space", 3, 300));
  EXPECT_EQ(elapsedSince(start), 450u);
  EXPECT_EQ(job->readBytes(4), bytesOf("more"));
}

TEST_F(TerminalWaits, ATerminateRequestEndsTheWaitAtItsNextIdlePollUnlessItRunsOn) {
  terminate->store(true);
  const auto never = [] { return false; };
  EXPECT_THROW(job->listen(answers, never, 5, 100, DwlJet::OnTerminate::Abort), DwlJet::Abort);
  EXPECT_FALSE(job->listen(answers, never, 5, 100, DwlJet::OnTerminate::RunOn));
}

// A controller that keeps writing without the text: polls that data cut short do not count, so
// the deadline of ten times the quiet length ends the wait as if the limit was reached.
TEST_F(TerminalWaits, AControllerChattingAMegabyteWithoutTheMarkerStopsAtTheDeadline) {
  const std::string chunk(1024, 'a');
  for (uint64_t i = 1; i <= 1024; ++i) line.feedAt(line.monotonicMs() + 20 * i, bytesOf(chunk));
  const uint64_t start = line.monotonicMs();
  EXPECT_EQ(followLog({u"Program END"}, 5, 200), -1);
  EXPECT_GE(elapsedSince(start), 10000u);
  EXPECT_LT(elapsedSince(start), 10200u);
  EXPECT_EQ(log.work(), 1024u * 500);
}

struct CycleCase {
  int32_t step;
  std::vector<int32_t> progress;
};

class FollowerCycles : public TerminalWaits, public ::testing::WithParamInterface<CycleCase> {};

// The progress starts at 0 and starts again at the step when it would pass 990; the dots run
// 2..10 and then 1 again.
TEST_P(FollowerCycles, DotsAndProgressAdvanceOncePerIdlePoll) {
  const CycleCase& c = GetParam();
  dwlStatus().setProgress(500);
  recordDisplay();
  const int32_t polls = static_cast<int32_t>(c.progress.size());
  EXPECT_EQ(followLog({u"Program END"}, polls, 300, u"Programming", true, c.step), -1);
  shown.push_back(dwlStatus().snapshot());
  ASSERT_EQ(shown.size(), c.progress.size() + 1);
  EXPECT_EQ(shown[0].dwlProgress, 0);
  for (size_t poll = 1; poll < shown.size(); ++poll) {
    EXPECT_EQ(shown[poll].dwlProgress, c.progress[poll - 1]) << "poll " << poll;
    EXPECT_EQ(shown[poll].dwlPhaseText, Str(u"Programming") + Str(u'.', static_cast<unsigned>(poll % 10 + 1)));
  }
}

std::vector<int32_t> cycle(int32_t step, int32_t top) {
  std::vector<int32_t> values;
  for (int32_t value = step; value <= top; value += step) values.push_back(value);
  values.push_back(step);
  values.push_back(2 * step);
  return values;
}

INSTANTIATE_TEST_SUITE_P(Steps, FollowerCycles,
                         ::testing::Values(CycleCase{40, cycle(40, 960)}, CycleCase{30, cycle(30, 990)}));

TEST_F(TerminalWaits, AFollowerWithoutPhaseOrProgressLeavesTheStatusAlone) {
  dwlStatus().update([](Varnu::CTRLJET::DwlStatus& s) {
    s.dwlPhaseText = u"Checking";
    s.dwlProgress = 990;
  });
  EXPECT_EQ(followLog({u"Program START"}, 3, 300, Str(), false, 20), -1);
  EXPECT_EQ(dwlStatus().snapshot().dwlPhaseText, Str(u"Checking"));
  EXPECT_EQ(dwlStatus().snapshot().dwlProgress, 990);
}

// The mark counts as soon as the line under way holds it; the rest of the line waits on the line.
TEST_F(TerminalWaits, ALogInCapitalsMatchesAndTheRestStaysForTheNextReader) {
  arriveAfter(10, "boot\r\nPROGRAM START\r\n(0)");
  EXPECT_EQ(followLog({u"Program START"}, 3, 300, u"Checking", false, 20), 0);
  EXPECT_EQ(logLines.heldLine(), Str(u"PROGRAM START"));
  EXPECT_FALSE(logLines.heldLineWhole());
  EXPECT_EQ(job->readBytes(2), bytesOf("\r\n"));
}

struct FileCase {
  const char* log;
  int32_t result;
};

class FileFollower : public TerminalWaits, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileFollower, TellsWhichTextCameFirst) {
  arriveAfter(10, GetParam().log);
  EXPECT_EQ(followLog({u"img.shr", u"Program END"}, 3, 300, u"Extracting", true, 40), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Logs, FileFollower,
                         ::testing::Values(FileCase{"open IMG.SHR ok\r\nProgram END (0)", 0},
                                           FileCase{"Program END (3)", 1}, FileCase{"nothing here", -1}));

// The request comes while the follower sleeps: the next cycle raises, unless that sleep used up
// the limit.
TEST_F(TerminalWaits, ATerminateRequestDuringASleepAbortsTheNextCycle) {
  line.onWait([this] { terminate->store(true); });
  EXPECT_EQ(followLog({u"Program END"}, 1, 300), -1);
  terminate->store(false);
  EXPECT_THROW(followLog({u"Program END"}, 2, 300), DwlJet::Abort);
}

}  // namespace
}  // namespace ctrljettest
