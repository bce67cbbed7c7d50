#pragma once
// The main window: every control of the design by its name, the product, action, file and
// connection choices, and the window's lifecycle. The rules it applies live outside Qt (the
// catalogue's product choice, the app library); this class only moves their results into the
// controls.
#include <QDeadlineTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/ActionChoice.h"
#include "app/CommandLine.h"
#include "app/JobPoll.h"
#include "app/LocalJobStart.h"
#include "app/RemoteJobStart.h"
#include "app/RemotePages.h"
#include "app/StartOutcome.h"
#include "app/Settings.h"
#include "app/window/ControlSet.h"
#include "framework/UserDialogs.h"
#include "catalogue/Catalogue.h"
#include "framework/Str.h"

class QScrollArea;
class QTimer;

namespace Varnu::CTRLJET {
class LocalJob;
}

namespace kestra::window {

class TfrmKestra : public QWidget {
 public:
  // exeDir: the executable's folder with its trailing separator; the data folders lie beside it.
  explicit TfrmKestra(const Varnu::Str& exeDir);
  ~TfrmKestra() override;

  ControlSet& controls() { return *controls_; }
  template <class T>
  T* get(std::string_view name) const {
    return controls_->get<T>(name);
  }

  // Product choice.
  const std::vector<Product>& products() const { return productList_.products; }
  Product getSelectedProduct() const;
  void cmbProductTypeChange();

  // Action, file and web-site choice.
  void optActionClick();
  void chkUseExistingFileClick();
  void lstExistingBinaryFileClick();
  void btnOpenBinaryFileClick();
  void rbDownloadWEBClick();
  void btnWebSiteDirClick();
  void pgControlConnectionChange();
  Varnu::Str getSelectedFile() const;

  // Remote pages' handlers that start no job.
  void edtNumRegister_RemDwlExit();
  void sb_CopyPreToPostClick();
  void sb_CopyPostToPreClick();
  void cbDownload_RemDwlChange();
  void btnBinaryFile_RemDwlClick();

  // Start-up's file choices.
  bool setBinaryFileFromPath(bool showError, const Varnu::Str& path);
  bool setWebSiteDirFromPath(const Varnu::Str& path);

  void setDefaultSettings();
  void setInputEnabled(bool enabled);
  void setCompactLayout();
  // The window's settings record and its application to the controls.
  WindowSettings settingsFromControls() const;
  // True when every key was applied; a failure leaves the keys applied so far.
  bool applySettings(const WindowSettings& settings);
  // The settings file, or false when there is none or applying it failed.
  bool loadSettings();
  // The command line's choices in the controls; true when it is accepted for an unattended run.
  bool parseCommandLine(const Arguments& arguments);
  // Why the last command line of four arguments or more was refused; empty when accepted.
  const Varnu::Str& commandLineRefusal() const { return commandLineRefusal_; }
  // A "-prod" run whose result file could not be written.
  bool resultFileUnwritten() const { return resultFileUnwritten_; }
  // A "-prod" run whose job's end has not been filed (the window closed while the job ran).
  bool resultFileDue() const { return resultFile && !resultFiled_; }

  // Jobs: the start, the 10 ms poll and the stop, and the foot buttons that reach them.
  void startDwlOp(int op, bool eraseOnly);
  void timerTimer();
  void stopDwlOp(bool abortMode);
  void bitBtnDownloadClick();
  void bitBtnFormat_WEBClick();
  void bitBtnGetInfoClick();
  void bitBtnAbortClick();
  void bitBtnCloseClick();
  // Remote jobs: the start from the remote pages, the remote buttons (operations 1 to 4) and
  // the reboot hold-off's 100 ms tick.
  void startRemoteDwlOp(int op, int connectionKind);
  void remoteCommandClick(int operation);
  void TimerShowRebootTimer();
  // Whether the poll follows a job.
  bool followingJob() const;
  // At exit: asks a job that still runs to end and waits for it a bounded time, pumping events
  // so that its last steps (the run lines) still happen: 5 s, and no later than a signal allows
  // (see endOnSignal). False when a job is still running.
  bool joinJobs();
  // SIGTERM, SIGINT or SIGHUP to an unattended run: a "-prod" run files its signalledResult at
  // once, its job ends as Abort ends it, and the run ends with the job, its result filed as any
  // end's, with no window or dialog left waiting; or, when the job has not ended kSignalledRunMs
  // after the signal (a closing wait runs on after an abort), without it. A signal when no job is
  // followed, or a second one, ends the run's loop at once, and the exit waits for no job.
  // sinceMs: how long the signal may have waited before it was read, taken off that time.
  void endOnSignal(int signal, uint64_t sinceMs = 0);
  // The signal that ended the run, or 0.
  int endingSignal() const { return endingSignal_; }
  // What a signalled "-prod" run files as long as its job's end is not filed.
  UnattendedResult signalledRunResult() const;

