// Download mode 2 against the simulated controller's terminal on a virtual-clock line: the
// status letters, the refused block, the missing closing line and invitation, the pages' shared
// attempts, and the pages left out when the controller holds the same CRC.
#include <gtest/gtest.h>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/TerminalJob.h"
#include "ctrlJet/local/terminal/DownloadMode2.h"
#include "framework/Excpt.h"

namespace ctrljettest {
namespace {

class DownloadMode2 : public TerminalJob {
 protected:
  DownloadMode2() : TerminalJob(2) {}
};

TEST_F(DownloadMode2, PagesThenProgramArriveWholeAndTheJobEndsDone) {
  start(0);
  DwlStatus end = runOperation();
  EXPECT_EQ(terminal->storage().pages, pages);
  EXPECT_EQ(terminal->storage().program, program);
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(end.dwlRetryCount, 1);
  EXPECT_TRUE(logged(programLog, "START WRITE PROGRAM size kb 4, byte 5000"));
}

struct LetterCase {
  char letter;
  const char16_t* text;
  int32_t retryAfter;
};

class StatusLetters : public DownloadMode2, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(StatusLetters, EveryLetterButPFailsTheAttemptWithItsText) {
  const LetterCase& c = GetParam();
  start(0, {std::string("status=") + c.letter});
  Str phase, result;
  EXPECT_FALSE(Varnu::CTRLJET::dwlProgMode2(*job, false, phase, result));
  EXPECT_EQ(result, Str(c.text));
  EXPECT_EQ(phase, Str(u"Finished: ") + Str(c.text));
  EXPECT_EQ(dwlStatus().snapshot().dwlRetryCount, c.retryAfter);
  EXPECT_TRUE(logged(programLog, Str(c.text).toUtf8() + " - Retry #1"));
}

INSTANTIATE_TEST_SUITE_P(
    Letters, StatusLetters,
    ::testing::Values(LetterCase{'D', u"File transfer done", 2}, LetterCase{'O', u"Flash OK", 2},
                      LetterCase{'C', u"CRC Error", 2}, LetterCase{'F', u"Flash error", 2},
                      LetterCase{'A', u"Absent", 2}, LetterCase{'R', u"Report done", 2},
                      LetterCase{'W', u"Bad password", 2}, LetterCase{'V', u"Bad vendor", 2},
                      LetterCase{'H', u"Bad hardware", 4}, LetterCase{'T', u"Bad file type", 2},
                      LetterCase{'p', u"Unknown error", 2}));

TEST_F(DownloadMode2, FlashOkEveryTimeEndsDoneWithAFailureAfterThreeAttempts) {
  pages.clear();
  start(0, {"status=O"});
  DwlStatus end = runOperation();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Flash OK"));
  EXPECT_EQ(end.dwlResultText, Str(u"Flash OK"));
  EXPECT_EQ(commandsSent("program\r\n"), 3u);
}

TEST_F(DownloadMode2, ABlockRefusedStopsTheAttemptAsABadResponse) {
  start(0, {"nak-block,skip=1"});
  Str phase, result;
  EXPECT_FALSE(Varnu::CTRLJET::dwlProgMode2(*job, false, phase, result));
  EXPECT_EQ(phase, Str(u"Finished: Bad response"));
  EXPECT_TRUE(logged(programLog, "Write cmd error - Retry #1"));
  EXPECT_EQ(line.sent.back().bytes.size(), 2048u);
  EXPECT_EQ(dwlStatus().snapshot().dwlRetryCount, 2);
}

TEST_F(DownloadMode2, NoClosingLineIsABadResponse) {
  start(0, {"no-close"});
  Str phase, result;
  EXPECT_FALSE(Varnu::CTRLJET::dwlProgMode2(*job, false, phase, result));
  EXPECT_EQ(result, Str(u"Bad response"));
  EXPECT_TRUE(logged(programLog, "Bad response - Retry #1"));
}

TEST_F(DownloadMode2, NoInvitationSendsNoBlockAndRaisesTheConnectionError) {
  start(0, {"no-invite"});
  Str phase, result;
  try {
    Varnu::CTRLJET::dwlProgMode2(*job, false, phase, result);
    ADD_FAILURE() << "no error raised";
  } catch (const Varnu::DeviceError& e) {
    EXPECT_STREQ(e.what(), "Connection error!");
  }
  for (const ScriptedLine::Sent& s : line.sent) EXPECT_LT(s.bytes.size(), 64u);
}

TEST_F(DownloadMode2, PagesFailingThreeTimesLeaveNoAttemptForTheProgram) {
  start(0, {"nak-block,times=always"});
  DwlStatus end = runOperation();
  EXPECT_EQ(commandsSent("orma\r\n"), 3u);
  EXPECT_EQ(commandsSent("program\r\n"), 0u);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Bad response (ORMA Pages)"));
}

struct CrcCase {
  const char* name;
  bool controllerHoldsThem;
  bool zeroTrailer;
  size_t ormaCommands;
};

class PagesCheck : public DownloadMode2, public ::testing::WithParamInterface<CrcCase> {};

// An equal CRC leaves the pages out (operation 2 still succeeds); a CRC of 0 writes them.
TEST_P(PagesCheck, TheControllersCrcDecidesWhetherThePagesGo) {
  const CrcCase& c = GetParam();
  if (c.zeroTrailer) std::fill(pages.end() - 4, pages.end(), 0);
  start(2, {}, {{u"CheckCRC_TVXE", u"1"}, {u"ProgramMode", u"1"}});
  if (c.controllerHoldsThem) terminal->storage().pages = pages;
  DwlStatus end = runOperation();
  EXPECT_EQ(commandsSent("CRCE\r\n"), 1u);
  EXPECT_EQ(commandsSent("orma\r\n"), c.ormaCommands);
  EXPECT_EQ(terminal->storage().pages, pages);
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(end.dwlJobState, 2);
}

INSTANTIATE_TEST_SUITE_P(Crcs, PagesCheck,
                         ::testing::Values(CrcCase{"Equal", true, false, 0}, CrcCase{"Differs", false, false, 1},
                                           CrcCase{"Zero", true, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ctrljettest
