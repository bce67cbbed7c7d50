// The report after a good mode-2 or mode-3 download, against the simulated terminal on a
// virtual-clock line: published without the echo and the prompt, saved beside the program file and
// opened through the shell hook; the roads without a report, without the port, without an answer.
// Where a report is asked for, only the report read whole ends the run done.
#include <gtest/gtest.h>

#include <filesystem>

#include "ctrlJet/support/TerminalJob.h"
#include "ctrlJet/local/terminal/DownloadReport.h"
#include "framework/Excpt.h"
#include "platform/ShellOpen.h"
#include "support/TempFolder.h"

namespace ctrljettest {
namespace {

class DownloadReport : public TerminalJob {
 protected:
  explicit DownloadReport(int32_t downloadMode = 3) : TerminalJob(downloadMode) {
    program = pattern(3000, 9);
    platform::setShellOpenHook([this](const std::string& path) {
      opened.push_back(path);
      return true;
    });
  }
  ~DownloadReport() override { platform::setShellOpenHook(nullptr); }
  JobParameters withProgramPath() { return {{u"prgPath", Str((folder.path() / "prog.tvxb").u16string())}}; }

  testsupport::TempFolder folder;
  std::vector<std::string> opened;
};

TEST_F(DownloadReport, ShownReportIsPublishedSavedBesideTheProgramAndOpened) {
  showReport = true;
  start(0, {"no-update"}, withProgramPath());
  const DwlStatus end = runOperation();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::NoUpdate);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Programming completed"));
  const std::string report = end.dwlInfoText.toUtf8();
  EXPECT_EQ(report.rfind("Kelm controller report\r\n", 0), 0u) << report;
  EXPECT_NE(report.find("Result: NO UPDATE\r\n"), std::string::npos);
  EXPECT_EQ(report.find('>'), std::string::npos);
  const std::filesystem::path saved = folder.path() / "prog.txt";
  EXPECT_EQ(testsupport::TempFolder::read(saved), report);
  EXPECT_EQ(opened, std::vector<std::string>{saved.string()});
}

TEST_F(DownloadReport, WithoutAReportTheJobEndsAtOnceWithoutTouchingThePort) {
  start(0);
  job->close();
  line.sent.clear();
  Varnu::CTRLJET::makeReportMode3(*job);
  line.settle();
  EXPECT_TRUE(line.sent.empty());
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.dwlProgress, 1000);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Programming completed"));
}

const char* const NotBack = "Generation report error: the controller did not come back from its restart";

TEST_F(DownloadReport, APortThatDoesNotComeBackFailsTheRunWithTheReportError) {
  resultModeReport = true;
  start(0);
  job->close();
  line.device->vanish();
  Varnu::CTRLJET::makeReportMode3(*job);
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Generation report error"));
  EXPECT_EQ(end.dwlResultText.toUtf8(), NotBack);
  EXPECT_TRUE(end.dwlInfoText.empty());
}

TEST_F(DownloadReport, ASilentTerminalRaisesTheInformationConnectionError) {
  resultModeReport = true;
  start(0, {"silent"});
  job->close();
  try {
    Varnu::CTRLJET::makeReportMode3(*job);
    ADD_FAILURE() << "no error raised";
  } catch (const Varnu::DeviceError& e) {
    EXPECT_STREQ(e.what(), "Connection error! (Info)");
  }
}

// The transfer's wake-up is answered, the restarted terminal's is not: the whole job ends in
// error with the report's text although the program arrived.
TEST_F(DownloadReport, ATerminalSilentAfterAGoodTransferEndsTheWholeJobInError) {
  resultModeReport = true;
  const DwlStatus end = runWholeJob(0, {"silent,skip=1"});
  EXPECT_EQ(terminal->storage().program, program);
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlResultText, Str(u"Connection error! (Info)"));
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Connection error! (Info)"));
  EXPECT_TRUE(end.dwlInfoText.empty());
  EXPECT_FALSE(job->isOpen());
}

// A report under 60 characters ends at its prompt too; with the result mode alone nothing is saved.
TEST_F(DownloadReport, AShortReportEndsAtItsPromptAndIsNotSavedWithoutShowing) {
  resultModeReport = true;
  start(0, {}, withProgramPath());
  terminal->storage().report = "UPDATE OK\r\n";
  job->close();
  Varnu::CTRLJET::makeReportMode3(*job);
  // The line end before the prompt stays as an empty line.
  EXPECT_EQ(dwlStatus().snapshot().dwlInfoText, Str(u"UPDATE OK\r\n\r\n"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "prog.txt"));
  EXPECT_TRUE(opened.empty());
}

struct ReportRow {
  const char* name;
  const char* report;
  std::vector<std::string> faults;
  uint64_t lateMs;  // how late the terminal types the report after its echo
  int32_t downloadMode = 3;
};

class ReportToItsEnd : public DownloadReport, public ::testing::WithParamInterface<ReportRow> {
 protected:
  ReportToItsEnd() : DownloadReport(GetParam().downloadMode) {}
};

