// The window's side of a remote job: the start from the remote pages, the poll's remote branch
// with the reboot hold-off, and the remote buttons. The job is reached only through the
// registered-job handle and the remote status block.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "app/JobButtons.h"
#include "app/window/QtText.h"
#include "app/window/TfrmKestra.h"
#include "ctrlJet/remote/CurrentRemoteJet.h"
#include "ctrlJet/remote/RemoteStatus.h"
#include "framework/UserDialogs.h"
#include "platform/Clock.h"
#include "platform/ExePath.h"
#include "platform/Utf8.h"

namespace kestra::window {

using Varnu::Str;
using Varnu::CTRLJET::remoteStatus;

namespace {

constexpr int pollIntervalMs = 10;

}  // namespace

// The global function of the same name decides from the active page whether this operation starts
// a remote job; any other kind of choice is dropped here and nothing happens.
void TfrmKestra::remoteCommandClick(int operation) {
  const JobStartChoice choice = ::remoteCommandClick(activePage(), operation);
  if (choice.kind == JobStartChoice::Kind::remote) startRemoteDwlOp(choice.operation, choice.connectionKind);
}

// The check for a running job comes before anything is changed, so a refused click leaves that
// job's hold-off, labels and Abort button as they are.
void TfrmKestra::startRemoteDwlOp(int op, int connectionKind) {
  if (startRefused()) return;
  rebootHold_.arm();
  enableControl("bitBtnAbort", true);
  // Only a local start sets jobEstimateSeconds_, so a remote job has no remaining time of its own
  // to show.
  showControl("lblTimeToEnd", false);
  showControl("lblRetryCnt", true);
  RemoteStartServices services;
  // The controls are read when the callback is called, not when it is stored here.
  services.saveSettings = [this] { saveIniFile(settingsPath(exeDir_), settingsFromControls()); };
  services.readFile = readSentFile;
  const RemoteStart start = ::startRemoteDwlOp(productList_, remoteStartRequest(op, connectionKind), services);
  if (start.outcome.refusal) {
    // Also after the busy switch: a start that made no job leaves the window idle.
    restoreIdle();
    return showRefusal(*start.outcome.refusal);
  }
  if (start.outcome.job) runRemoteJob(*start.outcome.job, start);
}

// Gathers the raw choices without checking them: edits go over as text, and combos as row indexes,
// which are -1 when no row is selected.
RemoteStartRequest TfrmKestra::remoteStartRequest(int op, int connectionKind) const {
  auto index = [this](const char* combo) { return get<QComboBox>(combo)->currentIndex(); };
  RemoteStartRequest request;
  request.operation = op;
  request.connectionKind = connectionKind;
  request.executablePath = platform::utf8ToUtf16(platform::programPath());
  request.comPortText = str(get<QComboBox>("cmbCOM_RemDwl")->currentText());
  request.pre = {text("edtPreAddress_RemDwl"), index("cbPreBaud_RemDwl"), index("cbPreParity_RemDwl"),
                 index("cbPreStopBit_RemDwl")};
  request.post = {text("edtPostAddress_RemDwl"), index("cbPostBaud_RemDwl"), index("cbPostParity_RemDwl"),
                  index("cbPostStopBit_RemDwl")};
  request.tcpPre = {{text("edtIPField1_RemDwlTCP"), text("edtIPField2_RemDwlTCP"), text("edtIPField3_RemDwlTCP"),
                     text("edtIPField4_RemDwlTCP")},
                    text("edtPortNum_RemDwlTCP"),
                    text("edtUID_RemDwlTCP")};
  request.tcpPost = {{text("edtIPField1Post_RemDwlTCP"), text("edtIPField2Post_RemDwlTCP"),
                      text("edtIPField3Post_RemDwlTCP"), text("edtIPField4Post_RemDwlTCP")},
                     text("edtPortNumPost_RemDwlTCP"),
                     text("edtUIDPost_RemDwlTCP")};
  request.numRegister = text("edtNumRegister_RemDwl");
  request.numRetry = text("edtNumRetry_RemDwl");
  request.autoUnlock = checked("cbAutoUnlock_RemDwl");
  request.saveLog = checked("cbSaveLog_RemDwl");
  request.downloadTarget = index("cbDownload_RemDwl");
  request.binaryFile = text("edtBinaryFile_RemDwl");
  return request;
}

// Starting the timer first is harmless: its tick needs the event loop, which runs again only after
// this method has set jobConnection_. From here on followingJob() is true and further starts are
// refused.
void TfrmKestra::runRemoteJob(const RemoteJobRequest& job, const RemoteStart& start) {
  timer_->start(pollIntervalMs);
  jobStartMs_ = platform::clock().monotonicMs();
  showControl("lblCaptionSelectedFile", !start.hideSelectedFile);
  showControl("lblSelectedFile", !start.hideSelectedFile);
  if (start.deviceDataLabel) get<QLabel>("lblDeviceData_RemDwl")->setText(qt(*start.deviceDataLabel));
  if (start.deviceStatusLabel) get<QLabel>("lblDeviceStatus_RemDwl")->setText(qt(*start.deviceStatusLabel));
  setInputEnabled(false);
  enableControl("bitBtnDownload", false);
  // Stands in until the first poll overwrites the label with the job's own count.
  get<QLabel>("lblRetryCnt")->setText(get<QLineEdit>("edtNumRetry_RemDwl")->text());
  remoteOperation = job.operation;
  // Connection kind 1 becomes 3 and every other kind 2. Neither is 0, which timerTimer() takes for
  // a local job, so the ticks go to pollRemote().
  jobConnection_ = job.connectionKind == 1 ? 3 : 2;
  // The window keeps no handle of its own: stopDwlOp() and joinJobs() reach this job through
  // CurrentRemoteJet.
  Varnu::CTRLJET::CurrentRemoteJet::start(std::make_shared<Varnu::CTRLJET::RemoteDownloadJet>(
      job.connectionKind, job.comPort, job.address, job.baudRate, job.parity, job.stopBits, job.ipAddress,
      job.tcpPort, job.programImage, job.pagesImage, job.parameters, job.operation, job.target));
}

// One snapshot and one clock reading serve the whole tick, so the view and the hold-off judge the
// same state.
void TfrmKestra::pollRemote() {
  const uint64_t now = platform::clock().monotonicMs();
  const Varnu::CTRLJET::RemoteStatus status = remoteStatus().snapshot();
  JobTracking current = tracking();
  // tracking() leaves this field out, so it has to be added before the view is worked out.
  current.rebootHoldArmed = rebootHold_.armed();
  const PollView view = pollRemoteJob(status, current, now);
  get<QLabel>("lblConnectedController")->setText(qt(view.connectedController));
  get<QLabel>("lblRetryCnt")->setText(qt(view.retryCount));
  get<QProgressBar>("progressBar")->setValue(view.progress);
  // The status, project and file texts are read without a check, so pollRemoteJob has to fill all
  // three on every tick.
  get<QLabel>("lblDeviceStatus_RemDwl")->setText(qt(*view.deviceStatus));
  get<QLabel>("lblDeviceData_RemDwl")->setText(qt(*view.projectInfo));
  get<QLabel>("lblSelectedFile")->setText(qtShown(*view.selectedFile));
  enableControl("bitBtnManualUnlock_RemDwl", view.unlockEnabled);
  enableControl("bitBtnReboot_RemDwl", view.rebootEnabled);
  if (rebootHold_.pollSaw(status.remoteUnlockSent, now)) get<QTimer>("TimerShowReboot")->start(100);
  // A remote end does not pass through handleJobEnd(): no result is filed and the window stays
  // open. The poll stops before the state is put back to 0.
  if (view.end) {
    restoreIdle();
    remoteStatus().setJobState(0);
  }
  showPollTexts(view);
  // Comes last because a box may hold up this call; after an end, the window behind it is already
  // idle and shows the final texts.
  showInfoBox(view.infoBox);
}

// Runs on its own timer, which restoreIdle() does not stop, so the hold-off can run on after the
// job's poll has ended.
void TfrmKestra::TimerShowRebootTimer() {
  const RebootHoldOff::Tick tick = rebootHold_.tick(remoteStatus().snapshot().remoteUnlockSent,
                                                    platform::clock().monotonicMs());
  enableControl("bitBtnReboot_RemDwl", tick.rebootButtonEnabled);
  // The button alone would not be enough while a job is followed, since each poll sets it again
  // from its own view.
  if (tick.setRebootEnabled) remoteStatus().setRebootEnabled(true);
  if (tick.stopTimer) get<QTimer>("TimerShowReboot")->stop();
}

}  // namespace kestra::window
