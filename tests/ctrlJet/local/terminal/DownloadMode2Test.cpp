// Download mode 2 against the simulated controller's terminal on a virtual-clock line: the
// status letters, the refused block, the missing closing line and invitation, transfers given
// up, a lost reply and a refused break under a terminal that drops a file on a break and one
// that takes the break as a byte of it, the files said to be left cut, the pages' shared
// attempts, the pages left out when the controller holds the same CRC, and the web site's loader
// page and its files given up.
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

const Str ProgramMayBeCut = u"The controller may hold an incomplete program: download it again!";
const Str PhotoMayBeCut = u"The controller may hold the web file photo.jpg incomplete: download it again!";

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

// Only "P" says the terminal stored the file: after any other letter the program may be cut.
TEST_F(DownloadMode2, FlashOkEveryTimeEndsDoneWithAFailureAfterThreeAttempts) {
  pages.clear();
  start(0, {"status=O"});
  DwlStatus end = runOperation();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Flash OK"));
  EXPECT_EQ(end.dwlResultText, Str(u"Flash OK\n") + ProgramMayBeCut);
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

// The terminal's answer to the wake's break reaches the job in two pieces, its tail late: the job
// speaks only after the line's end, so that the tail is not the first thing its invitation wait
// hears ("l\r\n>" there reads as a status line without its closing line).
struct BannerPieces {
  size_t tail;
  uint64_t lateMs;
};

void PrintTo(const BannerPieces& p, std::ostream* out) { *out << "last " << p.tail << " late " << p.lateMs << " ms"; }

// Every banner the terminal types reaches the line cut before its last tail bytes.
void cutBanners(TerminalOnLine& terminal, BannerPieces pieces) {
  terminal.cutWrites([pieces](const bVect& bytes) -> std::vector<ScriptedLine::Answer> {
    const std::string banner = "\r\nKelm terminal\r\n>";
    if (bytes != bVect(banner.begin(), banner.end())) return {{0, bytes}};
    const auto cut = bytes.end() - static_cast<long>(pieces.tail);
    return {{0, bVect(bytes.begin(), cut)}, {pieces.lateMs, bVect(cut, bytes.end())}};
  });
}

class BannerCut : public DownloadMode2, public ::testing::WithParamInterface<BannerPieces> {};

TEST_P(BannerCut, TheProgramGoesWholeWhereverTheBannerIsCut) {
  start(0);
  cutBanners(*terminal, GetParam());
  Str phase, result;
  EXPECT_TRUE(Varnu::CTRLJET::dwlProgMode2(*job, false, phase, result)) << result.toUtf8();
  EXPECT_EQ(terminal->storage().program, program);
}

INSTANTIATE_TEST_SUITE_P(Tails, BannerCut,
                         ::testing::Values(BannerPieces{1, 3}, BannerPieces{2, 3}, BannerPieces{3, 3}, BannerPieces{4, 3},
                                           BannerPieces{9, 3}, BannerPieces{16, 3}, BannerPieces{4, 300}));

// A terminal that says nothing after the command, not even the closing line of a file it opened.
TEST_F(DownloadMode2, NoInvitationSendsNoBlockAndRaisesTheConnectionError) {
  terminalProfile.fileEndIdleMs = 60000;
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

// The commands the terminal heard while it was receiving a file, as its transcript shows them: a
// command there would be taken as bytes of the file.
size_t commandsWhileAFileIsOpen(const std::vector<std::string>& transcript) {
  size_t commands = 0;
  bool open = false;
  for (const std::string& line : transcript) {
    if (line.find("TX") != std::string::npos && line.find("\"send file to program") != std::string::npos) open = true;
    if (line.find("-- file of ") != std::string::npos || line.find("break aborts") != std::string::npos) open = false;
    const bool command = line.find("RX") != std::string::npos &&
                         (line.find("\"orma\\r\\n\"") != std::string::npos || line.find("\"program\\r\\n\"") != std::string::npos);
    commands += open && command;
  }
  return commands;
}

// Whether the terminal drops a file on a break or takes the break as a byte of it, the pages it
// refuses cost their three attempts, and no command reaches it while it still receives a file.
// The times the terminal took what it heard outside a file for no command of its: bytes of a
// file sent after the terminal had ended it.
size_t strayBytes(const std::vector<std::string>& transcript) {
  return static_cast<size_t>(std::count_if(transcript.begin(), transcript.end(), [](const std::string& line) {
    return line.find("Unknown command") != std::string::npos || line.find("overlong line") != std::string::npos ||
           line.find("processor is not running") != std::string::npos;
  }));
}

// The breaks the terminal heard after the job's first command that opens a file.
size_t breaksAfterTheCommand(const std::vector<std::string>& transcript) {
  const auto command = std::find_if(transcript.begin(), transcript.end(), [](const std::string& line) {
    return line.find("RX") != std::string::npos && line.find("\"snd 2:") != std::string::npos;
  });
  return static_cast<size_t>(std::count_if(command, transcript.end(), [](const std::string& line) {
    return line.size() >= 8 && line.compare(line.size() - 8, 8, "-- break") == 0;
  }));
}

class BreakReadings : public DownloadMode2, public ::testing::WithParamInterface<bool> {
 protected:
  // The faults with break-in-file when the test's reading asks for it.
  std::vector<std::string> reading(std::vector<std::string> faults) const {
    if (GetParam()) faults.push_back("break-in-file");
    return faults;
  }
};

// A tail later than the job's wait for the line's end still comes before the echo of the job's
// command, as the line keeps its order: it answers the wake, counts against no file, and the
// program goes whole.
TEST_P(BreakReadings, ABannerTailLaterThanTheLinesEndWaitIsNoWordOfTheFile) {
  pages.clear();
  const DwlStatus end = runWholeJobWith(reading({}), [this] { cutBanners(*terminal, {4, 700}); });
  EXPECT_EQ(end.outcome, DwlOutcome::Success) << end.dwlResultText.toUtf8();
  EXPECT_EQ(terminal->storage().program, program);
}

TEST_P(BreakReadings, PagesFailingThreeTimesLeaveNoAttemptForTheProgram) {
  start(0, reading({"nak-block,times=always"}));
  DwlStatus end = runOperation();
  EXPECT_EQ(commandsSent("orma\r\n"), 3u);
  EXPECT_EQ(commandsSent("program\r\n"), 0u);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Bad response (ORMA Pages)"));
  EXPECT_EQ(end.dwlResultText, Str(u"Bad response\nThe controller may hold incomplete ORMA pages: download them again!"));
  EXPECT_EQ(commandsWhileAFileIsOpen(terminal->controller.transcript().lines()), 0u);
  EXPECT_TRUE(terminal->storage().pages.empty());
}

// A reply that refuses one unit of the second block, the terminal storing the file without it:
// the attempt fails, whatever the break does to the file, and the next one stores the program.
TEST_P(BreakReadings, ARefusedUnitFailsTheAttemptThatLostIt) {
  pages.clear();
  start(0, reading({"refuse-unit,skip=1"}));
  DwlStatus end = runOperation();
  EXPECT_EQ(commandsSent("program\r\n"), 2u);
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(terminal->storage().program, program);
  EXPECT_TRUE(logged(programLog, "Write cmd error - Retry #1"));
}

INSTANTIATE_TEST_SUITE_P(Readings, BreakReadings, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "BreakInFile" : "BreakDropsFile"); });

