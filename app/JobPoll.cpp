/*
 * Turns a job's status snapshot into what the window shows and, once the job is in an end state,
 * into what the window does next. pollLocalJob() and pollRemoteJob() share the helpers for the
 * controller, time and hint texts; the local one also gives a time to end and an unattended
 * result. unattendedResult() is the common judge of a finished local job, used by the poll and by
 * signalledResult(). Nothing is kept between calls: the tracking values and the time come in as
 * arguments.
 */
#include "app/JobPoll.h"

#include <algorithm>
#include <cstdio>

#include "app/WindowTexts.h"
#include "framework/MessageTexts.h"

using Varnu::Str;
using Varnu::CTRLJET::RemoteStatus;

namespace {

constexpr int kFullProgress = 1000;

// State 2 is the done state; 3 and 4 are the error and abort ends, which set the progress back to
// 0.
bool isEndState(int32_t state) { return state == 2 || state == 3 || state == 4; }

// What the controller line shows before any job, and after a job that ended before it checked one.
const Str kNoController(u"---");

Str controllerText(bool hwChecked, const Str& model, const Str& family, bool ended) {
  // A known model is shown even when hwChecked is not set; the family alone may be missing, shown
  // as "--".
  if (!model.empty()) return model + " (HwF: " + (family.empty() ? Str(u"--") : family) + ")";
  if (hwChecked) return STR_MSG_UNKNOWN_CONTROLLER;
  return ended ? kNoController : STR_MSG_CHECKING_CONTROLLER + "...";
}

Str elapsedText(int64_t elapsedMs) { return STR_MSG_ELAPSED_TIME + ": " + clockText(elapsedMs / 1000); }

Str elapsedText(const JobTracking& tracking, uint64_t nowMs) {
  // Both times are made signed before subtracting: a start later than now gives a negative count,
  // shown as 00:00:00, not a huge one.
  return elapsedText(static_cast<int64_t>(nowMs) - static_cast<int64_t>(tracking.jobStartMs));
}

// A job that ended with its running time shows that one: its result text gives it too.
Str localElapsedText(const LocalJobSnapshot& status, bool ended, const JobTracking& tracking, uint64_t nowMs) {
  if (ended && status.dwlElapsedMs) return elapsedText(static_cast<int64_t>(*status.dwlElapsedMs));
  return elapsedText(tracking, nowMs);
}

Str timeToEndText(const JobTracking& tracking, int32_t progress) {
  // An estimate of 61 s at progress 250 gives 60 * 750 / 1000 = 45 s. Full progress gives 0, and
  // an estimate of 0 goes negative, which clockText() shows as zero.
  const int64_t remaining = (int64_t{tracking.jobEstimateSeconds} - 1) * (kFullProgress - progress) / kFullProgress;
  return STR_MSG_TIME_TO_END + ": " + clockText(remaining);
}

Str withHint(const Str& text, const Str& hint) { return hint.empty() ? text : text + " (" + hint + ")"; }

std::optional<InfoBox> informationBox(bool deviceInformation, int32_t state, const Str& info) {
  if (!deviceInformation || info.empty()) return std::nullopt;
  return InfoBox{state == 2 ? InfoKind::information : InfoKind::warning, info};
}

RunFinish unattendedFinish(const JobTracking& tracking) {
  // The order matters: without a window the dialog and file switches have no effect, and the
  // dialog goes before the file.
  if (!tracking.showWindow) return RunFinish::close;
  if (tracking.resultDialog) return RunFinish::dialogThenClose;
  return tracking.resultFile ? RunFinish::fileThenClose : RunFinish::stayOpen;
}

JobEnd localEnd(const LocalJobSnapshot& status, const JobTracking& tracking) {
  JobEnd end;
  end.progressToZero = status.dwlJobState != 2;
  if (!tracking.unattendedRun) {
    // Operation 4 has its text shown by informationBox() instead, so the user does not get two
    // boxes.
    if (tracking.localOperation != 4) end.infoBoxText = status.dwlResultText;
    return end;
  }
  end.finish = unattendedFinish(tracking);
  if (tracking.showWindow) end.result = unattendedResult(status, tracking.resultDialog);
  return end;
}

}  // namespace

Str clockText(int64_t seconds) {
  seconds = std::max<int64_t>(seconds, 0);
  char text[32];
  // 90061 s gives "25:01:01".
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return Str(text);
}

