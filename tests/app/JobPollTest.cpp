// One tick of the status poll: the texts it shows, and what the end of a job sets off.
#include <gtest/gtest.h>

#include "app/JobPoll.h"

using Varnu::Str;
using Varnu::CTRLJET::RemoteStatus;

namespace {

// Checks what one poll tick makes of a job's snapshot. The tests fill a LocalJobSnapshot or
// RemoteStatus and a JobTracking, pass them with a clock value in milliseconds to pollLocalJob or
// pollRemoteJob, and read the returned PollView. States 2, 3 and 4 are ends: done, failed and
// aborted; the view then has an end part saying what to show, what to file and whether the window
// closes. signalledResult and unfiledResult cover unattended runs that have to file something
// without such an end.
LocalJobSnapshot ended(int state, const char16_t* result, LocalOutcome outcome, const char16_t* info = u"") {
  LocalJobSnapshot status;
  status.dwlJobState = state;
  status.dwlResultText = result;
  status.dwlInfoText = info;
  status.outcome = outcome;
  return status;
}

// Tracking of an unattended run with its window shown. With both flags false it stands for a run
// that shows its result and stays open.
JobTracking unattended(bool dialog, bool file) {
  JobTracking tracking;
  tracking.unattendedRun = true;
  tracking.showWindow = true;
  tracking.resultDialog = dialog;
  tracking.resultFile = file;
  return tracking;
}

TEST(JobPoll, UnattendedWord) {
  struct Case {
    LocalJobSnapshot status;
    bool dialog;
    const char16_t* word;
    const char16_t* message;
    Rgb colour;
  };
  // The outcome decides the word and the colour, not the text: a result of OK? without an outcome
  // is an ERROR. For NoUpdate the message is the information text in place of the result text, and
  // the word is NO UPDATE when a file is written but ERROR when a dialog is shown.
  const Case cases[] = {
      {ended(2, u"Download OK!", LocalOutcome::Success), false, u"OK", u"Download OK!", kTeal},
      {ended(2, u"", LocalOutcome::Success), false, u"OK", u"", kTeal},
      {ended(2, u"File transfer error", LocalOutcome::Failure), false, u"ERROR", u"File transfer error", kRed},
      {ended(4, u"Aborted! Flash OK", LocalOutcome::Failure), false, u"ERROR", u"Aborted! Flash OK", kRed},
      {ended(3, u"OK?", LocalOutcome::None), false, u"ERROR", u"OK?", kRed},
      // A refused mode-2 transfer ends done with the controller's "Flash OK" yet failed.
      {ended(2, u"Flash OK", LocalOutcome::Failure), false, u"ERROR", u"Flash OK", kRed},
      // Pages found up to date end done with the elapsed time alone.
      {ended(2, u"00:00:07", LocalOutcome::Success), false, u"OK", u"00:00:07", kTeal},
      {ended(2, u"Download OK!", LocalOutcome::NoUpdate, u"line 1\r\nNO UPDATE\r\nline 3"), false, u"NO UPDATE",
       u"line 1\r\nNO UPDATE\r\nline 3", kRed},
      {ended(2, u"Download OK!", LocalOutcome::NoUpdate, u"NO UPDATE"), true, u"ERROR", u"NO UPDATE", kRed},
  };
  for (const Case& c : cases) {
    // The file flag is the opposite of the dialog flag, so each case has just one of them and the
    // expected finish follows from it.
    const PollView view = pollLocalJob(c.status, unattended(c.dialog, !c.dialog), 0);
    // This has to be an ASSERT: the lines below read through both optionals, which is undefined
    // when they are empty.
    ASSERT_TRUE(view.end && view.end->result) << c.status.dwlResultText.toUtf8();
    EXPECT_EQ(view.end->result->word, Str(c.word)) << c.status.dwlResultText.toUtf8();
    EXPECT_EQ(view.end->result->message, Str(c.message)) << c.status.dwlResultText.toUtf8();
    EXPECT_EQ(view.end->result->colour, c.colour) << c.status.dwlResultText.toUtf8();
    EXPECT_EQ(view.end->finish, c.dialog ? RunFinish::dialogThenClose : RunFinish::fileThenClose);
  }
}

// A signalled "-prod" run files this at the signal and whenever it cannot wait for the job's end:
// the warning the job holds at that moment, the job's own end once it has one, and the window's
// abort text before any job ran.
TEST(JobPoll, WhatASignalledRunFilesBeforeItsJobsEnd) {
  const char16_t* const warning = u"The controller may hold an incomplete image: download it again!";
  const auto running = [](const char16_t* held) {
    LocalJobSnapshot status;
    status.dwlJobState = Varnu::CTRLJET::JobRunning;
    // A running job may already hold a result text. It must not be filed, and none of the expected
    // messages contains it.
    status.dwlResultText = u"not yet";
    status.dwlHeldIncomplete = held;
    return status;
  };
  LocalJobSnapshot endedHolding = ended(4, u"Aborted! \nThe controller may hold a cut file", LocalOutcome::Failure);
  // The ended job has its own text and still holds a warning. The expected message is the job's
  // text alone, so the warning is not added a second time.
  endedHolding.dwlHeldIncomplete = warning;
  struct Case {
    const char* name;
    LocalJobSnapshot status;
    const char16_t* word;
    Str message;
  };
  // A default snapshot counts as no job yet. The running cases begin with the abort text and add a
  // held warning on a new line; a job that ended OK just before the signal still files OK.
  const Case cases[] = {
      {"no job yet", LocalJobSnapshot(), u"ERROR", u"Download aborted!"},
      {"running, nothing cut", running(u""), u"ERROR", u"Aborted! "},
      {"running, a file may be cut", running(warning), u"ERROR", Str(u"Aborted! \n") + Str(warning)},
      {"ended with its own text", endedHolding, u"ERROR", u"Aborted! \nThe controller may hold a cut file"},
      {"ended OK just before", ended(2, u"Download OK!", LocalOutcome::Success), u"OK", u"Download OK!"},
  };
  for (const Case& c : cases) {
    const UnattendedResult result = signalledResult(c.status);
    EXPECT_EQ(result.word, Str(c.word)) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
  }
}

// A "-prod" run whose window closed before its job's end was filed: why, and the warning the job
// holds at that moment.
TEST(JobPoll, WhatARunFilesWhenItsJobsEndWasNeverFiled) {
  const Str why = u"The window was closed before the job's result was filed";
  LocalJobSnapshot status;
  status.dwlJobState = Varnu::CTRLJET::JobRunning;
  // With no warning held the reason stands alone, without a trailing line break.
  EXPECT_EQ(unfiledResult(status, why).message, why);
  status.dwlHeldIncomplete = u"The controller may hold an incomplete program: download it again!";
  const UnattendedResult result = unfiledResult(status, why);
  EXPECT_EQ(result.word, Str(u"ERROR"));
  EXPECT_EQ(result.message, why + "\n" + status.dwlHeldIncomplete);
}

TEST(JobPoll, EndOfALocalJobByRun) {
  JobTracking interactive;
  // In an interactive run a failure goes into a message box, sets the progress bar to zero and
  // leaves the window open. There is no result word, as that belongs to unattended runs.
  const PollView error = pollLocalJob(ended(3, u"Timeout!", LocalOutcome::Failure), interactive, 0);
  ASSERT_TRUE(error.end);
  EXPECT_EQ(error.end->infoBoxText, Str(u"Timeout!"));
  EXPECT_TRUE(error.end->progressToZero);
  EXPECT_EQ(error.progress, 0);
  EXPECT_EQ(error.end->finish, RunFinish::stayOpen);
  EXPECT_FALSE(error.end->result);

  // State 0 is what the tick after the end sees: texts, outcome and progress are still there, but
  // the end is not reported again. Otherwise the message box would return with each tick.
  LocalJobSnapshot afterEnd = ended(0, u"Timeout!", LocalOutcome::Failure);
  afterEnd.dwlProgress = 640;
  const PollView second = pollLocalJob(afterEnd, interactive, 0);
  EXPECT_FALSE(second.end);
  EXPECT_FALSE(second.infoBox);

  // showWindow stays false here, so the run closes without a box or a result to show.
  JobTracking hidden;
  hidden.unattendedRun = true;
  const PollView closing = pollLocalJob(ended(3, u"Timeout!", LocalOutcome::Failure), hidden, 0);
  EXPECT_EQ(closing.end->finish, RunFinish::close);
  EXPECT_FALSE(closing.end->infoBoxText);
  EXPECT_FALSE(closing.end->result);

  // A shown run with neither dialog nor file has a result word, but nothing closes the window.
  const PollView watched = pollLocalJob(ended(2, u"Download OK!", LocalOutcome::Success), unattended(false, false), 0);
  EXPECT_EQ(watched.end->finish, RunFinish::stayOpen);
  EXPECT_EQ(watched.end->result->word, Str(u"OK"));

  LocalJobSnapshot done = ended(2, u"Download OK!", LocalOutcome::Success);
  // The job's progress can pass the end of the scale, so 1018 is shown as 1000. A successful end
  // keeps the bar full instead of setting it to zero.
  done.dwlProgress = 1018;
  const PollView kept = pollLocalJob(done, interactive, 0);
  EXPECT_FALSE(kept.end->progressToZero);
  EXPECT_EQ(kept.progress, 1000);
}

// The window behind the result dialog shows a refused start as it shows a job that the job
// itself refused: finished, no controller checked, no time run, none left.
TEST(JobPoll, ARefusedStartEndsAsAJobThatRanForNoTime) {
  JobTracking tracking = unattended(true, false);
  tracking.jobStartMs = 1000;
  tracking.jobEstimateSeconds = 30;
  LocalJobSnapshot refusedByTheJob = ended(3, u"Maximum file size exceeded!", LocalOutcome::Failure);
  refusedByTheJob.dwlPhaseText = u"Finished: Maximum file size exceeded!";
  const PollView byTheJob = pollLocalJob(refusedByTheJob, tracking, 1400);
  const PollView byTheStart =
      pollLocalJob(refusedRunSnapshot(u"The folder exceeds the maximum allowed size"), tracking, 987654);
  for (const PollView& view : {byTheJob, byTheStart}) {
    ASSERT_TRUE(view.end && view.end->result);
    EXPECT_EQ(view.end->result->word, Str(u"ERROR"));
    EXPECT_EQ(view.end->finish, RunFinish::dialogThenClose);
    // The dashes stand for no controller, as neither job got as far as checking one.
    EXPECT_EQ(view.connectedController, Str(u"---"));
    EXPECT_EQ(view.elapsedTime, Str(u"Elapsed Time: 00:00:00"));
    EXPECT_EQ(view.timeToEnd, Str(u"Time To End: 00:00:00"));
    EXPECT_EQ(view.progress, 0);
  }
  EXPECT_EQ(byTheStart.end->result->message, Str(u"The folder exceeds the maximum allowed size"));
  EXPECT_EQ(byTheStart.phaseMessage, Str(u"Finished: The folder exceeds the maximum allowed size"));
}

// The dialog's message gives the job's own running time: the window's line gives the same, not
// one taken from its own clock, which started earlier and is read later.
TEST(JobPoll, AFinishedJobShowsTheElapsedTimeOfItsResult) {
  JobTracking tracking = unattended(true, false);
  tracking.jobStartMs = 1000;
  LocalJobSnapshot done = ended(2, u"Download OK! \nElapsed Time: 0 min and 3 sec!", LocalOutcome::Success);
  // Whole seconds are cut, not rounded, so 3999 ms read as 3. The window's clock would give 5010
  // less 1000, which is 4010 ms or 4 seconds, so the two sources can be told apart.
  done.dwlElapsedMs = 3999;
  EXPECT_EQ(pollLocalJob(done, tracking, 5010).elapsedTime, Str(u"Elapsed Time: 00:00:03"));
  // Back in the running state the job's own time is passed over and the window's clock counts
  // again.
  done.dwlJobState = 1;
  EXPECT_EQ(pollLocalJob(done, tracking, 5010).elapsedTime, Str(u"Elapsed Time: 00:00:04")) << "still running";
  const LocalJobSnapshot failed = ended(3, u"Timeout!", LocalOutcome::Failure);
  EXPECT_EQ(pollLocalJob(failed, tracking, 5010).elapsedTime, Str(u"Elapsed Time: 00:00:04")) << "no time of its own";
}

TEST(JobPoll, DeviceInformationBoxByState) {
  JobTracking info;
  // Operation 4 is the local information job. Its information text goes into infoBox, whose kind
  // follows the state: information for 2, warning for 3. An empty text gives no box.
  info.localOperation = 4;
  const PollView done = pollLocalJob(ended(2, u"Device info OK", LocalOutcome::Success, u"Model X"), info, 0);
  EXPECT_FALSE(done.end->infoBoxText);
  ASSERT_TRUE(done.infoBox);
  EXPECT_EQ(done.infoBox->kind, InfoKind::information);
  EXPECT_EQ(done.infoBox->text, Str(u"Model X"));
  EXPECT_EQ(pollLocalJob(ended(3, u"", LocalOutcome::Failure, u"Model X"), info, 0).infoBox->kind, InfoKind::warning);
  EXPECT_FALSE(pollLocalJob(ended(2, u"", LocalOutcome::Success), info, 0).infoBox);

  RemoteStatus remote;
  remote.remoteJobState = 3;
  remote.remoteInfoText = u"Status";
  JobTracking remoteInfo;
  remoteInfo.jobConnection = 2;
  // The remote information job is operation 5, not 4. With operation 1 below the same text and
  // state give no box.
  remoteInfo.remoteOperation = 5;
  EXPECT_EQ(pollRemoteJob(remote, remoteInfo, 0).infoBox->kind, InfoKind::warning);
  remote.remoteJobState = 2;
  EXPECT_EQ(pollRemoteJob(remote, remoteInfo, 0).infoBox->kind, InfoKind::information);
  remoteInfo.remoteOperation = 1;
  EXPECT_FALSE(pollRemoteJob(remote, remoteInfo, 0).infoBox);
}

TEST(JobPoll, ControllerLine) {
  struct Case {
    bool checked;
    const char16_t* model;
    const char16_t* family;
    const char16_t* shown;
  };
  // A model name is shown as soon as it is there, even before the check is marked done, and a
  // missing family reads as two dashes. The checking and unknown texts appear just while the name
  // is empty.
  for (const Case& c : {Case{false, u"", u"", u"Checking Controller..."}, Case{true, u"", u"", u"Unknown Controller"},
                        Case{true, u"TESSA-5E", u"", u"TESSA-5E (HwF: --)"}, Case{false, u"TESSA-5E", u"T5", u"TESSA-5E (HwF: T5)"}}) {
    LocalJobSnapshot status;
    status.dwlHwChecked = c.checked;
    status.dwlModelName = c.model;
    status.dwlFamilyName = c.family;
    EXPECT_EQ(pollLocalJob(status, {}, 0).connectedController, Str(c.shown));
    // A job that ended before it checked a controller checks none any more.
    status.dwlJobState = 3;
    // Of the four cases only the first, neither checked nor named, changes to dashes; the others
    // keep what they showed while the job ran.
    EXPECT_EQ(pollLocalJob(status, {}, 0).connectedController, Str(c.checked || c.model[0] ? c.shown : u"---"));
  }
}

TEST(JobPoll, Times) {
  JobTracking tracking;
  tracking.jobEstimateSeconds = 60;
  tracking.jobStartMs = 5000;
  struct Case {
    int progress;
    const char16_t* left;
  };
  struct EndedCase {
    int32_t state;
    int progress;
  };
  // The estimate of 60 seconds shrinks with the progress and is shown one second short: at 500 of
  // 1000 half is left, 30 seconds, shown as 29. At 1000 and beyond it stays at zero and does not
  // turn negative.
  for (const Case& c : {Case{0, u"Time To End: 00:00:59"}, Case{500, u"Time To End: 00:00:29"},
                        Case{1000, u"Time To End: 00:00:00"}, Case{1018, u"Time To End: 00:00:00"}}) {
    LocalJobSnapshot status;
    status.dwlJobState = 1;
    status.dwlProgress = c.progress;
    EXPECT_EQ(pollLocalJob(status, tracking, 5000).timeToEnd, Str(c.left)) << c.progress;
  }
  // A job that ended, done, failed or aborted, has no time left, however far it got.
  for (const EndedCase& c : {EndedCase{2, 1000}, EndedCase{3, 300}, EndedCase{4, 0}}) {
    LocalJobSnapshot status;
    status.dwlJobState = c.state;
    status.dwlProgress = c.progress;
    EXPECT_EQ(pollLocalJob(status, tracking, 5000).timeToEnd, Str(u"Time To End: 00:00:00")) << c.state;
  }
  // 3723999 ms are 3723 whole seconds: one hour, two minutes and three seconds, with the 999 ms
  // dropped.
  EXPECT_EQ(pollLocalJob({}, tracking, 5000 + 3723999).elapsedTime, Str(u"Elapsed Time: 01:02:03"));
  // The clock is a second before the job's start here, and the elapsed time is held at zero.
  EXPECT_EQ(pollLocalJob({}, tracking, 4000).elapsedTime, Str(u"Elapsed Time: 00:00:00"));
  // Without an estimate there is nothing to count down, so the line shows zero.
  tracking.jobEstimateSeconds = 0;
  EXPECT_EQ(pollLocalJob({}, tracking, 0).timeToEnd, Str(u"Time To End: 00:00:00"));
  // Hours run on past a day: 90061 seconds are 25 hours, one minute and one second, not 01:01:01.
  EXPECT_EQ(clockText(90061), Str(u"25:01:01"));
}

TEST(JobPoll, PhaseLineAndHints) {
  LocalJobSnapshot local;
  local.dwlPhaseText = u"Writing";
  local.dwlHintText = u"check the cable";
  JobTracking tracking;
  EXPECT_EQ(pollLocalJob(local, tracking, 0).phaseMessage, Str(u"Writing"));
  // The local hint is added in brackets for operation 3 and left out for the default operation
  // above. The remote line below adds its hint without such a setting, and an empty hint leaves no
  // empty brackets.
  tracking.localOperation = 3;
  EXPECT_EQ(pollLocalJob(local, tracking, 0).phaseMessage, Str(u"Writing (check the cable)"));

  RemoteStatus remote;
  remote.remoteMessageText = u"Block 3";
  remote.remoteHintText = u"retry";
  EXPECT_EQ(pollRemoteJob(remote, {}, 0).phaseMessage, Str(u"Block 3 (retry)"));
  remote.remoteHintText = u"";
  EXPECT_EQ(pollRemoteJob(remote, {}, 0).phaseMessage, Str(u"Block 3"));
}

TEST(JobPoll, RemoteTick) {
  RemoteStatus remote;
  remote.remoteJobState = 1;
  remote.remoteProgress = 250;
  remote.remoteAttempt = 2;
  remote.remoteDeviceStatusText = u"LOCKED";
  remote.remoteProjectInfoText = u"Project A";
  remote.remoteFileText = u"app.tvxb";
  remote.remoteUnlockEnabled = true;
  remote.remoteUnlockSent = true;
  JobTracking tracking;
  tracking.jobConnection = 3;
  // The hold starts only while it is armed. The second poll, with the same remote status but the
  // flag off, must not start it again.
  tracking.rebootHoldArmed = true;
  const PollView view = pollRemoteJob(remote, tracking, 0);
  EXPECT_EQ(view.retryCount, Str(u"2"));
  EXPECT_EQ(view.progress, 250);
  EXPECT_EQ(view.deviceStatus, Str(u"LOCKED"));
  EXPECT_EQ(view.projectInfo, Str(u"Project A"));
  EXPECT_EQ(view.selectedFile, Str(u"app.tvxb"));
  EXPECT_TRUE(view.unlockEnabled);
  EXPECT_FALSE(view.rebootEnabled);
  EXPECT_TRUE(view.startRebootHold);
  // A remote job gives no remaining time, so the field stays unset instead of showing zero.
  EXPECT_FALSE(view.timeToEnd);
  EXPECT_FALSE(view.end);
  tracking.rebootHoldArmed = false;
  EXPECT_FALSE(pollRemoteJob(remote, tracking, 0).startRebootHold);

  // An abort is an end like the local ones: the progress of 250 goes back to zero, yet no message
  // box opens and the window stays.
  remote.remoteJobState = 4;
  const PollView aborted = pollRemoteJob(remote, tracking, 0);
  ASSERT_TRUE(aborted.end);
  EXPECT_EQ(aborted.progress, 0);
  EXPECT_FALSE(aborted.end->infoBoxText);
  EXPECT_EQ(aborted.end->finish, RunFinish::stayOpen);
}

}  // namespace