// A single web file of three blocks whose terminal acknowledges every block after the job's
// 500 ms: each attempt is broken off at once. A terminal that drops a file on the break keeps none
// of them; one that takes the break as a byte of the file stores it cut, and the job names it.
TEST_P(BreakReadings, AWebFileNeverAcknowledgedInTimeIsNotLeftCutUnsaid) {
  start(3, reading({}), {{u"Ethernet", u"1"}, {u"DwlSingleFile_WEB", u"1"}});
  const bVect photo = pattern(3000, 5);
  job->webFiles = {{u"photo.jpg", photo}};
  terminal->delayWrites([](const bVect& bytes) -> uint64_t { return bytes.front() == '*' ? 700 : 0; });
  Varnu::CTRLJET::runWebArea(*job, run);
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_FALSE(run.transferFlag);
  EXPECT_EQ(end.dwlRetryCount, 4);
  EXPECT_EQ(end.dwlResultText,
            Str(u"File transfer error\n") + PhotoMayBeCut);
  const auto stored = terminal->storage().webArea.find("photo.jpg");
  if (!GetParam()) {
    EXPECT_EQ(stored, terminal->storage().webArea.end());
    return;
  }
  ASSERT_NE(stored, terminal->storage().webArea.end());
  EXPECT_NE(stored->second, photo);
}

// A reply lost whole, or cut to its first byte (an acknowledgement that the terminal's closing
// line would make up to its count).
const char* const Losses[] = {"drop-reply", "short-reply"};

const auto lossName = [](const auto& info) {
  const std::string loss = std::get<1>(info.param);
  return std::string(std::get<0>(info.param) ? "BreakInFile" : "BreakDropsFile") + (loss == "drop-reply" ? "Lost" : "Cut") +
         "Reply" + std::to_string(std::get<2>(info.param));
};

