#include "app/window/Startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "app/CommandLine.h"
#include "app/CommandLineTexts.h"
#include "app/ResultFile.h"
#include "app/window/DisplayProbe.h"
#include "app/window/QtText.h"
#include "app/window/TfrmKestra.h"
#include "app/window/WindowDialogs.h"
#include "app/window/WindowTexts.h"
#include "ctrlJet/local/DwlStatus.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "framework/SysUtils.h"
#include "platform/Paths.h"
#include "platform/ShownName.h"
#include "platform/TerminationSignals.h"
#include "platform/ToolRun.h"
#include "platform/Utf8.h"
#include "texts/LanguageDB.h"
#include "texts/StartupTranslation.h"

namespace kestra::window {
namespace {

using Varnu::Str;

// A usage error, as command-line programs report one; nothing was run.
constexpr int kRefusedLineExitCode = 2;

// A "-prod" run whose result file does not hold its job's outcome: the file could not be written,
// or the job never ended. Only the exit code can tell a script.
constexpr int kNoOutcomeFiledExitCode = 1;

// A run ended by a signal: 128 + the signal's number, as a shell reports a process it ended.
constexpr int kSignalExitCodeBase = 128;

// How long a run that ends without its job waits for the programs the job started (mtools on the
// controller's drive) to be reaped once killed: milliseconds, but a busy machine may take longer,
// and a signalled run is to end within 10 s of its signal.
constexpr uint32_t kToolsStopMs = 500;

// The offscreen platform has no window manager to hand the window's size limits to and says so
// at every start; nothing is lost, so only that notice is dropped.
const QString kSizeHintsNotice = QStringLiteral("This plugin does not support propagateSizeHints()");
QtMessageHandler qtHandler = nullptr;

void dropSizeHintsNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message == kSizeHintsNotice) return;
  if (qtHandler) qtHandler(type, context, message);
  else std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Qt warns when a session gives no runtime folder, or another user's (runuser from a root login
// hands root's down), and then takes /tmp/runtime-<user> anyway; a run from a script or a service
// has none. Creating the folder Qt would take keeps its checks (a folder of another owner or with
// loose rights is still reported).
void giveRuntimeFolder() {
  const char* given = std::getenv("XDG_RUNTIME_DIR");
  if (given && ::access(given, W_OK | X_OK) == 0) return;
  const std::string folder = "/tmp/runtime-" + std::to_string(::getuid());
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

// A service environment may set the variable empty: that names no display.
bool names(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// The platforms of the displays named that open, in Qt's own order (Wayland first in a Wayland
// session), then offscreen should Qt still fail where the probe did not. A display that is named
// but does not open (its server is not running, or refuses this user), or one for which Qt has no
// plugin that loads, is not tried at all: Qt would only report it as a platform plugin it could
// not load. Empty without a display.
std::string displayPlatforms() {
  const bool x = names("DISPLAY") && xDisplayOpens() && qtPlatformLoads("xcb");
  const bool wayland = names("WAYLAND_DISPLAY") && waylandDisplayOpens() && qtPlatformLoads("wayland");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const bool waylandFirst = wayland && (!x || (session && std::string(session) == "wayland"));
  if (!x && !waylandFirst) return {};
  return std::string(waylandFirst ? "wayland;" : "") + (x ? "xcb;" : "") + "offscreen";
}

// Set when the program chose the platform itself, and when that choice ended offscreen: then
// nobody asked for a window nobody sees (tests and probes ask for one through QT_QPA_PLATFORM or
// KESTRA_SHOW_PROBE).
bool platformChosen = false;
bool offscreenUnasked = false;
// The display named that could not be opened, told once the interface language is known.
std::string unopenedDisplay;

std::string namedDisplay() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (names(variable)) return std::getenv(variable);
  return {};
}

// Nobody can answer a box without a display: such a run goes offscreen with the headless boxes.
void choosePlatform() {
  if (std::getenv("QT_QPA_PLATFORM")) return;
  const std::string platforms = displayPlatforms();
  if (platforms.empty()) unopenedDisplay = namedDisplay();
  ::setenv("QT_QPA_PLATFORM", platforms.empty() ? "offscreen" : platforms.c_str(), 1);
  platformChosen = true;
  giveRuntimeFolder();
}

// One line of the program's own where Qt would have printed its plugin alarm, for a run that
// goes on.
void tellUnopenedDisplay() {
  if (unopenedDisplay.empty()) return;
  const Str notice = commandLineText(CommandLineText::STR_MSG_CMDLINE_DISPLAY_NOT_OPENED,
                                     Str(u"\"") + Str(platform::shownName(unopenedDisplay)) + "\"");
  std::fprintf(stderr, "kestra: %s\n", notice.toUtf8().c_str());
  std::fflush(stderr);
  Varnu::logMessage("wndKestra", "runKestra", __LINE__, notice);
}

bool windowCanBeSeen() { return QGuiApplication::platformName() != QStringLiteral("offscreen"); }

void noteOffscreenUnasked() {
  if (!platformChosen || windowCanBeSeen()) return;
  offscreenUnasked = true;
  qtHandler = qInstallMessageHandler(dropSizeHintsNotice);
}

bool nobodyWatches() { return offscreenUnasked && !std::getenv("KESTRA_SHOW_PROBE"); }

// KESTRA_SHOW_PROBE: print "shown" when the window is first shown and end the run, so a tool can
// time the start-up of the real program.
void armShowProbe(QWidget& window) {
  if (!std::getenv("KESTRA_SHOW_PROBE")) return;
  QTimer::singleShot(0, &window, [&window] {
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    window.close();
  });
}

void prepareUnattendedRun(TfrmKestra& window, const Arguments& arguments) {
  window.get<QAbstractButton>("chbShowReportAfterDwl")->setChecked(false);
  window.unattendedRun = true;
  // The operation it names is the job start's; the window takes the display switches.
  const UnattendedStart start = unattendedStart(arguments, Action::download);
  window.showWindow = start.showWindow;
  window.resultDialog = start.resultDialog;
  window.resultFile = start.resultFile;
  window.resultFileSuffix = start.resultFileSuffix;
  if (start.compactLayout) window.setCompactLayout();
}

// The run's one job, once the loop runs, so that a start that ends the run at once can close
// the window.
void startUnattendedJob(TfrmKestra& window) {
  const auto isChecked = [&window](const char* name) { return window.get<QAbstractButton>(name)->isChecked(); };
  const int op = isChecked("optActionDownloadORMA") ? 2 : isChecked("optActionDownload_WEB") ? 3 : 0;
  QTimer::singleShot(0, &window, [&window, op] { runGuarded([&window, op] { window.startDwlOp(op, false); }); });
}

// Why a line that starts no job is refused: the parse's reason, too few arguments for a job, or,
// without anybody to see the window, no job at all.
Str refusalOf(const TfrmKestra& window, const Arguments& arguments) {
  if (!window.commandLineRefusal().empty()) return window.commandLineRefusal();
  if (arguments.size() >= 2) return tooFewArgumentsRefusal();
  return nobodyWatches() ? noJobWithoutDisplayRefusal() : Str();
}

// A window or a dialog nobody sees is never closed: an accepted line that shows one would run its
// job and then wait for ever.
Str unseenWindowRefusal(const Arguments& arguments) {
  return nobodyWatches() ? shownWindowWithoutDisplayRefusal(arguments) : Str();
}

// Without a window anybody sees, a refused line ends the run at once and says why where a
// script looks: stderr, the program log, and with "-prod" the result file.
int endRefusedLine(const Str& exeDir, const Arguments& arguments, const Str& refusal) {
  std::fprintf(stderr, "kestra: %s\n%s\n", refusal.toUtf8().c_str(), commandLineUsage().toUtf8().c_str());
  std::fflush(stderr);
  if (const std::optional<Str> suffix = prodResultSuffix(arguments)) fileResult(exeDir, *suffix, Str(u"ERROR"), refusal);
  return kRefusedLineExitCode;
}

// A "-prod" run whose outcome nobody filed (its window closed before the job's end was seen)
// says so in its result file, with what the controller may hold cut short, and in its exit code: a
// script must never find no file and code 0. A run a signal ended files the signal's result
// instead of why.
int endOfRun(const Str& exeDir, const TfrmKestra& window, const Str& why) {
  if (!window.resultFileDue()) return window.resultFileUnwritten() ? kNoOutcomeFiledExitCode : 0;
  Varnu::logMessage("wndKestra", "runKestra", __LINE__, why);
  const UnattendedResult result = window.endingSignal() == 0 ? unfiledResult(Varnu::CTRLJET::dwlStatus().snapshot(), why)
                                                             : window.signalledRunResult();
  fileResult(exeDir, window.resultFileSuffix, result.word, result.message);
  return kNoOutcomeFiledExitCode;
}

int exitCode(const TfrmKestra& window, int code) {
  return window.endingSignal() == 0 ? code : kSignalExitCodeBase + window.endingSignal();
}

// A job that did not end within the exit's bound still uses the window's objects, the status
// blocks and the translations: none of them may be destroyed under it, so the process ends here.
// The programs it started would outlive it: they are stopped first.
[[noreturn]] void endWithAJobRunning(const Str& exeDir, const TfrmKestra& window) {
  platform::stopRunningTools(kToolsStopMs);
  const Str why(u"A job did not end in time; the program ends without it");
  Varnu::logMessage("wndKestra", "runKestra", __LINE__, why);
  const int code = exitCode(window, endOfRun(exeDir, window, why));
  std::fflush(nullptr);
  std::_Exit(code);
}

Arguments argumentsOf(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Str(platform::bytesToUtf16(argv[i])));
  return arguments;
}

// An unattended run takes the termination signals through the window's loop (see
// TfrmKestra::endOnSignal); any other leaves them their own action. One that already waits may
// have come as early as the process's start, on a busy machine seconds ago: the run's time after
// it counts from there.
void watchTerminationSignals(TfrmKestra& window, platform::TerminationSignals& termination) {
  if (!window.unattendedRun || termination.fd() < 0) return termination.release();
  uint64_t waitedMs = termination.waiting() ? platform::processAgeMs() : 0;
  auto* notifier = new QSocketNotifier(termination.fd(), QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, &termination, waitedMs]() mutable {
    if (const int signal = termination.take()) window.endOnSignal(signal, std::exchange(waitedMs, 0));
  });
}

