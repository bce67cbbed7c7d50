// Download mode 2 against the simulated controller's terminal on a virtual-clock line: the
// status letters, the refused block, the missing closing line and invitation, transfers given
// up, the pages' shared attempts, the pages left out when the controller holds the same CRC, and
// the web site's loader page.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/TerminalJob.h"
#include "ctrlJet/local/terminal/DownloadMode2.h"
#include "ctrlJet/local/terminal/WebArea.h"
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

// A controller still busy with the first block: its acknowledgement (after the banner, the echo
// and the invitation) comes 8 s late, where the job waits 6 s and then for a quiet second.
const std::string LateFirstAcknowledgement = "late-reply=8000,on=terminal,skip=3";

struct GivenUpCase {
  const char* name;
  bool pages;
  std::vector<std::string> faults;
  // How long the terminal waits on a silent line before it ends a file itself.
  uint32_t terminalIdleGapMs;
  bool abortAtFirstAcknowledgement;
  const char* outcome;
};

void PrintTo(const GivenUpCase& c, std::ostream* out) { *out << c.name; }

class GivenUpTransfers : public DownloadMode2, public ::testing::WithParamInterface<GivenUpCase> {
 protected:
  std::string attemptOutcome(bool pagesFile) {
    Str phase, result;
    try {
      return Varnu::CTRLJET::dwlProgMode2(*job, pagesFile, phase, result) ? "P" : result.toUtf8();
    } catch (const DwlJet::Abort&) {
      return "Abort";
    } catch (const Varnu::DeviceError& e) {
      return e.what();
    }
  }
  std::shared_ptr<std::atomic<bool>> terminate = std::make_shared<std::atomic<bool>>(false);
};

// The file is broken off while the terminal still has it open: left to the terminal's own idle
// gap, it would be closed cut short and stored over the controller's good images.
TEST_P(GivenUpTransfers, LeaveTheControllersImagesAsTheyWere) {
  const GivenUpCase& c = GetParam();
  terminalProfile.fileEndIdleMs = c.terminalIdleGapMs;
  start(0, c.faults);
  job->shareTerminateRequest(terminate);
  const bVect heldProgram = pattern(700, 1);
  const bVect heldPages = pattern(600, 2);
  terminal->storage().program = heldProgram;
  terminal->storage().pages = heldPages;
  if (c.abortAtFirstAcknowledgement)
    terminal->delayWrites([this](const bVect& bytes) -> uint64_t {
      if (std::find(bytes.begin(), bytes.end(), '*') != bytes.end()) terminate->store(true);
      return 0;
    });
  EXPECT_EQ(attemptOutcome(c.pages), c.outcome);
  job->pause(60000);
  EXPECT_EQ(terminal->storage().program, heldProgram);
  EXPECT_EQ(terminal->storage().pages, heldPages);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GivenUpTransfers,
    ::testing::Values(GivenUpCase{"ProgramBlockAcknowledgedTooLate", false, {LateFirstAcknowledgement}, 1000, false, "Bad response"},
                      GivenUpCase{"PagesBlockAcknowledgedTooLate", true, {LateFirstAcknowledgement}, 1000, false, "Bad response"},
                      GivenUpCase{"ProgramAborted", false, {}, 1000, true, "Abort"},
                      GivenUpCase{"PagesAborted", true, {}, 1000, true, "Abort"},
                      // A terminal that waits longer than the job for its lost invitation.
                      GivenUpCase{"NoInvitation", false, {"no-invite"}, 5000, false, "Connection error!"}),
    [](const auto& info) { return std::string(info.param.name); });

// The attempt given up stores nothing; the next one brings the whole program.
TEST_F(DownloadMode2, AnAttemptGivenUpIsFollowedByOneThatStoresTheWholeProgram) {
  pages.clear();
  start(0, {LateFirstAcknowledgement});
  DwlStatus end = runOperation();
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(commandsSent("program\r\n"), 2u);
  EXPECT_EQ(terminal->storage().program, program);
}

struct LoaderCase {
  const char* name;
  const char16_t* useRemoteDwlFiles;  // nullptr: the parameter is not given
  const char16_t* loaderName;
  bool loaderSent;
};

void PrintTo(const LoaderCase& c, std::ostream* out) { *out << c.name; }

class LoaderPage : public DownloadMode2, public ::testing::WithParamInterface<LoaderCase> {};

// The site's loader page goes only when the job asks for it; the other files go whatever it says.
TEST_P(LoaderPage, GoesOnlyWhenTheJobAsksForIt) {
  const LoaderCase& c = GetParam();
  JobParameters params{{u"Ethernet", u"1"}};
  if (c.useRemoteDwlFiles) params[u"UseRemoteDwlFiles"] = c.useRemoteDwlFiles;
  start(3, {}, params);
  job->webFiles = {{c.loaderName, pattern(300, 3)}, {u"page.htm", pattern(100, 4)}};
  ASSERT_TRUE(Varnu::CTRLJET::dwlWebSite(*job));
  std::map<std::string, bVect> expected{{"page.htm", pattern(100, 4)}};
  if (c.loaderSent) expected[Str(c.loaderName).toUtf8()] = pattern(300, 3);
  EXPECT_EQ(terminal->storage().webArea, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LoaderPage,
                         ::testing::Values(LoaderCase{"Asked", u"1", u"load_file.html", true},
                                           LoaderCase{"NotAsked", u"0", u"load_file.html", false},
                                           LoaderCase{"NotGiven", nullptr, u"load_file.html", false},
                                           LoaderCase{"NotAskedInCapitals", u"0", u"LOAD_FILE.HTML", false}),
                         [](const auto& info) { return std::string(info.param.name); });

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
