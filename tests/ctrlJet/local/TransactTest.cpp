// The transaction on a FakeDevice with the virtual clock: when a reply counts as complete, what
// the reply holds, when frames are sent again, and when the transaction gives up.
#include <gtest/gtest.h>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/ScriptedLine.h"
#include "support/TempProgramLog.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::NoByte;
using Answers = std::vector<ScriptedLine::Answer>;

const bVect Frame{0xE8, 0x01};

// A stray byte every 500 ms for a minute.
Answers ChattyLine() {
  Answers strays;
  for (uint64_t atMs = 500; atMs <= 60000; atMs += 500) strays.push_back({atMs, {0x00}});
  return strays;
}

class Transact : public ::testing::Test {
 protected:
  Transact() {
    line.attach(*job);
    job->open(u"COM1");
    T0 = line.monotonicMs();
  }
  // The controller answers the n-th sending of the frame as the list says (nothing beyond it).
  void answers(std::vector<Answers> bySending) {
    line.answer([bySending](size_t index, const bVect&) { return index < bySending.size() ? bySending[index] : Answers{}; });
  }
  std::vector<uint64_t> sendTimes() const {
    std::vector<uint64_t> times;
    for (const ScriptedLine::Sent& each : line.sent) times.push_back(each.atMs);
    return times;
  }

  testsupport::TempProgramLog programLog;
  ScriptedLine line;
  std::unique_ptr<DwlJet> job = makeJob({}, 0);
  bVect reply;
  uint64_t T0 = 0;  // when the transaction starts
};

