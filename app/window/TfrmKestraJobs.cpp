// The window's side of a job: the start that turns the choices into a job, the 10 ms poll that
// moves the job's snapshots into the labels and handles its end, and the stop. The rules come
// from the app library; a job is reached only through its handle and its status block.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstring>

#include "app/JobButtons.h"
#include "app/ResultFile.h"
#include "app/window/QtText.h"
#include "app/window/TfrmKestra.h"
#include "app/window/TfrmMessage.h"
#include "app/window/WindowDialogs.h"
#include "catalogue/ProductChoice.h"
#include "ctrlJet/remote/CurrentRemoteJet.h"
#include "ctrlJet/local/DwlJet.h"
#include "ctrlJet/local/LocalJob.h"
#include "framework/Log.h"
#include "framework/UserDialogs.h"
#include "platform/Clock.h"

namespace kestra::window {
namespace {

using Varnu::Str;
using Varnu::CTRLJET::dwlStatus;

constexpr int pollIntervalMs = 10;
constexpr uint32_t exitJoinMs = 5000;
constexpr uint32_t joinSliceMs = 20;

void logLine(const char* function, const Str& text) { Varnu::logMessage("wndKestra", function, __LINE__, text); }

// The boxes of a start that nobody is there to answer go to the program log; questions cancel.
class LoggingDialogs : public Varnu::UserDialogs {
 public:
  LoggingDialogs() : previous_(&Varnu::userDialogs()) { Varnu::setUserDialogs(this); }
  ~LoggingDialogs() override { Varnu::setUserDialogs(previous_); }
  LoggingDialogs(const LoggingDialogs&) = delete;
  LoggingDialogs& operator=(const LoggingDialogs&) = delete;

  void infoBox(const Str& text) override { logLine("TfrmKestra::startDwlOp", text); }
  void information(const Str& text) override { logLine("TfrmKestra::startDwlOp", text); }
  void error(const Str& text) override { logLine("TfrmKestra::startDwlOp", text); }
  void warning(const Str& text) override { logLine("TfrmKestra::startDwlOp", text); }

