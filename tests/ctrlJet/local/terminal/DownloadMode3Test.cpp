// Download mode 3 against the simulated controller's terminal on a virtual-clock line: the image
// in blocks, the port closed across the restart and opened again, the update log with and
// without verifying, the result codes, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>

#include "ctrlJet/support/TerminalJob.h"
#include "ctrlJet/local/terminal/DownloadMode3.h"
#include "framework/Excpt.h"

namespace ctrljettest {
namespace {

class DownloadMode3 : public TerminalJob {
 protected:
  DownloadMode3() : TerminalJob(3) { program = pattern(2049, 5); }
  bool attempt() {
    Str phase, result;
    return Varnu::CTRLJET::dwlProgMode3(*job, phase, result);
  }
  size_t portOpenings() const {
    size_t count = 0;
    for (const platform::serial::DeviceControlBlock& dcb : line.device->linePeer().settingsLog())
      count += dcb.BaudRate != 921600;
    return count;
  }
};

class Verifying : public DownloadMode3, public ::testing::WithParamInterface<const char16_t*> {};

// Blocks of 2048 and 1 bytes; the port closes for the restart and opens again at 921600.
TEST_P(Verifying, TheImageArrivesWholeAndTheControllersCodeZeroIsSuccess) {
  start(0, {}, {{u"VerifyingMode", GetParam()}});
  EXPECT_TRUE(attempt());
  EXPECT_EQ(terminal->storage().program, program);
  EXPECT_EQ(line.sent[2].bytes.size(), 2048u);
  EXPECT_EQ(line.sent[3].bytes.size(), 1u);
  EXPECT_TRUE(job->isOpen());
  EXPECT_EQ(line.device->state().BaudRate, 921600u);
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.dwlPhaseText, Str(u"End download"));
  EXPECT_EQ(end.dwlProgress, 1000);
  EXPECT_EQ(end.dwlRetryCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, Verifying, ::testing::Values(u"0", u"1"));

struct CodeCase {
  const char* fault;
  const char16_t* text;
  int32_t retryAfter;
};

class ResultCodes : public DownloadMode3, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ResultCodes, EveryCodeButZeroFailsWithItsTextAndClosesThePort) {
  const CodeCase& c = GetParam();
  start(0, {c.fault});
  Str phase, result;
  EXPECT_FALSE(Varnu::CTRLJET::dwlProgMode3(*job, phase, result));
  EXPECT_EQ(result, Str(c.text));
  EXPECT_EQ(phase, Str(u"Finished: ") + Str(c.text));
  EXPECT_EQ(dwlStatus().snapshot().dwlRetryCount, c.retryAfter);
  EXPECT_FALSE(job->isOpen());
}

INSTANTIATE_TEST_SUITE_P(Codes, ResultCodes,
                         ::testing::Values(CodeCase{"result=2", u"Bad password", 2},
                                           CodeCase{"result=4", u"Bad hardware", 4},
                                           CodeCase{"result=9", u"Bad file type [SHR]", 4},
                                           CodeCase{"result=12", u"Unknown error", 2},
                                           CodeCase{"no-code", u"Unknown error", 2},
                                           // The code is read from the end line itself, in any case.
                                           CodeCase{"end-line=PROGRAM END (2)", u"Bad password", 2},
                                           CodeCase{"end-line=Program END (x)", u"Unknown error", 2},
                                           CodeCase{"end-line=Program END (4", u"Unknown error", 2},
                                           CodeCase{"no-end", u"Bad response", 4},
                                           // The log goes by while the host still waits for "len=".
                                           CodeCase{"wrong-len", u"Bad response", 4}));

// The controller's verdict stands when the line before it was lost.
TEST_F(DownloadMode3, AnEndLineWithoutItsStartLineIsTheVerdict) {
  start(0, {"no-start"});
  EXPECT_TRUE(attempt());
  EXPECT_EQ(terminal->storage().program, program);
}

struct LateCodeCase {
  const char* name;
  uint64_t lateMs;  // how late the rest of the end line comes
  bool success;
};

class LateCode : public DownloadMode3, public ::testing::WithParamInterface<LateCodeCase> {};

// The rest of the end line, its code, comes after "Program END": the code read waits for it while
// it comes within 10 empty reads of 50 ms, and otherwise reads the line as far as it came, which
// holds no code.
TEST_P(LateCode, TheEndLineIsAwaitedWithinItsBound) {
  const LateCodeCase& c = GetParam();
  start(0);
  bool endWritten = false;
  terminal->delayWrites([&endWritten, &c](const bVect& bytes) -> uint64_t {
    if (endWritten) return c.lateMs;
    endWritten = std::string(bytes.begin(), bytes.end()).find("Program END") != std::string::npos;
    return 0;
  });
  Str phase, result;
  EXPECT_EQ(Varnu::CTRLJET::dwlProgMode3(*job, phase, result), c.success);
  EXPECT_TRUE(endWritten);
  EXPECT_EQ(result, Str(c.success ? u"" : u"Unknown error"));
}

INSTANTIATE_TEST_SUITE_P(Table, LateCode,
                         ::testing::Values(LateCodeCase{"CutAcrossReads", 100, true},
                                           LateCodeCase{"PastTheBound", 600, false}),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr const char* NoLength = "ERROR: wrong byte expected!";

struct LengthCase {
  const char* name;
  size_t imageSize;
  std::vector<std::string> faults;
  const char* failure;  // what the program log says when the count is not right; null when it is
};

class LengthAnswer : public DownloadMode3, public ::testing::WithParamInterface<LengthCase> {};

// Only a line "len=" with exactly the image's size, after the last block, and nothing in the file
// that its reader cannot explain, says the whole image came. The faults' switches count the
// terminal's replies: the wake's echo and answer, the echo of "program", then the answers to the
// blocks.
TEST_P(LengthAnswer, OnlyALineWithTheImagesSizeCounts) {
  const LengthCase& c = GetParam();
  program = pattern(c.imageSize, 5);
  start(0, c.faults);
  Str phase, result;
  EXPECT_EQ(Varnu::CTRLJET::dwlProgMode3(*job, phase, result), c.failure == nullptr);
  EXPECT_EQ(logged(programLog, "Error: Send block size"), c.failure != nullptr);
  if (c.failure != nullptr) {
    EXPECT_TRUE(logged(programLog, c.failure));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LengthAnswer,
    ::testing::Values(LengthCase{"Exact", 2048, {}, nullptr},
                      // A controller's line of its own before "len=" is no answer, and no fault.
                      LengthCase{"AfterAnUnaskedLine", 2048, {"say=PLC busy,on=terminal,skip=3"}, nullptr},
                      // "len=2047" short, behind a line that begins with "len=2048".
                      LengthCase{"ALongerNumber", 2048, {"wrong-len", "say=len=20480,on=terminal,skip=3"}, NoLength},
                      // A "len=" with the size, typed before the image went.
                      LengthCase{"BeforeTheImage", 2048, {"no-len", "say=len=2048,on=terminal,skip=2"}, NoLength},
                      // The first block's count typed again after the last block.
                      LengthCase{"ACountTypedAgain", 2049, {"no-len", "again=100,on=terminal,skip=3"}, NoLength},
                      // The terminal's banner inside the open file: it started again, whatever its
                      // "len=" says.
                      LengthCase{"TheBannerInTheFile", 2049, {"say=Kelm terminal,on=terminal,skip=3"},
                                 "banner while the file was open"}),
    [](const auto& info) { return std::string(info.param.name); });

// The wire runs at 57600 whatever the job sets, and the controller counts nothing while bytes
// keep coming: the job's short wait for the count runs out with 2048 bytes still on the line for
// some 350 ms. Only a next block that waits for them to leave, instead of purging them before
// its write, brings the image whole.
TEST_F(DownloadMode3, ABlockStillOnASlowWireIsNotCutByTheNext) {
  line.device->setPacing(true, 57600);
  start(0);
  EXPECT_TRUE(attempt());
  EXPECT_EQ(terminal->storage().program, program);
  EXPECT_EQ(line.device->state().BaudRate, 921600u);
}

TEST_F(DownloadMode3, ASecondAttemptOpensThePortAgainAndSucceeds) {
  start(0, {"result=2,times=1"});
  const DwlStatus end = runOperation();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::Success);
  EXPECT_EQ(commandsSent("program\r"), 2u);
  EXPECT_TRUE(logged(programLog, "Open COM - #Retry: 2"));
  EXPECT_EQ(terminal->storage().program, program);
}

// What the controller holds in the end: so many bytes of the image, or its old one.
constexpr size_t OldImage = SIZE_MAX;

struct AbortCase {
  const char* name;
  const char* abortAt;  // the controller's text after which the abort is requested
  bool mayHoldIncomplete;  // what the end says
  size_t stored;
};

class AbortedImage : public DownloadMode3, public ::testing::WithParamInterface<AbortCase> {};

// A terminal that does not see the port close ends an image cut by an abort at its silence and
// programs it, an empty one included: from the "program" command until "len=" and the log have
// confirmed the whole image, the job's end says that the controller may hold an incomplete image.
TEST_P(AbortedImage, TheEndSaysWhatTheControllerMayHold) {
  const AbortCase& c = GetParam();
  program = pattern(5000, 5);
  const bVect old = pattern(300, 9);
  terminalProfile.program = old;
  const auto terminate = std::make_shared<std::atomic<bool>>(false);
  terminal = nullptr;
  runWholeJobWith({"close-unseen"}, [&] {
    job->shareTerminateRequest(terminate);
    terminal->delayWrites([&c, terminate](const bVect& bytes) -> uint64_t {
      if (std::string(bytes.begin(), bytes.end()).find(c.abortAt) != std::string::npos) terminate->store(true);
      return 0;
    });
  });
  job->pause(60000);
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, 4);
  const Str notice(u"The controller may hold an incomplete image: download it again!");
  EXPECT_EQ(end.dwlResultText, Str(u"Aborted! ") + (c.mayHoldIncomplete ? Str(u"\n") + notice : Str()));
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Download aborted!"));
  EXPECT_EQ(terminal->storage().program,
            c.stored == OldImage ? old : bVect(program.begin(), program.begin() + static_cast<long>(c.stored)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbortedImage,
    ::testing::Values(AbortCase{"BeforeTheCommand", "Unknown command", false, OldImage},
                      AbortCase{"BeforeTheFirstBlock", "program\r\n", true, 0},
                      AbortCase{"MidImage", "2048\r\n", true, 2048},
                      // Aborted before the log's verdict: the image came whole, but nothing says
                      // that it was programmed.
                      AbortCase{"AfterTheWholeImage", "len=", true, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

// The image went, but neither "len=" nor the controller's log confirmed it: the failure says the
// controller may hold it cut.
TEST_F(DownloadMode3, AFailureWithoutLenOrVerdictSaysTheImageMayBeIncomplete) {
  start(0, {"no-len", "no-start"});
  const DwlStatus end = runOperation();
  const Str notice(u"The controller may hold an incomplete image: download it again!");
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlResultText, Str(u"Bad response\n") + notice);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Bad response"));
}

struct MiscountCase {
  const char* name;
  uint32_t restartMs;
  size_t attempts;
};

class Miscounted : public DownloadMode3, public ::testing::WithParamInterface<MiscountCase> {};

// "len=" one byte short in every attempt: a controller back soon enough for the job to hear its
// "Program END (0)" has judged a file that was not the image sent, and one back before the job
// listens leaves no verdict at all. Either way the end says the image may be incomplete.
TEST_P(Miscounted, AnEndAfterAWrongLenLeavesTheImageInDoubt) {
  const MiscountCase& c = GetParam();
  terminalProfile.restartMs = c.restartMs;
  start(0, {"wrong-len,times=always"});
  const DwlStatus end = runOperation();
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlResultText, Str(u"Bad response\nThe controller may hold an incomplete image: download it again!"));
  EXPECT_EQ(commandsSent("program\r"), c.attempts);
}

INSTANTIATE_TEST_SUITE_P(Table, Miscounted,
                         ::testing::Values(MiscountCase{"EndHeard", 9000, 3}, MiscountCase{"EndMissed", 2000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadMode3, AnEmptyImageIsRefusedBeforeAnythingIsSent) {
  program.clear();
  start(0);
  EXPECT_THROW(attempt(), Varnu::DeviceError);
  line.settle();
  EXPECT_TRUE(line.sent.empty());
}

// An echo of "program" in the wake's answer is a late answer to an earlier command: the image's
// file is open, so the job sends nothing more into it and ends the attempts.
TEST_F(DownloadMode3, AnEchoOfTheCommandInTheWakesAnswerLeavesTheFileAlone) {
  start(0, {"say=program,on=terminal"});
  Str phase, result;
  EXPECT_FALSE(Varnu::CTRLJET::dwlProgMode3(*job, phase, result));
  EXPECT_EQ(result, Str(u"Bad response"));
  EXPECT_EQ(dwlStatus().snapshot().dwlRetryCount, 4);
  EXPECT_EQ(commandsSent("program\r"), 0u);
  EXPECT_EQ(job->heldIncomplete(), Str(u"The controller may hold an incomplete image: download it again!"));
}

TEST_F(DownloadMode3, ASilentTerminalIsAConnectionError) {
  start(0, {"silent"});
  try {
    attempt();
    ADD_FAILURE() << "no error raised";
  } catch (const Varnu::DeviceError& e) {
    EXPECT_STREQ(e.what(), "Connection error!");
  }
}

}  // namespace
}  // namespace ctrljettest