int endOfRun(const Str& exeDir, const TfrmKestra& window) {
  const Str why = window.endingSignal() == 0 ? Str(u"The window was closed before the job's result was filed")
                                             : Str(u"A signal ended the run before the job's result was filed");
  return exitCode(window, endOfRun(exeDir, window, why));
}

int runWindow(const Str& exeDir, int argc, char** argv, platform::TerminationSignals& termination) {
  applicationTitle = Str(u"Tavrix ") + programTitle;
  TfrmKestra window(exeDir);
  // What a desktop shows for the program when its window is minimised.
  window.setWindowIconText(qt(applicationTitle));
  const Arguments arguments = argumentsOf(argc, argv);
  deleteStaleResultFiles(exeDir, arguments);
  const Str refusal = applyCommandLine(window, arguments);
  // A refused line is one refusal: the program does not go on, with a display or without.
  if (!refusal.empty() && !windowCanBeSeen()) return endRefusedLine(exeDir, arguments, refusal);
  tellUnopenedDisplay();
  armShowProbe(window);
  watchTerminationSignals(window, termination);
  QApplication::exec();
  if (!window.joinJobs()) endWithAJobRunning(exeDir, window);
  return endOfRun(exeDir, window);
}

}  // namespace

Str applyCommandLine(TfrmKestra& window, const Arguments& arguments) {
  const bool accepted = window.parseCommandLine(arguments);
  const Str refusal = accepted ? unseenWindowRefusal(arguments) : refusalOf(window, arguments);
  if (!refusal.empty()) {
    Varnu::logMessage("wndKestra", "applyCommandLine", __LINE__, Str(u"Command line refused: ") + refusal);
    window.get<QLabel>("lblPhaseMessage")->setText(qt(refusal));
  } else if (accepted) {
    prepareUnattendedRun(window, arguments);
    startUnattendedJob(window);
  } else if (arguments.size() == 1) {
    window.setBinaryFileFromPath(true, arguments[0]);
  }
  if (!refusal.empty() && !windowCanBeSeen()) return refusal;
  if (!window.unattendedRun || window.showWindow) window.show();
  return refusal;
}

int runKestra(int argc, char** argv) {
  // Before Qt starts a thread of its own: every thread started after leaves them to this one. Its
  // release at the end gives a signal that came meanwhile, or during "--help", its own action.
  platform::TerminationSignals termination;
  if (asksForHelp(argumentsOf(argc, argv))) {
    std::printf("%s\n", commandLineUsage().toUtf8().c_str());
    return 0;
  }
  choosePlatform();
  QApplication application(argc, argv);
  noteOffscreenUnasked();
  QtDialogs dialogs;
  if (windowCanBeSeen()) Varnu::setUserDialogs(&dialogs);
  const Str exeDir = Varnu::getExeDir();
  int code = 0;
  try {
    if (Varnu::translateAtStartup(exeDir)) code = runWindow(exeDir, argc, argv, termination);
  } catch (const std::exception& error) {
    showExceptionBox(Str(platform::utf8ToUtf16(error.what())));
  } catch (...) {
    showExceptionBox(Str());
  }
  Varnu::destroyLanguageDB();
  Varnu::setUserDialogs(nullptr);
  return code;
}

}  // namespace kestra::window