 private:
  Varnu::UserDialogs* previous_;
};

QColor colour(const Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

}  // namespace

void TfrmKestra::bitBtnDownloadClick() {
  const JobStartChoice choice = ::bitBtnDownloadClick(activePage(), choiceState().action);
  if (choice.kind == JobStartChoice::Kind::local) startDwlOp(choice.operation, choice.eraseOnly);
  if (choice.kind == JobStartChoice::Kind::remote) startRemoteDwlOp(choice.operation, choice.connectionKind);
}

void TfrmKestra::bitBtnFormat_WEBClick() { startDwlOp(3, true); }

void TfrmKestra::bitBtnGetInfoClick() {
  const JobStartChoice choice = ::bitBtnGetInfoClick(activePage());
  if (choice.kind == JobStartChoice::Kind::local) startDwlOp(choice.operation, false);
  if (choice.kind == JobStartChoice::Kind::remote) startRemoteDwlOp(choice.operation, choice.connectionKind);
}

void TfrmKestra::bitBtnAbortClick() { stopDwlOp(true); }

void TfrmKestra::bitBtnCloseClick() {
  try {
    stopDwlOp(false);
  } catch (...) {
    // The user is never kept in a window that cannot close.
  }
  close();
}

bool TfrmKestra::followingJob() const { return timer_->isActive(); }

bool TfrmKestra::quietRun() const { return unattendedRun && (!showWindow || resultDialog || resultFile); }

void TfrmKestra::startDwlOp(int op, bool eraseOnly) {
  if (startRefused()) return;
  startPrologue();
  std::optional<LoggingDialogs> quiet;
  if (quietRun()) quiet.emplace();
  const LocalStart start = ::startDwlOp(productList_, localStartRequest(op, eraseOnly), localStartServices([this] {
    saveIniFile(settingsPath(exeDir_), settingsFromControls());
  }));
  quiet.reset();
  if (start.refusal) {
    showRefusal(*start.refusal);
  } else if (start.job) {
    runLocalJob(*start.job, op);
  }
}

// The old job still finishes after an abort: a new one would meet it as the current job and
// report its end as its own, or reset the end the poll has not yet handled.
bool TfrmKestra::startRefused() {
  if (!followingJob() && !Varnu::CTRLJET::localJobExists()) return false;
  Varnu::showWarning(waitingForAbortText());
  return true;
}

void TfrmKestra::startPrologue() {
  enableControl("bitBtnAbort", true);
  if (unattendedRun && !showWindow) hide();
  if (unattendedRun) {
    setChecked("optActionDownload", true);
    controls_->setActivePage("pgControlConnection", 0);
    pgControlConnectionChange();
    for (const char* box : {"chkFullDownload", "chkCheckFlashAfterDownload", "chbShowReportAfterDwl"})
      setChecked(box, false);
  }
  showControl("lblTimeToEnd", activePage() == 0);
}

LocalStartRequest TfrmKestra::localStartRequest(int op, bool eraseOnly) {
  LocalStartRequest request;
  LocalJobOptions& options = request.options;
  options.operation = op;
  options.eraseOnly = eraseOnly;
  options.webSingleFile = checked("rbDownloadSingle_WEB");
  options.unattendedRun = unattendedRun;
  options.fullDownload = checked("chkFullDownload");
  options.skipHwComp = checked("chkSkipHwComp");
  options.userProgramMode = checked("optPrgModeDTR") ? 1 : checked("optPrgModeDTR_RTS") ? 2 : checked("optPrgModeManual") ? 3 : 0;
  options.checkFlashShown = !get<QWidget>("chkCheckFlashAfterDownload")->isHidden();
  options.checkFlashChecked = checked("chkCheckFlashAfterDownload");
  options.selectedPath = getSelectedFile();
  request.reportRequested = resultDialog || resultFile;
  request.showReportAfterDwl = checked("chbShowReportAfterDwl");
  request.exeDir = exeDir_;
  request.comPortText = str(get<QComboBox>("cmbSelectComPort")->currentText());
  request.webSiteDir = text("edtWebSiteDir");
  request.webSiteFile = text("edtWebSiteFile");
  request.uploadTarget = {!get<QWidget>("pnUploadTarget")->isHidden(), checked("rbReadOnlyTVXB"), checked("rbReadOnlyTVXE")};
  request.level = operationLevel();
  return request;
}

void TfrmKestra::showRefusal(const StartRefusal& refusal) {
  if (quietRun()) return endRefusedRun(refusal.text);
  if (refusal.box == BoxKind::error) Varnu::showError(refusal.text);
  else Varnu::showInfoBox(refusal.text);
}

// Shown as the poll shows a job's end, so the window behind a result dialog tells the same.
void TfrmKestra::endRefusedRun(const Str& text) {
  logLine("TfrmKestra::startDwlOp", text);
  showPollView(pollLocalJob(refusedRunSnapshot(text), tracking(), platform::clock().monotonicMs()));
}

void TfrmKestra::runLocalJob(const LocalJobRequest& job, int op) {
  timer_->start(pollIntervalMs);
  jobStartMs_ = platform::clock().monotonicMs();
  jobEstimateSeconds_ = job.estimateSeconds;
  setInputEnabled(false);
  enableControl("bitBtnDownload", false);
  get<QLabel>("lblRetryCnt")->setText(QStringLiteral("R"));
  localOperation = op;
  jobConnection_ = 0;
  try {
    localJob_ = Varnu::CTRLJET::LocalJob::start(std::make_unique<Varnu::CTRLJET::DwlJet>(
        job.comPort, job.secondImage, job.programImage, job.parameters, job.operation, job.reportRequested,
        job.showReport, job.uploadTarget, job.webFiles));
    if (!localJob_) Varnu::showWarning(waitingForAbortText());
  } catch (const std::exception& error) {
    localJob_.reset();
    Str text;
    text.fromUtf8(error.what(), -1);
    if (quietRun()) return endRefusedRun(text);
    Varnu::showInfoBox(text);
  }
  if (!localJob_) restoreIdle();
}

void TfrmKestra::restoreIdle() {
  timer_->stop();
  setInputEnabled(true);
  enableControl("bitBtnDownload", true);
  enableControl("bitBtnAbort", false);
}

JobTracking TfrmKestra::tracking() const {
  JobTracking tracking;
  tracking.jobConnection = jobConnection_;
  tracking.localOperation = localOperation;
  tracking.remoteOperation = remoteOperation;
  tracking.jobStartMs = jobStartMs_;
  tracking.jobEstimateSeconds = jobEstimateSeconds_;
  tracking.unattendedRun = unattendedRun;
  tracking.showWindow = showWindow;
  tracking.resultDialog = resultDialog;
  tracking.resultFile = resultFile;
  return tracking;
}

void TfrmKestra::timerTimer() {
  try {
    if (jobConnection_ == 0) pollLocal();
    else pollRemote();
  } catch (...) {
    // A tick that fails stops following the job; a hidden run would otherwise never end.
    timer_->stop();
    if (unattendedRun && !showWindow) close();
  }
}

void TfrmKestra::pollLocal() {
  showPollView(pollLocalJob(dwlStatus().snapshot(), tracking(), platform::clock().monotonicMs()));
}

void TfrmKestra::showPollView(const PollView& view) {
  get<QLabel>("lblConnectedController")->setText(qt(view.connectedController));
  get<QLabel>("lblRetryCnt")->setText(qt(view.retryCount));
  get<QProgressBar>("progressBar")->setValue(view.progress);
  // A box or the result dialog of the job's end opens over a window that already shows that end.
  showPollTexts(view);
  if (view.end) handleJobEnd(*view.end);
  showInfoBox(view.infoBox);
}

void TfrmKestra::showPollTexts(const PollView& view) {
  get<QLabel>("lblElapsedTime")->setText(qt(view.elapsedTime));
  if (view.timeToEnd) get<QLabel>("lblTimeToEnd")->setText(qt(*view.timeToEnd));
  get<QLabel>("lblPhaseMessage")->setText(qt(view.phaseMessage));
}

void TfrmKestra::showInfoBox(const std::optional<InfoBox>& box) {
  if (!box) return;
  if (box->kind == InfoKind::information) Varnu::showInformation(box->text);
  else Varnu::showWarning(box->text);
}

void TfrmKestra::handleJobEnd(const JobEnd& end) {
  restoreIdle();
  dwlStatus().resetState();
  if (end.progressToZero) get<QProgressBar>("progressBar")->setValue(0);
  if (end.infoBoxText) Varnu::showInfoBox(*end.infoBoxText);
  finishRun(end);
}

void TfrmKestra::finishRun(const JobEnd& end) {
  // A run ended by a signal files its result and ends: nobody is to close a window or a dialog.
  const bool filed = end.finish == RunFinish::fileThenClose;
  switch (endingSignal_ != 0 && !filed ? RunFinish::close : end.finish) {
    case RunFinish::stayOpen:
      return;
    case RunFinish::close:
      break;
    case RunFinish::dialogThenClose:
      showCustomMessage(colour(end.result->colour), colour(kBlack), u"Programming Result", end.result->word,
                        end.result->message);
      break;
    case RunFinish::fileThenClose:
      // The run still ends; the exit code tells a script that no file holds its outcome.
      resultFiled_ = true;
      resultFileUnwritten_ = !fileResult(exeDir_, resultFileSuffix, end.result->word, end.result->message);
      break;
  }
  close();
}

void TfrmKestra::stopDwlOp(bool abortMode) {
  StopContext context;
  context.timerEnabled = timer_->isActive();
  context.activePage = activePage();
  context.jobConnection = jobConnection_;
  context.localOperation = localOperation;
  context.unattendedRun = unattendedRun;
  context.localJobExists = localJob_ && Varnu::CTRLJET::localJobExists();
  context.remoteJobExists = Varnu::CTRLJET::CurrentRemoteJet::get() != nullptr;
  const StopActions actions = ::stopDwlOp(abortMode, context);
  if (actions.terminate == StopActions::Job::none) return;
  if (actions.terminate == StopActions::Job::local) localJob_->abort();
  else Varnu::CTRLJET::CurrentRemoteJet::terminate();
  enableControl("bitBtnAbort", false);
  if (actions.timerOff) timer_->stop();
  if (actions.warning) {
    // No tick runs while the box is open.
    const bool following = timer_->isActive();
    timer_->stop();
    Varnu::showWarning(*actions.warning);
    if (following) timer_->start(pollIntervalMs);
  }
  get<QLabel>("lblPhaseMessage")->setText(qt(actions.phaseMessage));
  setInputEnabled(true);
  enableControl("bitBtnDownload", true);
}

void TfrmKestra::endOnSignal(int signal, uint64_t sinceMs) {
  const char* name = sigabbrev_np(signal);
  logLine("TfrmKestra::endOnSignal", Str(u"Signal SIG") + Str(name ? name : "?") + ": the run ends");
  const bool first = endingSignal_ == 0;
  if (first) endingSignal_ = signal;
  if (first && followingJob()) return abortOnSignal(sinceMs);
  signalDeadline_.setRemainingTime(0);
  QCoreApplication::exit();
}

// Whoever sent the signal may kill the run soon after: the result is filed before the job is
// asked to end, and the run ends by the deadline whatever the job's closing waits still do.
void TfrmKestra::abortOnSignal(uint64_t sinceMs) {
  if (resultFile) {
    const UnattendedResult result = signalledRunResult();
    resultFileUnwritten_ = !fileResult(exeDir_, resultFileSuffix, result.word, result.message);
  }
  const int leftMs = static_cast<int>(kSignalledRunMs - std::min<uint64_t>(sinceMs, kSignalledRunMs));
  signalDeadline_.setRemainingTime(leftMs);
  QTimer::singleShot(leftMs, Qt::PreciseTimer, this, [] { QCoreApplication::exit(); });
  const LoggingDialogs nobodyAnswers;
  stopDwlOp(true);
}

UnattendedResult TfrmKestra::signalledRunResult() const { return signalledResult(dwlStatus().snapshot()); }

bool TfrmKestra::joinJobs() {
  const DialogsAnsweredAsCancelled nobodyAnswers;
  const QDeadlineTimer joinBound(exitJoinMs);
  // A signal that comes while the exit waits moves the deadline.
  const auto deadline = [this, &joinBound] { return std::min(joinBound, signalDeadline_); };
  const bool remoteEnded = Varnu::CTRLJET::CurrentRemoteJet::release(static_cast<uint32_t>(deadline().remainingTime()));
  if (!localJob_) return remoteEnded;
  localJob_->abort();
  bool localEnded = localJob_->join(0);
  while (!localEnded && !deadline().hasExpired()) {
    QCoreApplication::processEvents();
    localEnded = localJob_->join(std::min(joinSliceMs, static_cast<uint32_t>(deadline().remainingTime())));
  }
  // A job still running keeps its handle: releasing it would leave its thread to outlive what
  // it uses.
  if (localEnded) localJob_.reset();
  return remoteEnded && localEnded;
}

}  // namespace kestra::window
