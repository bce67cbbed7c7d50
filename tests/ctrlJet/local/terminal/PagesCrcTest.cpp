// The pages CRC the controller's terminal reports, read from its answer to "CRCE".
#include <gtest/gtest.h>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/ScriptedLine.h"

namespace ctrljettest {
namespace {

const bVect CrcCommand{'C', 'R', 'C', 'E', '\r', '\n'};

class PagesCrc : public ::testing::Test {
 protected:
  PagesCrc() {
    line.attach(*job);
    job->open(u"COM1");
  }
  // The terminal answers the command, and nothing else, with the given text.
  void answerCommand(const std::string& text) {
    line.answer([text](size_t, const bVect& sent) {
      if (sent != CrcCommand) return std::vector<ScriptedLine::Answer>{};
      return std::vector<ScriptedLine::Answer>{{5, bVect(text.begin(), text.end())}};
    });
  }
  size_t breaks() const {
    size_t count = 0;
    for (const platform::serial::LineEvent& e : line.device->linePeer().events())
      count += e.signal == platform::serial::LineSignal::Break && e.on;
    return count;
  }

  ScriptedLine line;
  std::unique_ptr<DwlJet> job = makeJob({}, 0);
};

struct AnswerCase {
  const char* answer;
  uint32_t crc;
};

class PagesCrcAnswers : public PagesCrc, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PagesCrcAnswers, TheValueIsTheHexadecimalTextBesideEchoAndPrompt) {
  answerCommand(GetParam().answer);
  EXPECT_EQ(job->checkPagesCrc(), GetParam().crc);
  ASSERT_FALSE(line.sent.empty());
  EXPECT_EQ(line.sent.front().bytes, CrcCommand);
  EXPECT_EQ(line.device->state().BaudRate, 921600u);
}

INSTANTIATE_TEST_SUITE_P(Answers, PagesCrcAnswers,
                         ::testing::Values(AnswerCase{"CRCE\r\n1a2b3c4D\r\n>", 0x1A2B3C4Du},
                                           AnswerCase{"CRCE\r\n  F00DCAFE \r\n>", 0xF00DCAFEu},
                                           AnswerCase{"CRCE\r\n0\r\n>", 0},
                                           AnswerCase{"CRCE\r\n77E1A2B3C4D\r\n>", 0x1A2B3C4Du},
                                           AnswerCase{"CRCE\r\nError 1A\r\n>", 0},
                                           AnswerCase{"CRCE\r\n1A2B3C4D\r\n", 0}));

TEST_F(PagesCrc, ASilentTerminalGetsFourBreaksAndGivesZero) {
  const uint64_t start = line.monotonicMs();
  EXPECT_EQ(job->checkPagesCrc(), 0u);
  // About a second of wake-up, two seconds of prompt wait and the 50 ms after the check.
  EXPECT_NEAR(static_cast<double>(line.monotonicMs() - start), 3050.0, 20.0);
  EXPECT_EQ(breaks(), 4u + 1u);
}

}  // namespace
}  // namespace ctrljettest