struct Case {
  const char* name;
  uint8_t expected;
  uint8_t alternative;
  int16_t count;
  int32_t timeoutMs;
  std::vector<Answers> answers;
  uint16_t result;
  bVect reply;
  uint64_t endMs;  // after T0
  uint32_t inDoubt;  // late, sent more than once, or a byte besides the answer
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TransactCases : public Transact, public ::testing::WithParamInterface<Case> {};

TEST_P(TransactCases, CompletesAsTheReplyArrives) {
  const Case& c = GetParam();
  answers(c.answers);
  EXPECT_EQ(job->transact(Frame, reply, c.timeoutMs, false, c.expected, c.alternative, c.count), c.result);
  EXPECT_EQ(reply, c.reply);
  EXPECT_EQ(line.monotonicMs() - T0, c.endMs);
  EXPECT_EQ(job->exchangesInDoubt, c.inDoubt);
  line.settle();
  EXPECT_EQ(line.sent, (std::vector<ScriptedLine::Sent>{{T0, Frame}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransactCases,
    ::testing::Values(
        Case{"ExpectedByteAfterAnother", 0x11, NoByte, 1, 100, {{{1, {0x00}}, {3, {0x11}}}}, 1, {0x00, 0x11}, 3, 1},
        Case{"ReplyOneMsAfterTheWrite", 0x11, NoByte, 1, 100, {{{1, {0x11}}}}, 1, {0x11}, 1, 0},
        // A reply not complete in time is waited for until the line has been quiet for a second.
        Case{"LoneWrongByteTimesOut", 0x11, NoByte, 1, 100, {{{1, {0x00}}}}, 0, {0x00}, 1100, 1},
        Case{"NoBytesLookedForTakesTheFirst", NoByte, NoByte, 1, 100, {{{2, {0x5A}}}}, 1, {0x5A}, 2, 0},
        Case{"AlternativeByte", 0x31, 0x34, 1, 100, {{{1, {0x34}}}}, 2, {0x34}, 1, 0},
        Case{"CountHoldsTheReplyOpen", 0x2A, NoByte, 5, 100, {{{1, {0x01, 0x2A, 0x02, 0x03}}, {20, {0x04}}}}, 1,
             {0x01, 0x2A, 0x02, 0x03, 0x04}, 20, 0},
        Case{"BytesAfterTheCompletingOneAreDrained", 0x11, NoByte, 1, 100, {{{1, {0x11, 0x22, 0x33}}}}, 1,
             {0x11, 0x22, 0x33}, 1, 1},
        Case{"AnswerAfterTheWaitIsStillTheFramesOwn", 0x31, NoByte, 1, 100, {{{150, {0x31}}}}, 1, {0x31}, 150, 1},
        Case{"LateBytesKeepTheLineSettling", 0x31, NoByte, 1, 1500, {{{2100, {0x00}}, {2900, {0x31}}}}, 1, {0x00, 0x31}, 2900, 1},
        // A line that never falls quiet settles no longer than the frame's own wait.
        Case{"AChattyLineSettlesForTheFramesWait", 0x31, NoByte, 1, 1500, {ChattyLine()}, 0, bVect(6, 0x00), 3000, 1},
        // The scripted port hands the frame over at the next millisecond: the wait sees it go first.
        Case{"ZeroTimeoutPollsNothingButTakesALateAnswer", 0x11, NoByte, 1, 0, {{{0, {0x11}}}}, 1, {0x11}, 1, 1},
        Case{"SilenceTimesOutOnePollLateAndSettlesASecond", 0x11, NoByte, 1, 25, {}, 0, {}, 1030, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A byte that came before the frame went out is no answer to it, but it is one to nothing the job
// knows of.
TEST_F(Transact, AByteWaitingBeforeTheFrameIsInDoubt) {
  answers({{{1, {0x31}}}});
  line.feedAt(T0, {0x31});
  line.settle();
  EXPECT_EQ(job->transact(Frame, reply, 100, false, 0x31, NoByte, 1), 1);
  EXPECT_EQ(reply, bVect{0x31});
  EXPECT_EQ(job->exchangesInDoubt, 1u);
}

TEST_F(Transact, ARejectedReplyIsLoggedInHex) {
  answers({{{1, {0x00}}}});
  job->transact(Frame, reply, 50, false, 0x11, NoByte, 1);
  ASSERT_FALSE(programLog.entries().empty());
  EXPECT_TRUE(programLog.entries().back().ends_with("Received wrong bytes '0x00', ")) << programLog.entries().back();
}

// Sent at once, then after the 30 ms settling and each idle poll: 10 ms later, then 10 ms times
// the attempt number later. An answer to the second sending that lacks the byte is dropped. A
// frame sent more than once may be answered more than once: the line is then read and dropped
// until it has been quiet for a second.
TEST_F(Transact, RepeatSendsAgainAfterEachIdlePollUntilTheAnswer) {
  answers({{}, {{1, {0x00}}}, {{1, {0x31}}}});
  EXPECT_EQ(job->transact(Frame, reply, 500, true, 0x31, NoByte, 1), 1);
  EXPECT_EQ(sendTimes(), (std::vector<uint64_t>{T0, T0 + 40, T0 + 70}));
  EXPECT_EQ(reply, bVect{0x31});
  EXPECT_EQ(line.monotonicMs() - T0, 71u + 71u);
}

// An answer within the 30 ms settling ends the wait as it comes.
TEST_F(Transact, RepeatSendsNothingOnceAnswered) {
  answers({{{5, {0x31}}}});
  EXPECT_EQ(job->transact(Frame, reply, 500, true, 0x31, NoByte, 1), 1);
  EXPECT_EQ(sendTimes(), std::vector<uint64_t>{T0});
  EXPECT_EQ(line.monotonicMs() - T0, 5u);
}

TEST_F(Transact, RetryWithTwentyMakesTwentyOneAttempts) {
  EXPECT_EQ(job->transactRetry(Frame, reply, 20, 20, 0x31), 0);
  EXPECT_EQ(line.sent.size(), 21u);
}

// The first attempt's answer comes during the second's wait and answers it; the second attempt's
// own answer, later still, is dropped: it never passes for the next frame's.
TEST_F(Transact, AnAttemptsLateAnswerNeverPassesForTheNextFrames) {
  answers({{{150, {0x31}}}, {{60, {0x31}}}});
  EXPECT_EQ(job->transactRetry(Frame, reply, 100, 20, 0x31), 1);
  EXPECT_EQ(line.sent.size(), 2u);
  EXPECT_EQ(job->transact({0x08}, reply, 100, false, 0x31, NoByte, 1), 0);
  EXPECT_EQ(reply, bVect{});
}

// Both attempts are answered, the first only after the attempts are over: the second answer is
// dropped as well, or it would pass for the next frame's.
TEST_F(Transact, AnAttemptAnsweredWhileTheLineSettlesLeavesNoAnswerBehind) {
  answers({{{250, {0x31}}}, {{300, {0x31}}}});
  EXPECT_EQ(job->transactRetry(Frame, reply, 100, 1, 0x31), 1);
  EXPECT_EQ(job->transact({0x08}, reply, 100, false, 0x31, NoByte, 1), 0);
  EXPECT_EQ(reply, bVect{});
}

TEST_F(Transact, RetryStopsAtTheFirstAnswer) {
  answers({{}, {}, {{1, {0x31}}}});
  EXPECT_EQ(job->transactRetry(Frame, reply, 20, 20, 0x31), 1);
  EXPECT_EQ(line.sent.size(), 3u);
}

// A block on a wire slower than the port believes (the port is set far faster): the controller
// answers promptly once the block has arrived whole, which is after the block's own wait has
// passed since it was written. The wait counts from when the block left the port.
class PacedBlock : public Transact, public ::testing::WithParamInterface<uint32_t> {
 protected:
  PacedBlock() { line.device->setPacing(true, GetParam()); }
  // The answer 5 ms after the last byte of the block arrived.
  void answerWhenWhole(const bVect& block, bVect answer) {
    line.answer([arrived = size_t{0}, whole = block.size(), answer](size_t, const bVect& bytes) mutable {
      arrived += bytes.size();
      return arrived == whole ? Answers{{5, answer}} : Answers{};
    });
  }
  const bVect block = bVect(1024, 0x5A);
};

TEST_P(PacedBlock, AnsweredAfterItArrivedTheTransactionTakesIt) {
  answerWhenWhole(block, {0x31});
  EXPECT_EQ(job->transact(block, reply, 500, false, 0x31, NoByte, 1), 1);
  EXPECT_EQ(reply, bVect{0x31});
  EXPECT_EQ(job->exchangesInDoubt, 0u);
}

TEST_P(PacedBlock, AnsweredAfterItArrivedTheUnsettledTransactionTakesIt) {
  answerWhenWhole(block, {0x2E, 0x2E});
  EXPECT_EQ(job->transactUnsettled(block, reply, 500, 0x2E, 0x21, 2), 1);
  EXPECT_EQ(reply, (bVect{0x2E, 0x2E}));
  EXPECT_EQ(job->exchangesInDoubt, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, PacedBlock, ::testing::Values(9600u, 19200u),
                         [](const auto& info) { return "Baud" + std::to_string(info.param); });

// A port that keeps its output (a write thread held up for good) still ends the wait, long before
// the port lets go, and no answer is made up.
TEST_F(Transact, OutputThePortNeverLetsGoStillEndsTheWait) {
  const uint64_t heldMs = 3'600'000;
  line.holdOutput(heldMs);
  EXPECT_EQ(job->transactUnsettled(Frame, reply, 500, 0x31, NoByte, 1), 0);
  EXPECT_TRUE(line.sent.empty());
  EXPECT_LT(line.monotonicMs() - T0, heldMs);
}

}  // namespace
}  // namespace ctrljettest
