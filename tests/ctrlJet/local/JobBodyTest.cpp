// The thread body run on the test's thread against a scripted line on the virtual clock: the
// road through port, lines and end texts, the port-name rules and the three failure handlers.
// The controller's identification reader finds no controller here (its COM name is bound to
// nothing), which costs the identification its five open attempts and lets the job go on.
#include <gtest/gtest.h>
#include <signal.h>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/ScriptedLine.h"
#include "ctrlJet/local/DownloadModes.h"
#include "ctrlJet/local/DwlStatus.h"
#include "support/BlockedSigterm.h"
#include "support/ScopedRegistry.h"
#include "support/TempProgramLog.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;
using Varnu::CTRLJET::dwlStatus;
using Varnu::CTRLJET::elapsedTimeText;
using platform::serial::LineSignal;

// Above the automatic port names, so that no real device answers to it.
constexpr const char* JobPort = "COM90";

class JobBody : public ::testing::Test {
 protected:
  // Runs a job to its end on this thread.
  DwlStatus run(const JobParameters& params, int32_t operation, const Str& comName = u"COM90") {
    job = makeJob(params, operation, comName);
    line.attach(*job, JobPort);
    dwlStatus().resetForJob();
    job->Execute();
    return dwlStatus().snapshot();
  }
  std::vector<std::pair<LineSignal, bool>> lineChanges() const {
    std::vector<std::pair<LineSignal, bool>> changes;
    for (const platform::serial::LineEvent& e : line.device->linePeer().events()) changes.push_back({e.signal, e.on});
    return changes;
  }
  bool logged(const std::string& text) const { return ctrljettest::logged(programLog, text); }
  // Runs a job on the job's port whose terminate request is set at a moment of the line's (its
  // onSleep, onOpen...).
  DwlStatus runStopped(const JobParameters& params, int32_t operation,
                       void (ScriptedLine::*moment)(std::function<void()>)) {
    job = makeJob(params, operation, Str(JobPort), bVect(64, 0x5A));
    line.attach(*job, JobPort);
    auto request = std::make_shared<std::atomic<bool>>(false);
    job->shareTerminateRequest(request);
    (line.*moment)([request] { request->store(true); });
    dwlStatus().resetForJob();
    job->Execute();
    return dwlStatus().snapshot();
  }

  testsupport::ScopedRegistry registry{""};
  testsupport::TempProgramLog programLog;
  ScriptedLine line;
  std::unique_ptr<DwlJet> job;
};

// Nothing to transfer is no success: the job ends before it opens the port, drives a line or
// asks the controller who it is.
TEST_F(JobBody, AMode1JobWithNothingToTransferIsRefusedBeforeThePortIsTouched) {
  DwlStatus end = run({{u"DownloadMode", u"1"}, {u"PrgModeNumLine", u"1"}}, 3);
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlResultText, Str(u"This controller has no web area!"));
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: This controller has no web area!"));
  EXPECT_TRUE(lineChanges().empty());
  EXPECT_FALSE(line.device->isOpen());
  EXPECT_EQ(line.monotonicMs(), ScriptedLine::StartMs) << "no identification attempts";
  EXPECT_FALSE(logged("Open COM"));
  EXPECT_TRUE(logged("Job refused: This controller has no web area!"));
}

// A download mode that no protocol serves transfers nothing: refused, never "Download OK!".
TEST_F(JobBody, ADownloadInAModeWithoutStepsIsRefused) {
  DwlStatus end = run({{u"DownloadMode", u"4"}, {u"TimeActiveReset", u"10"}}, 0);
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Download mode 4 is not supported!"));
  EXPECT_EQ(end.dwlResultText, Str(u"Download mode 4 is not supported!"));
}

struct LineCountCase {
  const char16_t* downloadMode;
  const char16_t* prgModeNumLine;
  const char16_t* userProgramMode;
  std::vector<std::pair<LineSignal, bool>> changes;
};

// Mode 1 puts the Standby's DTR pulse first; mode 0 never drives more than DTR. The jobs are
// uploads that get no answer: a failed job runs its lines all the same.
TEST_F(JobBody, TheLineCountFollowsTheProgramModeSettings) {
  const std::vector<std::pair<LineSignal, bool>> standby{{Dtr, true}, {Dtr, false}};
  const std::vector<std::pair<LineSignal, bool>> count0{{Dtr, true}, {Dtr, false}};
  const std::vector<std::pair<LineSignal, bool>> count2{{Dtr, true}, {Rts, true}, {Dtr, false}, {Dtr, true}, {Rts, false}, {Dtr, false}};
  auto after = [&](std::vector<std::pair<LineSignal, bool>> first, const std::vector<std::pair<LineSignal, bool>>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
  };
  for (const LineCountCase& c : {LineCountCase{u"1", u"2", u"", after(standby, count2)},
                                 LineCountCase{u"1", u"2", u"1", after(standby, count0)},
                                 LineCountCase{u"1", u"0", u"2", after(standby, count2)},
                                 LineCountCase{u"1", u"2", u"3", after(standby, count0)},
                                 LineCountCase{u"1", u"1", u"7", after(standby, count0)},
                                 LineCountCase{u"0", u"2", u"2", count0}}) {
    SCOPED_TRACE(Str(c.downloadMode).toUtf8() + " " + Str(c.prgModeNumLine).toUtf8() + " " + Str(c.userProgramMode).toUtf8());
    line.device = std::make_shared<platform::serial::FakeDevice>();
    run({{u"DownloadMode", c.downloadMode}, {u"PrgModeNumLine", c.prgModeNumLine}, {u"UserProgramMode", c.userProgramMode},
         {u"TimeActiveReset", u"10"}},
        1);
    EXPECT_EQ(lineChanges(), c.changes);
  }
}