class LostWebReplies : public DownloadMode2, public ::testing::WithParamInterface<std::tuple<bool, const char*, int>> {};

// The replies to a web file of three blocks: 0 the banner, 1 the echo, 2 to 4 the
// acknowledgements, 5 the closing line. Whichever is lost or cut costs at most an attempt.
TEST_P(LostWebReplies, CostAtMostAnAttempt) {
  const auto [breakInFile, loss, skip] = GetParam();
  std::vector<std::string> faults{std::string(loss) + ",on=terminal,skip=" + std::to_string(skip)};
  if (breakInFile) faults.push_back("break-in-file");
  start(3, faults, {{u"Ethernet", u"1"}, {u"DwlSingleFile_WEB", u"1"}});
  const bVect photo = pattern(3000, 5);
  job->webFiles = {{u"photo.jpg", photo}};
  Varnu::CTRLJET::runWebArea(*job, run);
  EXPECT_TRUE(run.transferFlag);
  EXPECT_LE(dwlStatus().snapshot().dwlRetryCount, 2);
  EXPECT_EQ(terminal->storage().webArea["photo.jpg"], photo);
  EXPECT_EQ(strayBytes(terminal->controller.transcript().lines()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, LostWebReplies, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(Losses), ::testing::Range(0, 6)),
                         lossName);

class LostReplies : public DownloadMode2, public ::testing::WithParamInterface<std::tuple<bool, const char*, int>> {};

// The program's replies after the wake, in blocks of 1024 bytes: 0 the banner, 1 the echo, 2 the
// invitation, 3 to 7 the acknowledgements of its five blocks, 8 the closing line, 9 the status
// letter. Whichever is
// lost or cut, the terminal ends the file on its own or the job gives it up, and the next attempt brings
// the whole program, whether a break drops a file or is a byte of it.
TEST_P(LostReplies, CostAtMostAnAttempt) {
  const auto [breakInFile, loss, skip] = GetParam();
  std::vector<std::string> faults{std::string(loss) + ",on=terminal,skip=" + std::to_string(skip)};
  if (breakInFile) faults.push_back("break-in-file");
  pages.clear();
  start(0, faults, {{u"SpecialChunkSize", u"1024"}});
  DwlStatus end = runOperation();
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(terminal->storage().program, program);
  EXPECT_LE(commandsSent("program\r\n"), 2u);
  EXPECT_EQ(commandsWhileAFileIsOpen(terminal->controller.transcript().lines()), 0u);
  EXPECT_EQ(strayBytes(terminal->controller.transcript().lines()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, LostReplies, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(Losses), ::testing::Range(0, 10)),
                         lossName);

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
  // Whether the terminal stores the file cut, where it takes the break as a byte of it.
  bool storedCut = false;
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
// gap, it would be closed cut short and stored over the controller's good images. A terminal that
// takes the break as a byte of the file stores it cut all the same. Either way the job cannot tell
// from the terminal's word what it holds, and says the file may be incomplete.
TEST_P(GivenUpTransfers, LeaveTheControllersImagesAsTheyWereOrCutAndSayTheyMayBeCut) {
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
  EXPECT_EQ(job->heldIncomplete(), Str(c.pages ? u"The controller may hold incomplete ORMA pages: download them again!"
                                               : u"The controller may hold an incomplete program: download it again!"));
  const bVect& cutOne = c.pages ? terminal->storage().pages : terminal->storage().program;
  if (c.storedCut) {
    EXPECT_NE(cutOne, c.pages ? heldPages : heldProgram);
    EXPECT_NE(cutOne, c.pages ? pages : program);
    return;
  }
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
                      GivenUpCase{"NoInvitation", false, {"no-invite"}, 5000, false, "Connection error!"},
                      GivenUpCase{"ProgramBlockAcknowledgedTooLateBreakInFile", false,
                                  {LateFirstAcknowledgement, "break-in-file"}, 1000, false, "Bad response", true},
                      GivenUpCase{"PagesAbortedBreakInFile", true, {"break-in-file"}, 1000, true, "Abort", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A terminal patient beyond the job's closing wait, whose first acknowledgement comes too late:
// a break the port sends wakes it with its banner, and the next attempt may go; one the port
// refused leaves the file open, and neither its closing line nor the banner comes: no attempt
// follows, whose wake and command would go into the file.
class RefusedBreaks : public DownloadMode2, public ::testing::WithParamInterface<bool> {};

TEST_P(RefusedBreaks, LeaveTheProgramSaidToBeIncomplete) {
  const bool refused = GetParam();
  terminalProfile.fileEndIdleMs = 60000;
  start(0, {LateFirstAcknowledgement});
  line.device->refuseBreaks(refused);
  Str phase, result;
  EXPECT_FALSE(Varnu::CTRLJET::dwlProgMode2(*job, false, phase, result));
  EXPECT_EQ(result, Str(u"Bad response"));
  EXPECT_EQ(job->heldIncomplete(), ProgramMayBeCut);
  EXPECT_EQ(dwlStatus().snapshot().dwlRetryCount, refused ? 4 : 2);
  EXPECT_EQ(logged(programLog, "The port refused the break: the file was not broken off"), refused);
}

INSTANTIATE_TEST_SUITE_P(Ports, RefusedBreaks, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Refusing" : "Breaking"); });

// What the controller holds after the run: the file it held before, the whole new one, or neither.
enum class Holds { Before, Whole, Neither };

struct WordCase {
  const char* name;
  std::vector<std::string> faults;
  // The terminal's idle gap that ends a file; 0 keeps the profile's.
  uint32_t terminalIdleGapMs;
  bool succeeds;
  bool warned;
  Holds holds;
  size_t commands;
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << c.name; }

// The file is open from its command: only the closing line and "P" after exactly the file went
// clear the warning, a status letter where the job waits for an invitation is the terminal's end of
// the file, and what the terminal said while the job was away from the line is read, not flushed.
// The program's replies, from the wake: 0 the banner, 1 the echo, 2 the invitation, 3 to 5 the
// acknowledgements of its three blocks, 6 the closing line, 7 the status letter.
class TerminalWord : public DownloadMode2, public ::testing::WithParamInterface<WordCase> {};

TEST_P(TerminalWord, ClearsTheWarningOnlyAfterExactlyTheFileWent) {
  const WordCase& c = GetParam();
  if (c.terminalIdleGapMs != 0) terminalProfile.fileEndIdleMs = c.terminalIdleGapMs;
  pages.clear();
  start(0, c.faults);
  const bVect held = pattern(700, 1);
  terminal->storage().program = held;
  const DwlStatus end = runOperation();
  job->pause(60000);
  EXPECT_EQ(end.outcome, c.succeeds ? DwlOutcome::Success : DwlOutcome::Failure);
  EXPECT_EQ(end.dwlResultText.find(ProgramMayBeCut) != Str::npos, c.warned) << end.dwlResultText.toUtf8();
  const bVect& stored = terminal->storage().program;
  EXPECT_EQ(stored == held ? Holds::Before : stored == program ? Holds::Whole : Holds::Neither, c.holds);
  EXPECT_EQ(commandsSent("program\r\n"), c.commands);
  EXPECT_EQ(commandsWhileAFileIsOpen(terminal->controller.transcript().lines()), 0u);
  EXPECT_EQ(strayBytes(terminal->controller.transcript().lines()), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalWord,
    ::testing::Values(
        WordCase{"ClosingLineAndPAfterTheWholeFile", {}, 0, true, false, Holds::Whole, 1},
        // The last block's acknowledgement garbled: the break after it is the file's last byte, and
        // the terminal stores the file one byte longer with "P"; the later attempts end "F".
        WordCase{"PAfterTheBreaksByte",
                 {"break-in-file", "corrupt-reply,on=terminal,skip=5", "status=F,skip=1,times=always"},
                 0, false, true, Holds::Neither, 3},
        // Invitation and closing line lost: the terminal stores an empty file and says "P" where
        // the job awaits the invitation; the next attempt brings the whole program.
        WordCase{"StatusLetterWhereTheInvitationWasAwaited", {"no-invite", "no-close"}, 0, true, false, Holds::Whole, 2},
        // A terminal that ends every file in the job's pause after the invitation: its closing line
        // and "P" wait for the first block, which does not go to its command line.
        WordCase{"ClosingLineWhileTheJobWasAway", {}, 300, false, true, Holds::Neither, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A web file whose first acknowledgement comes garbled: the break that gives it up is a byte of it
// and its closing line is lost. Neither the closing line nor the banner comes: the file may still be
// open, no second attempt goes into it, and the result names the file.
TEST_F(DownloadMode2, AWebFileWhoseEndIsUnheardAfterItsBreakEndsTheSite) {
  start(3, {"break-in-file", "corrupt-reply,on=terminal,skip=2", "no-close"}, {{u"Ethernet", u"1"}, {u"DwlSingleFile_WEB", u"1"}});
  job->webFiles = {{u"photo.jpg", pattern(3000, 5)}};
  Varnu::CTRLJET::runWebArea(*job, run);
  EXPECT_FALSE(run.transferFlag);
  EXPECT_EQ(commandsSent("snd 2:photo.jpg\r\n"), 1u);
  EXPECT_EQ(dwlStatus().snapshot().dwlResultText, Str(u"File transfer error\n") + PhotoMayBeCut);
  EXPECT_EQ(breaksAfterTheCommand(terminal->controller.transcript().lines()), 1u) << "the break-off alone";
}

// A busy line that holds the echo of a web file's command back past the job's pause after it: the
// first block waits for the echo, so the echo is not read as the block's reply.
TEST_F(DownloadMode2, AWebFilesEchoHeldBackComesBeforeTheFirstBlock) {
  start(3, {}, {{u"Ethernet", u"1"}, {u"DwlSingleFile_WEB", u"1"}});
  const bVect photo = pattern(3000, 5);
  job->webFiles = {{u"photo.jpg", photo}};
  terminal->delayWrites([](const bVect& bytes) -> uint64_t { return bytes.front() == 's' ? 210 : 0; });
  Varnu::CTRLJET::runWebArea(*job, run);
  EXPECT_TRUE(run.transferFlag);
  EXPECT_EQ(dwlStatus().snapshot().dwlRetryCount, 1);
  EXPECT_EQ(terminal->storage().webArea["photo.jpg"], photo);
}

// A terminal that ends the web file in the job's pause after its command: the closing line waits
// for the first block, which does not go to the command line; the result names the file.
TEST_F(DownloadMode2, AWebFileEndedWhileTheJobWasAwayIsSaid) {
  terminalProfile.fileEndIdleMs = 150;
  start(3, {}, {{u"Ethernet", u"1"}, {u"DwlSingleFile_WEB", u"1"}});
  job->webFiles = {{u"photo.jpg", pattern(3000, 5)}};
  Varnu::CTRLJET::runWebArea(*job, run);
  EXPECT_FALSE(run.transferFlag);
  EXPECT_EQ(commandsSent("snd 2:photo.jpg\r\n"), 3u);
  EXPECT_EQ(strayBytes(terminal->controller.transcript().lines()), 0u);
  EXPECT_EQ(dwlStatus().snapshot().dwlResultText, Str(u"File transfer error\n") + PhotoMayBeCut);
}

// Once "format 2" has left the port the web area may be erased: the warning stands from then on,
// a file's own while that file may be cut, and goes only when every file of the site is stored;
// an erase asked for alone goes by its "format ok".
struct FormatCase {
  const char* name;
  std::vector<std::string> faults;
  JobParameters params;
  bool done;
  const char16_t* said;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class WebAreaFormat : public DownloadMode2, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(WebAreaFormat, LeavesTheWarningUntilTheSiteIsProven) {
  const FormatCase& c = GetParam();
  JobParameters params = c.params;
  params[u"Ethernet"] = u"1";
  start(3, c.faults, params);
  job->webFiles = {{u"index.htm", pattern(1500, 3)}, {u"photo.jpg", pattern(3000, 5)}};
  Varnu::CTRLJET::runWebArea(*job, run);
  EXPECT_EQ(run.transferFlag, c.done);
  EXPECT_EQ(job->heldIncomplete(), Str(c.said));
}

const char16_t* const SiteMayBeErased = u"The controller's web area may have been erased: download the web site again!";
// A file that failed after the format: the web area's sentence stands, the file's beside it.
const Str SiteAndPhotoMayBeCut = Str(SiteMayBeErased) + "\n" + PhotoMayBeCut;

INSTANTIATE_TEST_SUITE_P(
    Table, WebAreaFormat,
    ::testing::Values(FormatCase{"SiteStored", {}, {}, true, u""},
                      FormatCase{"NoFormatOk", {"no-format-ok"}, {}, false, SiteMayBeErased},
                      FormatCase{"SilentAfterTheFormat", {"silent,on=terminal,skip=1,times=always"}, {}, false,
                                 SiteMayBeErased},
                      FormatCase{"SecondFileRefused", {"nak-block,on=block,skip=2,times=always"}, {}, false,
                                 SiteAndPhotoMayBeCut.c_str()},
                      FormatCase{"EraseAlone", {}, {{u"OnlyFormat_WEB", u"1"}}, true, u""},
                      FormatCase{"EraseAloneUnconfirmed", {"no-format-ok"}, {{u"OnlyFormat_WEB", u"1"}}, false,
                                 SiteMayBeErased}),
    [](const auto& info) { return std::string(info.param.name); });

// An abort while a terminal that takes the break as a byte still receives the pages: the job
// waits for the end of the file, and its aborted end says the pages it leaves may be incomplete.
TEST_F(DownloadMode2, AnAbortThatLeavesCutPagesEndsSayingSo) {
  start(0, {"break-in-file"});
  job->close();
  auto terminate = std::make_shared<std::atomic<bool>>(false);
  job->shareTerminateRequest(terminate);
  terminal->delayWrites([terminate](const bVect& bytes) -> uint64_t {
    if (bytes.front() == '*') terminate->store(true);
    return 0;
  });
  job->Execute();
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, 4);
  EXPECT_NE(terminal->storage().pages, pages);
  EXPECT_FALSE(terminal->storage().pages.empty());
  EXPECT_NE(end.dwlResultText.find(u"The controller may hold incomplete ORMA pages: download them again!"), Str::npos)
      << end.dwlResultText.toUtf8();
}

// An abort while the pages are ending (one block: no block of theirs is left to see it) stops the
// job before the program's command: the program the controller holds stays, and nothing is said
// to be cut.
TEST_F(DownloadMode2, AnAbortDuringThePagesSendsNoProgramCommand) {
  start(0);
  job->close();
  const bVect heldProgram = pattern(700, 1);
  terminal->storage().program = heldProgram;
  auto terminate = std::make_shared<std::atomic<bool>>(false);
  job->shareTerminateRequest(terminate);
  terminal->delayWrites([terminate](const bVect& bytes) -> uint64_t {
    if (std::string(bytes.begin(), bytes.end()).find("file transfer closed") != std::string::npos) terminate->store(true);
    return 0;
  });
  job->Execute();
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, 4);
  EXPECT_EQ(end.dwlResultText, Str(u"Aborted! "));
  EXPECT_EQ(terminal->storage().pages, pages);
  EXPECT_EQ(terminal->storage().program, heldProgram);
}

// Each attempt loses its first block's acknowledgement (after the closing line, the status letter,
// the banner, the echo and the invitation of the one before): the terminal ends every file after
// that block at its silence and stores it; the job says what it leaves.
TEST_F(DownloadMode2, ThreeAttemptsEachCutByTheTerminalEndSayingTheProgramIsIncomplete) {
  pages.clear();
  start(0, {"drop-reply,on=terminal,skip=3", "drop-reply,on=terminal,skip=5", "drop-reply,on=terminal,skip=5"});
  DwlStatus end = runOperation();
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(commandsSent("program\r\n"), 3u);
  EXPECT_EQ(terminal->storage().program, bVect(program.begin(), program.begin() + 2048));
  EXPECT_EQ(end.dwlResultText, Str(u"Bad response\n") + ProgramMayBeCut);
}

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

// The terminal's replies, each 25 s late in turn, under the four readings of a break and a close:
// "OK" only with the whole pages and program, otherwise the sentence; and no command reaches the
// terminal while it receives a file. The pages' closing line (reply 5) and their status line
// (reply 6) late, the line's word is read before every break as well: no break goes into a file.
struct LateWord {
  int reply;
  std::vector<std::string> reading;
};

void PrintTo(const LateWord& w, std::ostream* out) {
  *out << "reply " << w.reply;
  for (const std::string& fault : w.reading) *out << " " << fault;
}

class LateTerminalWord : public DownloadMode2, public ::testing::WithParamInterface<LateWord> {};

size_t breaksIntoAFile(const std::vector<std::string>& transcript) {
  return static_cast<size_t>(std::count_if(transcript.begin(), transcript.end(), [](const std::string& line) {
    return line.find("break taken as a byte of the file") != std::string::npos;
  }));
}

TEST_P(LateTerminalWord, NeverOkWithoutTheWholeFilesNorACommandIntoAFile) {
  const LateWord& w = GetParam();
  std::vector<std::string> faults = w.reading;
  faults.push_back("late-reply=25000,on=terminal,skip=" + std::to_string(w.reply));
  const DwlStatus end = runWholeJob(0, faults);
  const std::vector<std::string>& transcript = terminal->controller.transcript().lines();
  EXPECT_EQ(commandsWhileAFileIsOpen(transcript), 0u);
  if (w.reply == 5 || w.reply == 6) {
    EXPECT_EQ(breaksIntoAFile(transcript), 0u);
  }
  if (end.outcome == DwlOutcome::Success) {
    EXPECT_EQ(terminal->storage().pages, pages);
    EXPECT_EQ(terminal->storage().program, program);
  } else {
    EXPECT_NE(end.dwlResultText.find(u"The controller may hold"), Str::npos) << end.dwlResultText.toUtf8();
  }
}

std::vector<LateWord> lateWords() {
  const std::vector<std::vector<std::string>> readings{
      {}, {"break-in-file"}, {"close-unseen"}, {"break-in-file", "close-unseen"}};
  std::vector<LateWord> rows;
  for (int reply = 0; reply <= 14; ++reply)
    for (const std::vector<std::string>& reading : readings) rows.push_back({reply, reading});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Replies, LateTerminalWord, ::testing::ValuesIn(lateWords()));

// A reply the terminal sends twice, its copy some milliseconds after it. The terminal answers a
// block with one byte a unit and names no block, so the copy of a block's reply passes for the next
// block's, whose own reply (refusing a unit, or the whole block) comes later; a closing line or a
// status line sent twice comes a second time where the job reads the file's end. The fault comes
// once: the run ends "OK" with the file whole on the next attempt at the latest, never with a file
// cut, and no command goes into an open file.
enum class TwiceFile { Program, Pages, WebFile, PagesThenProgram };

struct Twice {
  TwiceFile file;
  std::vector<std::string> faults;
  std::string name;
};

void PrintTo(const Twice& t, std::ostream* out) { *out << t.name; }

class AnswersSentTwice : public DownloadMode2, public ::testing::WithParamInterface<Twice> {
 protected:
  // The file's blocks are 1024 bytes: the program five, the pages and the web file three.
  bool runFile(const Twice& t) {
    const JobParameters chunk{{u"SpecialChunkSize", u"1024"}};
    if (t.file == TwiceFile::WebFile) {
      start(3, t.faults, {{u"Ethernet", u"1"}, {u"DwlSingleFile_WEB", u"1"}, {u"SpecialChunkSize", u"1024"}});
      job->webFiles = {{u"photo.jpg", photo}};
      Varnu::CTRLJET::runWebArea(*job, run);
      return run.transferFlag;
    }
    if (t.file == TwiceFile::Program) pages.clear();
    if (t.file == TwiceFile::PagesThenProgram) {
      start(Varnu::CTRLJET::OpDownload, t.faults, chunk);
      return runOperation().outcome == DwlOutcome::Success && terminal->storage().pages == pages;
    }
    start(t.file == TwiceFile::Pages ? Varnu::CTRLJET::OpPagesDownload : Varnu::CTRLJET::OpDownload, t.faults, chunk);
    return runOperation().outcome == DwlOutcome::Success;
  }
  bVect stored(TwiceFile file) {
    if (file == TwiceFile::WebFile) return terminal->storage().webArea["photo.jpg"];
    return file == TwiceFile::Pages ? terminal->storage().pages : terminal->storage().program;
  }
  bVect sent(TwiceFile file) const {
    if (file == TwiceFile::WebFile) return photo;
    return file == TwiceFile::Pages ? pages : program;
  }

  const bVect photo = pattern(3000, 5);
};

TEST_P(AnswersSentTwice, EndOkOnlyWithTheWholeFile) {
  const Twice& t = GetParam();
  const bool ok = runFile(t);
  const std::vector<std::string>& transcript = terminal->controller.transcript().lines();
  EXPECT_TRUE(std::any_of(transcript.begin(), transcript.end(), [](const std::string& line) {
    return line.find("fault: reply sent again") != std::string::npos;
  }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(stored(t.file), sent(t.file));
  EXPECT_EQ(commandsWhileAFileIsOpen(terminal->controller.transcript().lines()), 0u);
}

std::vector<Twice> answersSentTwice() {
  const std::vector<std::pair<TwiceFile, std::string>> files{
      {TwiceFile::Program, "Program"}, {TwiceFile::Pages, "Pages"}, {TwiceFile::WebFile, "WebFile"}};
  const int delaysMs[] = {0, 4, 12, 16, 50, 150, 300};
  std::vector<Twice> rows;
  for (const auto& [file, fileName] : files)
    for (int ms : delaysMs)
      for (int block = 0; block < 2; ++block)
        for (const std::string next : {"refuse-unit", "nak-block"}) {
          const std::string twice = "twice=" + std::to_string(ms) + ",on=block,skip=" + std::to_string(block);
          rows.push_back({file, {twice, next + ",on=block,skip=" + std::to_string(block + 1)},
                          fileName + "Block" + std::to_string(block) + "Twice" + std::to_string(ms) + "ms" +
                              (next == "nak-block" ? "ThenRefused" : "ThenAUnitRefused")});
        }
  // The program's replies: 0 the banner, 1 the echo, 2 the invitation, 3 to 7 its blocks'
  // acknowledgements, 8 the closing line, 9 the status line; the web file's: 0 the banner, 1 the
  // echo, 2 to 4 the acknowledgements, 5 the closing line.
  const int endDelaysMs[] = {4, 150, 300, 600, 1000};
  for (int ms : endDelaysMs) {
    const std::string delay = std::to_string(ms);
    rows.push_back({TwiceFile::Program, {"twice=" + delay + ",on=terminal,skip=8"}, "ClosingLineTwice" + delay + "ms"});
    rows.push_back({TwiceFile::Program, {"twice=" + delay + ",on=terminal,skip=9"}, "StatusLineTwice" + delay + "ms"});
    rows.push_back({TwiceFile::Program, {"twice=" + delay + ",on=terminal,skip=8", "break-in-file"},
                    "ClosingLineTwice" + delay + "msBreakInFile"});
    rows.push_back({TwiceFile::WebFile, {"twice=" + delay + ",on=terminal,skip=5"}, "WebClosingLineTwice" + delay + "ms"});
  }
  // Every reply of the pages and the program, and of a web file, sent twice in turn, whether a
  // break drops a file or is a byte of it.
  for (const bool breakInFile : {false, true})
    for (int ms : {4, 100, 1000}) {
      const std::string reading = breakInFile ? "BreakInFile" : "";
      const auto faults = [&](int skip) {
        std::vector<std::string> armed{"twice=" + std::to_string(ms) + ",on=terminal,skip=" + std::to_string(skip)};
        if (breakInFile) armed.push_back("break-in-file");
        return armed;
      };
      for (int skip = 0; skip <= 18; ++skip)
        rows.push_back({TwiceFile::PagesThenProgram, faults(skip),
                        "EveryReply" + std::to_string(skip) + "Twice" + std::to_string(ms) + "ms" + reading});
      for (int skip = 0; skip <= 6; ++skip)
        rows.push_back({TwiceFile::WebFile, faults(skip),
                        "EveryWebReply" + std::to_string(skip) + "Twice" + std::to_string(ms) + "ms" + reading});
    }
  for (int ms : {300, 600, 1000, 2000})
    for (int skip = 4; skip <= 9; ++skip)
      rows.push_back({TwiceFile::PagesThenProgram, {"twice=" + std::to_string(ms) + ",on=terminal,skip=" + std::to_string(skip)},
                      "PagesReply" + std::to_string(skip) + "Twice" + std::to_string(ms) + "ms"});
  return rows;
}

// The pages' end typed again (closing line, status line and prompt) reaches the job only after the
// echo of the program's command: it is no end of the program's file. The copy must land there, and
// the run end OK with both files whole, whether it comes amid the program's blocks, after its last
// one or after its own end (a file's end twice: the attempt is in doubt, and the next one stores
// the program).
class EndCopyAfterTheEcho : public DownloadMode2, public ::testing::WithParamInterface<int> {};

// Where a line of the transcript first holds the text, or the transcript's end.
size_t firstLineWith(const std::vector<std::string>& transcript, const std::string& text, size_t from = 0) {
  for (size_t i = from; i < transcript.size(); ++i)
    if (transcript[i].find(text) != std::string::npos) return i;
  return transcript.size();
}

TEST_P(EndCopyAfterTheEcho, IsNoEndOfTheNextFile) {
  start(Varnu::CTRLJET::OpDownload, {"again=" + std::to_string(GetParam()) + ",on=close,skip=0"},
        {{u"SpecialChunkSize", u"1024"}});
  const DwlStatus end = runOperation();
  const std::vector<std::string>& transcript = terminal->controller.transcript().lines();
  const size_t echo = firstLineWith(transcript, "\"program\\r\\n\"");
  const size_t copy = firstLineWith(transcript, "fault: typed again");
  ASSERT_LT(echo, transcript.size());
  ASSERT_LT(copy, transcript.size());
  EXPECT_GT(copy, echo) << "the copy came before the program's command";
  EXPECT_EQ(end.outcome, DwlOutcome::Success) << end.dwlResultText.toUtf8();
  EXPECT_EQ(terminal->storage().pages, pages);
  EXPECT_EQ(terminal->storage().program, program);
  EXPECT_EQ(commandsWhileAFileIsOpen(transcript), 0u);
}

INSTANTIATE_TEST_SUITE_P(Delays, EndCopyAfterTheEcho, ::testing::Values(1200, 1400, 1600, 1800));

INSTANTIATE_TEST_SUITE_P(Table, AnswersSentTwice, ::testing::ValuesIn(answersSentTwice()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ctrljettest