// Only the prompt at the start of a line, with quiet after it, ends the report: not a ">" inside
// it, wherever it comes, nor a pause while it is typed, nor a terminal that types it late. A late
// copy of the wake's answer or of the banner is none of the report's.
TEST_P(ReportToItsEnd, TheVerdictAtItsEndIsRead) {
  const ReportRow& row = GetParam();
  resultModeReport = true;
  start(0, row.faults);
  terminal->storage().report = row.report;
  terminal->delayWrites([&row](const bVect& bytes) {
    return std::string(bytes.begin(), bytes.end()).find("NO UPDATE") != std::string::npos ? row.lateMs : 0;
  });
  job->close();
  (row.downloadMode == 2 ? Varnu::CTRLJET::makeReportMode2 : Varnu::CTRLJET::makeReportMode3)(*job);
  const DwlStatus end = dwlStatus().snapshot();
  const std::string published = end.dwlInfoText.toUtf8();
  EXPECT_EQ(end.outcome, DwlOutcome::NoUpdate) << published << end.dwlResultText.toUtf8();
  EXPECT_EQ(published.rfind(row.report, 0), 0u) << published;
  EXPECT_EQ(published.find("Unknown command"), std::string::npos) << published;
  EXPECT_EQ(published.find("Kelm terminal"), std::string::npos) << published;
}

const char* const ArrowReport =
    "Kelm controller report\r\nModel: LUMEN-8\r\nBoot: loader -> app, image checked\r\nResult: NO UPDATE\r\n";
const char* const ElevenLines =
    "Kelm controller report\r\nModel: LUMEN-8\r\nSerial: 0042\r\nBoot: loader -> app\r\nImage: checked\r\n"
    "Flash: 1 MiB\r\nPages: none\r\nWeb: none\r\nClock: set\r\nPower: mains\r\nResult: NO UPDATE\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, ReportToItsEnd,
    ::testing::Values(ReportRow{"ArrowAfterSixtyCharacters", ArrowReport, {}, 0},
                      ReportRow{"ArrowTypedSlowly", ArrowReport, {"report-slow"}, 0},
                      ReportRow{"LineStartingWithAnAngle", "Kelm controller report\r\n>> image checked\r\nResult: NO UPDATE\r\n",
                                {"report-slow"}, 0},
                      ReportRow{"TypedThreeSecondsLate", ArrowReport, {}, 3000},
                      // Past the 20 s once taken for the whole report: read on while lines come.
                      ReportRow{"ElevenLinesTypedSlowly", ElevenLines, {"report-slow"}, 0},
                      // The wake's echo, or its answer, typed again just past the 2 s the wake waits: the answer comes
                      // when the wake gives up, or the copy before the report.
                      ReportRow{"WakesEchoAgainPastTheWakesWait", ArrowReport, {"twice=2100,on=terminal,skip=0"}, 0},
                      ReportRow{"WakesAnswerAgainPastTheWakesWait", ArrowReport, {"twice=2100,on=terminal,skip=1"}, 0},
                      // The wake's answer, or the banner, typed again after the report, on its prompt's line.
                      ReportRow{"WakesAnswerAgainAfterTheReport", ArrowReport, {"again=300,on=terminal,skip=1"}, 0},
                      ReportRow{"BannerAgainAfterTheReport", ArrowReport, {"again=300,on=terminal,skip=0"}, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

class ModeTwoReport : public DownloadReport {
 protected:
  ModeTwoReport() : DownloadReport(2) {}
};

// After the status P the controller restarts; its terminal types the report, which says the
// update did not take.
TEST_F(ModeTwoReport, TheTerminalsReportIsPublishedSavedAndOpened) {
  showReport = true;
  pages.clear();
  start(0, {"no-update"}, withProgramPath());
  const DwlStatus end = runOperation();
  EXPECT_EQ(terminal->storage().program, program);
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::NoUpdate);
  EXPECT_NE(end.dwlInfoText.toUtf8().find("Result: NO UPDATE\r\n"), std::string::npos);
  const std::filesystem::path saved = folder.path() / "prog.txt";
  EXPECT_EQ(testsupport::TempFolder::read(saved), end.dwlInfoText.toUtf8());
  EXPECT_EQ(opened, std::vector<std::string>{saved.string()});
}

class ModeTwoNotBack : public ModeTwoReport, public ::testing::WithParamInterface<bool> {};

// Asked for, the report that never comes fails the run; without one asked for, the download is
// done as it always was.
TEST_P(ModeTwoNotBack, NeitherPortNorVolumeBackFailsOnlyARunThatAskedForTheReport) {
  const bool asked = GetParam();
  resultModeReport = asked;
  start(0);
  job->close();
  line.device->vanish();
  Varnu::CTRLJET::makeReportMode2(*job);
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, asked ? DwlOutcome::Failure : DwlOutcome::Success);
  EXPECT_EQ(end.dwlPhaseText, Str(asked ? u"Generation report error" : u"Programming completed"));
  if (asked) {
    EXPECT_EQ(end.dwlResultText.toUtf8(), NotBack);
  } else {
    EXPECT_EQ(end.dwlProgress, 180 + 25 * 18);
  }
}