// Counts 0 and 1 drive the same DTR changes; their pauses tell them apart: count 0 holds DTR
// for TimeActiveReset before the controller hears its first frame.
TEST_F(JobBody, CountsZeroAndOneDifferInTheirPauses) {
  run({{u"DownloadMode", u"1"}, {u"PrgModeNumLine", u"0"}, {u"TimeActiveReset", u"700"}}, 1);
  std::vector<platform::serial::LineEvent> events = line.device->linePeer().events();
  ASSERT_EQ(events.size(), 4u);
  ASSERT_FALSE(line.sent.empty());
  EXPECT_EQ(line.sent.front().atMs - events[2].timeMs, 700u);
}

TEST_F(JobBody, APortThatDoesNotOpenEndsWithItsNumber) {
  DwlStatus end = run({{u"DownloadMode", u"0"}}, 1, u"COM77");
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  const Str text(u"Cannot open COM port 77: the port does not exist (is the controller or its adapter plugged in?)");
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: ") + text);
  EXPECT_EQ(end.dwlResultText, text);
}

const Str UnknownErrorHint(u"Check the communication cable and press download button again");

TEST_F(JobBody, ANameWithoutAPortNumberEndsAsAnUnknownError) {
  for (const char16_t* name : {u"", u"COM", u"COMx"}) {
    SCOPED_TRACE(Str(name).toUtf8());
    DwlStatus end = run({{u"DownloadMode", u"1"}}, 1, name);
    EXPECT_EQ(end.dwlJobState, 3);
    EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Unknown error"));
    EXPECT_EQ(end.dwlResultText, Str(u"Unknown error.\n") + UnknownErrorHint);
    EXPECT_EQ(end.dwlHintText, UnknownErrorHint);
    EXPECT_FALSE(end.dwlHwChecked);
  }
}

// The port disappears in the Standby's first pause: the serial library raises when DTR is driven.
TEST_F(JobBody, ASerialLibraryExceptionEndsAsAnUnknownErrorAndClosesThePort) {
  line.onSleep([this] {
    if (dwlStatus().snapshot().dwlPhaseText == Str(u"Initialization")) line.device->vanish();
  });
  DwlStatus end = run({{u"DownloadMode", u"1"}}, 1);
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Unknown error"));
  EXPECT_EQ(end.dwlHintText, UnknownErrorHint);
  EXPECT_FALSE(job->isOpen());
}

// The window follows the job until it publishes an end, so a job aborted before its thread ran
// ends as aborted, without a word to the controller.
TEST_F(JobBody, ATerminateRequestBeforeTheStartEndsAbortedWithoutTouchingTheLine) {
  job = makeJob({}, 0, u"COM90");
  job->shareTerminateRequest(std::make_shared<std::atomic<bool>>(true));
  dwlStatus().resetForJob();
  job->Execute();
  DwlStatus end = dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, 4);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Download aborted!"));
  EXPECT_TRUE(line.sent.empty());
}

// One road's start: its parameters, operation and the phase an abort ends it with.
struct StoppedStart {
  const char* name;
  JobParameters params;
  int32_t operation;
  const char16_t* phase;
};

void PrintTo(const StoppedStart& s, std::ostream* out) { *out << s.name; }

// The stop comes at the start's first pause: the port search of the terminal modes, the
// identification's retries in the others. Each road's controller is found on the job's port.
class StopBeforeTheOpen : public JobBody, public ::testing::WithParamInterface<StoppedStart> {
 protected:
  StopBeforeTheOpen() {
    Varnu::CTRLJET::setControllerPortFinder([](const Str&) { return Str(JobPort); });
  }
  ~StopBeforeTheOpen() override { Varnu::CTRLJET::setControllerPortFinder(nullptr); }
};

