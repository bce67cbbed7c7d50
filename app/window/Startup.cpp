#include "app/window/Startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/CommandLine.h"
#include "app/window/QtText.h"
#include "app/window/TfrmKestra.h"
#include "app/window/WindowDialogs.h"
#include "app/window/WindowTexts.h"
#include "framework/SysUtils.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "texts/LanguageDB.h"
#include "texts/StartupTranslation.h"

namespace kestra::window {
namespace {

using Varnu::Str;

// Nobody can answer a box without a display: such a run goes offscreen with the headless boxes.
bool hasDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

void chooseOffscreenWithoutDisplay() {
  if (!hasDisplay() && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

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

int runWindow(const Str& exeDir, int argc, char** argv) {
  applicationTitle = Str(u"Tavrix ") + programTitle;
  TfrmKestra window(exeDir);
  // What a desktop shows for the program when its window is minimised.
  window.setWindowIconText(qt(applicationTitle));
  Arguments arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Str(platform::utf8ToUtf16(argv[i])));
  deleteStaleResultFiles(exeDir, arguments);
  applyCommandLine(window, arguments);
  armShowProbe(window);
  const int code = QApplication::exec();
  window.joinJobs();
  return code;
}

}  // namespace

void applyCommandLine(TfrmKestra& window, const Arguments& arguments) {
  if (window.parseCommandLine(arguments)) {
    prepareUnattendedRun(window, arguments);
    startUnattendedJob(window);
  } else if (arguments.size() == 1) {
    window.setBinaryFileFromPath(true, arguments[0]);
  }
  if (!window.unattendedRun || window.showWindow) window.show();
}

int runKestra(int argc, char** argv) {
  chooseOffscreenWithoutDisplay();
  QApplication application(argc, argv);
  QtDialogs dialogs;
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) Varnu::setUserDialogs(&dialogs);
  const Str exeDir = Varnu::getExeDir();
  try {
    if (Varnu::translateAtStartup(exeDir)) runWindow(exeDir, argc, argv);
  } catch (const std::exception& error) {
    showExceptionBox(Str(platform::utf8ToUtf16(error.what())));
  } catch (...) {
    showExceptionBox(Str());
  }
  Varnu::destroyLanguageDB();
  Varnu::setUserDialogs(nullptr);
  return 0;
}

}  // namespace kestra::window
