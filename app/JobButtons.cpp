/*
 * Maps button clicks to the job they start, and the stopping of a followed job to the actions the
 * window takes. For a start the page decides: the local page gives a local job, the two remote
 * pages a remote one with that page's connection kind, any other page none. stopDwlOp() picks the
 * job from the page and the connection, then words the warning and the phase line for it.
 */
#include "app/JobButtons.h"

#include "framework/MessageTexts.h"

using Varnu::Str;

namespace {

constexpr int kLocalPage = 0;
constexpr int kRtuPage = 2;
constexpr int kTcpPage = 3;

JobStartChoice local(int operation, bool eraseOnly = false) {
  return {JobStartChoice::Kind::local, operation, eraseOnly, 0};
}

std::optional<int> connectionKindOf(int activePage) {
  if (activePage == kRtuPage) return 0;
  if (activePage == kTcpPage) return 1;
  return std::nullopt;
}

JobStartChoice remote(int activePage, int operation) {
  const std::optional<int> kind = connectionKindOf(activePage);
  if (!kind) return {};
  return {JobStartChoice::Kind::remote, operation, false, *kind};
}

int localActionOperation(const std::optional<Action>& action) {
  if (action == Action::download) return 0;
  if (action == Action::downloadPages) return 2;
  // An empty action equals none of the three, so it gives 3, as does any action not named here.
  return action == Action::upload ? 1 : 3;
}

// A local job's abort text follows its operation; a remote job always speaks of the download.
Str abortedText(StopActions::Job job, int localOperation) {
  const bool upload = job == StopActions::Job::local && (localOperation == 1 || localOperation == 4);
  return (upload ? STR_MSG_UPLOAD_ABORTED : STR_MSG_DOWNLOAD_ABORTED) + "!";
}

}  // namespace

JobStartChoice bitBtnDownloadClick(int activePage, const std::optional<Action>& action) {
  if (activePage == kLocalPage) return local(localActionOperation(action));
  return remote(activePage, 0);
}

JobStartChoice bitBtnGetInfoClick(int activePage) {
  if (activePage == kLocalPage) return local(4);
  return remote(activePage, 5);
}

JobStartChoice remoteCommandClick(int activePage, int operation) { return remote(activePage, operation); }

Str waitingForAbortText() { return u"Waiting for trasmission abort (this takes a few seconds) ..."; }

StopActions stopDwlOp(bool abortMode, const StopContext& context) {
  StopActions actions;
  if (!context.timerEnabled) return actions;
  // A local job is still found as the local one when another page is showing, through its
  // connection 0.
  const bool localJob = context.activePage == kLocalPage || context.jobConnection == 0;
  if (!(localJob ? context.localJobExists : context.remoteJobExists)) return actions;
  actions.terminate = localJob ? StopActions::Job::local : StopActions::Job::remote;
  const Str aborted = abortedText(actions.terminate, context.localOperation);
  if (abortMode) {
    // The timer stays on here, so that the poll can still see the job end.
    actions.warning = waitingForAbortText();
  } else {
    actions.timerOff = true;
    // The phase line below carries the text in an unattended run too.
    if (!context.unattendedRun) actions.warning = aborted;
  }
  actions.phaseMessage = STR_MSG_FINISHED + ": " + aborted;
  return actions;
}