// The job's own open resets a boot-ROM controller and wakes a terminal with breaks: a stop asked
// before it ends the job with the port never opened, whatever the road.
TEST_P(StopBeforeTheOpen, EndsTheJobWithThePortNeverOpened) {
  const DwlStatus end = runStopped(GetParam().params, GetParam().operation, &ScriptedLine::onSleep);
  EXPECT_EQ(end.dwlJobState, 4);
  EXPECT_EQ(end.dwlResultText, Str(u"Aborted! "));
  EXPECT_EQ(end.dwlPhaseText, Str(GetParam().phase));
  EXPECT_EQ(line.device->setStateCount(), 0) << "the device was opened";
  EXPECT_TRUE(lineChanges().empty());
  EXPECT_TRUE(line.sent.empty());
  EXPECT_FALSE(logged("Open COM"));
}

const char16_t* const DownloadAborted = u"Finished: Download aborted!";

INSTANTIATE_TEST_SUITE_P(
    Table, StopBeforeTheOpen,
    ::testing::Values(
        StoppedStart{"Mode0Download",
                     {{u"DownloadMode", u"0"}, {u"FlashBaseAddr", u"0x10000"}, {u"FlashBlocks", u"1"}, {u"From0", u"0"},
                      {u"Length0", u"300"}},
                     0, DownloadAborted},
        StoppedStart{"Mode1Download",
                     {{u"DownloadMode", u"1"}, {u"PrgModeNumLine", u"2"}, {u"FlashBaseAddr", u"0x4000"},
                      {u"MinFLASH", u"16384"}, {u"MaxFLASH", u"18432"}},
                     0, DownloadAborted},
        StoppedStart{"Mode1Upload", {{u"DownloadMode", u"1"}, {u"PrgModeNumLine", u"1"}}, 1,
                     u"Finished: Upload aborted!"},
        StoppedStart{"Mode2Download", {{u"DownloadMode", u"2"}}, 0, DownloadAborted},
        StoppedStart{"Mode3Download", {{u"DownloadMode", u"3"}}, 0, DownloadAborted},
        StoppedStart{"Mode2WebFiles", {{u"DownloadMode", u"2"}, {u"Ethernet", u"1"}}, 3, DownloadAborted}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop that comes as the job's port opens, too late for the look before the open: the job ends
// before the entry sequence, and its end does not set the lines to run either, so no modem line
// moves and the controller is not reset.
TEST_F(JobBody, AStopAsThePortOpensEndsTheJobBeforeTheEntrySequence) {
  const DwlStatus end = runStopped({{u"DownloadMode", u"1"}, {u"PrgModeNumLine", u"2"}, {u"FlashBaseAddr", u"0x4000"},
                                    {u"MinFLASH", u"16384"}, {u"MaxFLASH", u"18432"}},
                                   0, &ScriptedLine::onOpen);
  EXPECT_EQ(end.dwlJobState, 4);
  EXPECT_EQ(end.dwlResultText, Str(u"Aborted! "));
  EXPECT_TRUE(logged("Open COM"));
  EXPECT_TRUE(lineChanges().empty());
  EXPECT_TRUE(line.sent.empty());
  EXPECT_FALSE(job->isOpen());
}

// The job hears of a signal before the window has passed it on as a terminate request: SIGTERM
// blocked and pending for the thread, as a run's window has not read it yet.
TEST_F(JobBody, ATerminationSignalNotYetReadStopsTheJobBeforeItsPortOpens) {
  const testsupport::BlockedSigterm blocked;
  raise(SIGTERM);
  DwlStatus end = run({{u"DownloadMode", u"1"}, {u"PrgModeNumLine", u"1"}}, 1);
  EXPECT_EQ(end.dwlJobState, 4);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Upload aborted!"));
  EXPECT_EQ(line.device->setStateCount(), 0) << "the device was opened";
}

// Nobody answers the reader: five open attempts 100 ms apart for the identification, 200 ms,
// five more for the device information.
TEST_F(JobBody, DeviceInfoWithoutAControllerFailsToConnectAfterFiveOpens) {
  const uint64_t start = line.monotonicMs();
  DwlStatus end = run({{u"DownloadMode", u"1"}}, 4);
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Error: Connection failed!"));
  EXPECT_EQ(end.dwlProgress, 0);
  EXPECT_TRUE(end.dwlInfoText.empty());
  EXPECT_EQ(line.monotonicMs() - start, 5 * 100 + 200 + 5 * 100u);
  EXPECT_FALSE(line.device->isOpen());
  EXPECT_TRUE(lineChanges().empty());
  EXPECT_TRUE(logged("Controller connected:  (HwF: )"));
}

TEST(ElapsedTime, CountsWholeHoursInTheMinutes) {
  EXPECT_EQ(elapsedTimeText(0), Str(u"\nElapsed Time: 0 min and 0 sec!"));
  EXPECT_EQ(elapsedTimeText(125999), Str(u"\nElapsed Time: 2 min and 5 sec!"));
  EXPECT_EQ(elapsedTimeText((70 * 60 + 3) * 1000), Str(u"\nElapsed Time: 70 min and 3 sec!"));
}

}  // namespace
}  // namespace ctrljettest