INSTANTIATE_TEST_SUITE_P(Asked, ModeTwoNotBack, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ReportAskedFor" : "NoReportAskedFor"); });

// The break wakes the restarted terminal with its banner and prompt; the fetch is answered only
// seconds later. The banner's prompt does not end the report.
TEST_F(ModeTwoReport, AFetchAnsweredLateAfterTheBannerIsReadOn) {
  resultModeReport = true;
  start(0, {"report-late=3000"});
  terminal->storage().report = "Kelm controller report\r\nResult: NO UPDATE\r\n";
  job->close();
  Varnu::CTRLJET::makeReportMode2(*job);
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.outcome, DwlOutcome::NoUpdate) << end.dwlResultText.toUtf8();
  EXPECT_EQ(end.dwlInfoText, Str(u"Kelm controller report\r\nResult: NO UPDATE\r\n\r\n"));
}

// A controller without its info.txt answers the fetch with its own text: that text, read whole to
// the prompt, is what the report holds, and it does not say "NO UPDATE".
TEST_F(ModeTwoReport, TheTerminalsOwnAnswerToTheFetchIsTheReport) {
  resultModeReport = true;
  start(0);
  terminal->storage().report = "File not found\r\n";
  job->close();
  Varnu::CTRLJET::makeReportMode2(*job);
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.outcome, DwlOutcome::Success) << end.dwlResultText.toUtf8();
  EXPECT_EQ(end.dwlInfoText, Str(u"File not found\r\n\r\n"));
}

// The restarted controller's port is found by the job's USB search, not by the name it had.
TEST_F(ModeTwoReport, ThePortIsFoundByTheSearchNotByItsOldName) {
  resultModeReport = true;
  start(0);
  terminal->storage().report = "Result: NO UPDATE\r\n";
  job->close();
  job->comName = u"COM89";
  Varnu::CTRLJET::setControllerPortFinder([](const Str&) { return Str(JobPort); });
  Varnu::CTRLJET::makeReportMode2(*job);
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.outcome, DwlOutcome::NoUpdate) << end.dwlResultText.toUtf8();
  EXPECT_EQ(job->comName, Str(JobPort));
}

struct UnreadRow {
  const char* name;
  int32_t downloadMode;
  std::vector<std::string> faults;
  const char* reason;
  bool typesOn = false;  // the line goes on with a line every 200 ms
  const char* report = nullptr;  // what the terminal keeps as its report, where the row sets it
};

class ReportNotReadWhole : public TerminalJob, public ::testing::WithParamInterface<UnreadRow> {
 protected:
  ReportNotReadWhole() : TerminalJob(GetParam().downloadMode) {}
};

// The report asked for and not read to its prompt fails the run, whatever it says: lost after the
// echo, cut to its first byte, only the banner typed before a command answered too late, or typed
// on past the read's bound.
TEST_P(ReportNotReadWhole, FailsTheRunWithTheReason) {
  const UnreadRow& row = GetParam();
  resultModeReport = true;
  start(0, row.faults);
  if (row.report) terminal->storage().report = row.report;
  job->close();
  if (row.typesOn) {
    for (uint64_t atMs = 0; atMs < 130000; atMs += 200) line.feedAt(line.monotonicMs() + atMs, {'.', '\r', '\n'});
  }
  (row.downloadMode == 2 ? Varnu::CTRLJET::makeReportMode2 : Varnu::CTRLJET::makeReportMode3)(*job);
  const DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, 2);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Generation report error"));
  EXPECT_EQ(end.dwlResultText.toUtf8(), std::string("Generation report error: ") + row.reason);
  EXPECT_TRUE(end.dwlInfoText.empty());
}

// In mode 3 the terminal's replies before the report are the empty line's echo, "Unknown command"
// and the fetch command's echo.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReportNotReadWhole,
    ::testing::Values(UnreadRow{"LostAfterItsEcho", 3, {"drop-reply,on=terminal,skip=3"}, "the terminal did not type the report"},
                      UnreadRow{"CutToItsFirstByte", 3, {"short-reply,on=terminal,skip=3"},
                                "the report stopped before the terminal's prompt"},
                      UnreadRow{"OnlyTheBanner", 2, {"report-late=30000"}, "the terminal did not type the report"},
                      UnreadRow{"PastItsBound", 3, {}, "the report did not end within 120 s", true},
                      UnreadRow{"BlanksOnly", 2, {}, "the terminal did not type the report", false, " \t \r\n  \r\n"},
                      UnreadRow{"ABlankLine", 3, {}, "the terminal did not type the report", false, " \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportPublished, IsTheLinesAfterTheEchoWithoutTheBlankLineAfterIt) {
  EXPECT_EQ(Varnu::CTRLJET::publishedReport({u"", u"A", u"NO UPDATE"}), Str(u"A\r\nNO UPDATE\r\n"));
  EXPECT_EQ(Varnu::CTRLJET::publishedReport({u"A", u"", u"B", u""}), Str(u"A\r\n\r\nB\r\n\r\n"));
  EXPECT_EQ(Varnu::CTRLJET::publishedReport({}), Str());
}

}  // namespace
}  // namespace ctrljettest