  void FormShow();
  void FormResize();
  void FormClose();

  // Unattended-run state, set once by the start-up.
  bool unattendedRun = false;
  bool showWindow = false;
  bool resultDialog = false;
  bool resultFile = false;
  Varnu::Str resultFileSuffix;
  int localOperation = 0;
  int remoteOperation = 0;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildWindow();
  void layOutContent();
  void wireHandlers();
  void loadCatalogue();
  void writeVersionLine();
  void showPicture(const Product& product);
  void fillExistingFiles(const Product& product);
  void refreshSelectedFileLabel();
  LocalStartRequest localStartRequest(int op, bool eraseOnly);
  void startPrologue();
  void runLocalJob(const LocalJobRequest& job, int op);
  RemoteStartRequest remoteStartRequest(int op, int connectionKind) const;
  void runRemoteJob(const RemoteJobRequest& job, const RemoteStart& start);
  void pollLocal();
  // The texts, the progress and the end of one local tick.
  void showPollView(const PollView& view);
  void pollRemote();
  bool startRefused();
  void showRefusal(const StartRefusal& refusal);
  // An unattended run that shows no box ends a refused start as a failed job would.
  void endRefusedRun(const Varnu::Str& text);
  bool quietRun() const;
  void restoreIdle();
  JobTracking tracking() const;
  void showPollTexts(const PollView& view);
  void showInfoBox(const std::optional<InfoBox>& box);
  void handleJobEnd(const JobEnd& end);
  void finishRun(const JobEnd& end);
  void abortOnSignal(uint64_t sinceMs);
  ChoiceState choiceState(const std::optional<Product>& product = std::nullopt) const;
  // The "Select a product" of a handler stays quiet while the defaults or the command line
  // meet an empty product list: such a window opens and a command line is refused.
  void quietWithoutProduct(const std::function<void()>& handler);
  std::optional<Varnu::FileChoice> openFileFor(const char* edit, const char* dialog);
  void fillPortList(const char* combo, const std::vector<Varnu::Str>& ports);
  void refreshPortList(const char* combo);
  std::vector<Varnu::Str> items(const char* combo) const;
  void selectRow(int index);
  void showControl(std::string_view name, bool visible);
  void enableControl(std::string_view name, bool enabled);
  bool checked(std::string_view name) const;
  void setChecked(std::string_view name, bool on);
  int activePage() const;
  void copyLineSettings(const char* from, const char* to);
  Varnu::Str text(std::string_view edit) const;

  Varnu::Str exeDir_;
  QScrollArea* scroll_;
  QWidget* content_;
  std::unique_ptr<ControlSet> controls_;
  ProductList productList_;
  bool shownOnce_ = false;
  bool quietWithoutProduct_ = false;
  std::map<std::string, Varnu::Str> proposedNames_;  // what each file dialog proposed last
  QTimer* timer_;
  std::unique_ptr<Varnu::CTRLJET::LocalJob> localJob_;
  int jobConnection_ = 0;
  uint64_t jobStartMs_ = 0;
  int jobEstimateSeconds_ = 0;
  RebootHoldOff rebootHold_;
  Varnu::Str commandLineRefusal_;
  bool resultFiled_ = false;
  bool resultFileUnwritten_ = false;
  int endingSignal_ = 0;
  QDeadlineTimer signalDeadline_{QDeadlineTimer::Forever};
};

// The window's width at a whole pixels-per-inch factor (pixels per inch / 96), with or without
// the vertical scroll bar beside the content.
int formWidth(int dpiFactor, bool scrollBarShown);

}  // namespace kestra::window