LocalJobSnapshot refusedRunSnapshot(const Str& refusal) {
  LocalJobSnapshot status;
  status.dwlJobState = Varnu::CTRLJET::JobError;
  status.dwlPhaseText = STR_MSG_FINISHED + ": " + refusal;
  status.dwlResultText = refusal;
  status.outcome = LocalOutcome::Failure;
  // A time of 0, not an empty one, makes localElapsedText() show 00:00:00 and not the time since
  // jobStartMs.
  status.dwlElapsedMs = 0;
  return status;
}

UnattendedResult unattendedResult(const LocalJobSnapshot& status, bool resultDialog) {
  // The no-update outcome counts only in the done state; an error or abort falls through to
  // "ERROR" below.
  if (status.dwlJobState == 2 && status.outcome == LocalOutcome::NoUpdate) {
    if (resultDialog) return {u"ERROR", u"NO UPDATE", kRed};
    return {u"NO UPDATE", status.dwlInfoText, kRed};
  }
  if (status.dwlJobState != 2 || status.outcome == LocalOutcome::Failure) return {u"ERROR", status.dwlResultText, kRed};
  return {u"OK", status.dwlResultText, kTeal};
}

UnattendedResult signalledResult(const LocalJobSnapshot& status) {
  // False selects the file's wording, so a no-update end is reported as "NO UPDATE" with its
  // report text.
  if (isEndState(status.dwlJobState)) return unattendedResult(status, false);
  if (status.dwlJobState == Varnu::CTRLJET::JobIdle) return {u"ERROR", STR_MSG_DOWNLOAD_ABORTED + "!", kRed};
  return unfiledResult(status, STR_MSG_ABORTED + " ");
}

UnattendedResult unfiledResult(const LocalJobSnapshot& status, const Str& why) {
  Str message = why;
  if (!status.dwlHeldIncomplete.empty()) message << "\n" << status.dwlHeldIncomplete;
  return {u"ERROR", message, kRed};
}

PollView pollLocalJob(const LocalJobSnapshot& status, const JobTracking& tracking, uint64_t nowMs) {
  PollView view;
  const bool ended = isEndState(status.dwlJobState);
  view.connectedController = controllerText(status.dwlHwChecked, status.dwlModelName, status.dwlFamilyName, ended);
  view.retryCount = Str(status.dwlRetryCount);
  view.progress = std::clamp(status.dwlProgress, 0, kFullProgress);
  if (ended) {
    view.end = localEnd(status, tracking);
    // This must follow the clamp above, which would otherwise leave the bar where the job failed.
    if (view.end->progressToZero) view.progress = 0;
    view.infoBox = informationBox(tracking.localOperation == 4, status.dwlJobState, status.dwlInfoText);
  }
  view.elapsedTime = localElapsedText(status, ended, tracking, nowMs);
  // A job that has ended, however far it got, leaves no time to wait.
  view.timeToEnd = timeToEndText(tracking, ended ? kFullProgress : status.dwlProgress);
  view.phaseMessage = tracking.localOperation == 3 ? withHint(status.dwlPhaseText, status.dwlHintText) : status.dwlPhaseText;
  return view;
}

PollView pollRemoteJob(const RemoteStatus& status, const JobTracking& tracking, uint64_t nowMs) {
  PollView view;
  view.connectedController = controllerText(status.remoteHwChecked, status.remoteModelName, status.remoteFamilyName,
                                            isEndState(status.remoteJobState));
  view.retryCount = Str(status.remoteAttempt);
  view.deviceStatus = status.remoteDeviceStatusText;
  view.projectInfo = status.remoteProjectInfoText;
  view.selectedFile = status.remoteFileText;
  view.progress = std::clamp(status.remoteProgress, 0, kFullProgress);
  if (isEndState(status.remoteJobState)) {
    // A remote end has no result or info text and leaves the window open; timeToEnd also stays
    // empty for remote jobs.
    view.end = JobEnd{status.remoteJobState != 2, std::nullopt, std::nullopt, RunFinish::stayOpen};
    if (view.end->progressToZero) view.progress = 0;
    view.infoBox = informationBox(tracking.remoteOperation == 5, status.remoteJobState, status.remoteInfoText);
  }
  view.unlockEnabled = status.remoteUnlockEnabled;
  view.rebootEnabled = status.remoteRebootEnabled;
  // Stays true on later ticks until the window clears rebootHoldArmed, so clearing it keeps the
  // hold from starting again.
  view.startRebootHold = status.remoteUnlockSent && tracking.rebootHoldArmed;
  view.elapsedTime = elapsedText(tracking, nowMs);
  view.phaseMessage = withHint(status.remoteMessageText, status.remoteHintText);
  return view;
}
