// The terminal's lines as answers: a line counts only by what it is, whole, and only when it came
// after the job asked; a log mark counts in a line that holds it, whole or as far as it came.
#include <gtest/gtest.h>

#include "ctrlJet/local/terminal/LineScan.h"

namespace ctrljettest {
namespace {

using namespace Varnu::CTRLJET;

const TerminalRequest ImageCommandAsked{u"program", u"", true};

bVect typedBytes(const std::string& text) { return bVect(text.begin(), text.end()); }

struct LineAnswerCase {
  const char* name;
  const char* before;  // typed before the job asked
  const char* after;
  bool answered;
};

class LineAnswers : public ::testing::TestWithParam<LineAnswerCase> {};

TEST_P(LineAnswers, OnlyAWholeLineEqualToTheAnswerAfterTheQuestionCounts) {
  const LineAnswerCase& c = GetParam();
  TerminalReader reader(ImageCommandAsked);
  reader.take(typedBytes(c.before));
  LineScan lines(reader);
  reader.take(typedBytes(c.after));
  EXPECT_EQ(lines.cameEqualTo(u"len=2048"), c.answered);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineAnswers,
    ::testing::Values(LineAnswerCase{"Whole", "program\r\n", "len=2048\r\n", true},
                      LineAnswerCase{"AnyCaseTrailingBlanks", "", "LEN=2048 \r\n", true},
                      LineAnswerCase{"AfterAnUnaskedLine", "", "PLC busy\r\n2048\r\nlen=2048\r\n", true},
                      LineAnswerCase{"ALongerNumber", "", "len=20480\r\n", false},
                      LineAnswerCase{"MoreBeforeIt", "", "xlen=2048\r\n", false},
                      LineAnswerCase{"NotEndedYet", "", "len=2048", false},
                      LineAnswerCase{"CameBefore", "len=2048\r\n", "", false},
                      LineAnswerCase{"BeganBefore", "len=20", "48\r\n", false},
                      LineAnswerCase{"ALetterHeldBefore", "F\r\n", ">len=2048\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct LogMarkCase {
  const char* name;
  const char* log;
  int held;
  const char16_t* line;
  bool whole;
};

class LogMarks : public ::testing::TestWithParam<LogMarkCase> {};

// The log is looked at byte by byte, as the follower takes it: the first mark a line comes to hold
// decides.
TEST_P(LogMarks, TheFirstLineHoldingAMarkHoldsIt) {
  const LogMarkCase& c = GetParam();
  TerminalReader reader;
  LineScan lines(reader);
  int held = -1;
  for (char byte : std::string(c.log)) {
    reader.take(static_cast<uint8_t>(byte));
    if ((held = lines.holding({u"Program START", u"Program END"})) >= 0) break;
  }
  EXPECT_EQ(held, c.held);
  if (held >= 0) {
    EXPECT_EQ(lines.heldLine(), Str(c.line));
  }
  EXPECT_EQ(lines.heldLineWhole(), c.whole);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogMarks,
    ::testing::Values(LogMarkCase{"UnderWay", "boot\r\nprogram start", 0, u"program start", false},
                      LogMarkCase{"EndWithoutStart", "Program END (0)\r\n", 1, u"Program END", false},
                      LogMarkCase{"TheFirstToCome", "PROGRAM END after PROGRAM START\r\n", 1, u"PROGRAM END", false},
                      LogMarkCase{"CutByALineEnd", "Program STAR\r\nT\r\n>", -1, u"", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A follow that goes on after a mark begins at the line that held it, and that line's end comes.
TEST(LineScan, TheNextFollowBeginsAtTheLineThatHeldTheLastMark) {
  TerminalReader reader;
  LineScan lines(reader);
  reader.take(typedBytes("Program START"));
  ASSERT_EQ(lines.holding({u"Program START"}), 0);
  reader.take(typedBytes(" and Program END (3"));
  EXPECT_EQ(lines.holding({u"Program END"}), 0);
  reader.take(typedBytes(")\r\n>"));
  EXPECT_TRUE(lines.heldLineWhole());
  EXPECT_EQ(lines.heldLine(), Str(u"Program START and Program END (3)"));
}

}  // namespace
}  // namespace ctrljettest
