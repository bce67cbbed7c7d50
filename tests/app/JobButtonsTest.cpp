// The download, information and command buttons' starts, and the stop routine's decisions.
#include <gtest/gtest.h>

#include "app/JobButtons.h"

using Varnu::Str;
using Kind = JobStartChoice::Kind;

namespace {

// Checks the decisions behind the job buttons as plain values, with no window or job running. The
// click functions turn a page number and an action or command into a start: page 0 is local, pages
// 2 and 3 are remote with connection kinds 0 and 1, and page 1 starts nothing. A remote start
// drops the action, so an upload on page 2 gets operation 0 and not the local 1. stopDwlOp turns a
// snapshot of the window's state into what to terminate and which texts to show.
TEST(JobButtons, WhichStart) {
  struct Case {
    JobStartChoice choice;
    Kind kind;
    int operation;
    int connection;
  };
  const Case cases[] = {
      {bitBtnDownloadClick(0, Action::download), Kind::local, 0, 0},
      {bitBtnDownloadClick(0, Action::downloadPages), Kind::local, 2, 0},
      {bitBtnDownloadClick(0, Action::upload), Kind::local, 1, 0},
      {bitBtnDownloadClick(0, Action::downloadWeb), Kind::local, 3, 0},
      {bitBtnDownloadClick(2, Action::upload), Kind::remote, 0, 0},
      {bitBtnDownloadClick(3, Action::download), Kind::remote, 0, 1},
      {bitBtnDownloadClick(1, Action::download), Kind::none, 0, 0},
      {bitBtnGetInfoClick(0), Kind::local, 4, 0},
      {bitBtnGetInfoClick(2), Kind::remote, 5, 0},
      {bitBtnGetInfoClick(3), Kind::remote, 5, 1},
      {bitBtnGetInfoClick(1), Kind::none, 0, 0},
      {remoteCommandClick(3, 4), Kind::remote, 4, 1},
      {remoteCommandClick(0, 3), Kind::none, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.choice.kind, c.kind);
    EXPECT_EQ(c.choice.operation, c.operation);
    EXPECT_EQ(c.choice.connectionKind, c.connection);
    EXPECT_FALSE(c.choice.eraseOnly);
  }
}

TEST(JobButtons, StopDecisions) {
  StopContext running;
  running.timerEnabled = true;
  running.localJobExists = true;
  running.remoteJobExists = true;

  const StopActions abort = stopDwlOp(true, running);
  // With true the job is asked to end and the timer stays on, so the warning speaks of waiting.
  EXPECT_EQ(abort.terminate, StopActions::Job::local);
  EXPECT_EQ(abort.warning, Str(u"Waiting for trasmission abort (this takes a few seconds) ..."));
  EXPECT_FALSE(abort.timerOff);
  EXPECT_EQ(abort.phaseMessage, Str(u"Finished: Download aborted!"));

  StopContext upload = running;
  upload.localOperation = 1;
  // With false the timer goes off at once and the warning is the final text. Local operation 1
  // changes the wording from download to upload.
  const StopActions close = stopDwlOp(false, upload);
  EXPECT_TRUE(close.timerOff);
  EXPECT_EQ(close.warning, Str(u"Upload aborted!"));
  EXPECT_EQ(close.phaseMessage, Str(u"Finished: Upload aborted!"));

  upload.unattendedRun = true;
  // An unattended run gets no warning, as nobody may be there to close it.
  EXPECT_FALSE(stopDwlOp(false, upload).warning);

  StopContext remote = running;
  remote.activePage = 2;
  remote.jobConnection = 2;
  // A local operation that must not influence the remote stop: the remote job is the one
  // terminated.
  remote.localOperation = 4;
  const StopActions remoteAbort = stopDwlOp(false, remote);
  EXPECT_EQ(remoteAbort.terminate, StopActions::Job::remote);
  EXPECT_EQ(remoteAbort.warning, Str(u"Download aborted!"));

  StopContext idle = running;
  idle.timerEnabled = false;
  EXPECT_EQ(stopDwlOp(true, idle).terminate, StopActions::Job::none);
  EXPECT_TRUE(stopDwlOp(true, idle).phaseMessage.empty());
  StopContext gone = running;
  // The remote job still exists, but it is not stopped in place of the missing local one.
  gone.localJobExists = false;
  EXPECT_EQ(stopDwlOp(true, gone).terminate, StopActions::Job::none);
  EXPECT_FALSE(stopDwlOp(true, gone).warning);
}

}  // namespace
