// Unattended runs through the start-up's command-line routine against the simulated controller:
// what each display switch leaves behind (the window with its final texts, the result dialog,
// the result file) for the controller's answers, and the refusals of a start that nobody is
// there to answer, which end the run as a failed job instead of waiting for a click.
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <csignal>

#include "WindowTestSupport.h"
#include "app/window/Startup.h"
#include "app/window/TfrmMessage.h"
#include "ctrlJet/local/DwlStatus.h"
#include "ctrlJet/local/LocalJob.h"

namespace {

using Box = testsupport::RecordingDialogs::Box;
using Varnu::Str;

const QColor teal(0, 128, 128);
const QColor red(255, 0, 0);

struct ResultDialog {
  QString caption;
  QString word;
  QColor wordColour;
  QString message;
};

// Counts the close events the window receives; a hidden window closes without being seen.
class CloseCount : public QObject {
 public:
  int closes = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    closes += event->type() == QEvent::Close;
    return false;
  }
};

// Reads the result dialog once the poll's tick has opened it, and what else is to be read while it
// is open, then closes it as a user would.
class DialogReader {
 public:
  explicit DialogReader(std::function<void()> alsoRead = [] {}) {
    QObject::connect(&timer_, &QTimer::timeout, [this, alsoRead] {
      auto* dialog = dynamic_cast<kestra::window::TfrmMessage*>(QApplication::activeModalWidget());
      if (!dialog) return;
      seen = ResultDialog{dialog->windowTitle(), dialog->lblMessage1->text(),
                          dialog->lblMessage1->palette().color(QPalette::WindowText), dialog->lblMessage2->text()};
      alsoRead();
      dialog->btnClose->click();
    });
    timer_.start(5);
  }
  std::optional<ResultDialog> seen;

 private:
  QTimer timer_;
};

class UnattendedRuns : public windowtest::JobWindow, public ::testing::Test {
 protected:
  UnattendedRuns() : JobWindow("COM61", localRealBelowMs) {}

  // A signal ends the run's loop with QCoreApplication::exit(). Outside the application's exec()
  // that exit stays pending for the thread, and every event loop after it (a dialog's, a wait's)
  // would return at once: the tests that follow in this process get the application back as new.
  void TearDown() override {
    QTimer::singleShot(0, [] { QCoreApplication::exit(); });
    QCoreApplication::exec();
  }

  // A terminal controller restarts at once after an update, so that its report is there when
  // the job, whose waits for the restart pass at once, asks for it. Its pause that ends a file
  // stays the profile's: the simulator shares the test's clock, so the job's skipped 400 ms
  // pause before a file's first block reaches it as that much silence on the line, and a
  // shorter end pause closed the file empty whenever its loop looked before the block came.
  void startController(const std::string& profile, const std::vector<std::string>& faultSpecs = {}) {
    startOnPty(profile, faultSpecs, [](ctrlsim::Profile& loaded) { loaded.restartMs = 0; });
  }

  // Applies the command line as the program does.
  void begin(const std::vector<std::string>& arguments) {
    // Modes 2 and 3 take the port from the list, not from the command line: the window starts
    // with the simulator's, as a production machine's settings would have it.
    openLocalWindow(QStringLiteral("ORVO-210")).installEventFilter(&closeCount);
    Arguments line;
    for (const std::string& argument : arguments) line.push_back(windowtest::str(argument));
    kestra::window::applyCommandLine(*window, line);
    ASSERT_TRUE(window->unattendedRun) << "the command line is accepted";
  }

  // Runs the command line as the program does and pumps events until the window has closed or
  // the job has ended.
  void run(const std::vector<std::string>& arguments) {
    ASSERT_NO_FATAL_FAILURE(begin(arguments));
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([this] { return closed() || !window->followingJob(); }, jobTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([] { return !Varnu::CTRLJET::localJobExists(); }, jobTimeoutMs));
  }

  bool closed() const { return closeCount.closes > 0; }
  std::string file(const std::string& relative) const { return tree.path(relative).string(); }
  // The text with its {tree} standing for the install tree.
  std::string inTree(std::string text) const {
    if (const size_t at = text.find("{tree}"); at != std::string::npos) text.replace(at, 6, tree.path("").string());
    return text;
  }
  std::string resultFile() const { return testsupport::TempFolder::read(tree.path("bin/progRep.txt")); }
  bool resultFileExists() const { return std::filesystem::exists(tree.path("bin/progRep.txt")); }

  CloseCount closeCount;
};

// "-v": nothing is shown or written at the end; the window stays open with the job's last texts
// and takes input again.
TEST_F(UnattendedRuns, AViewedRunStaysOpenWithItsFinalTexts) {
  startController("orvo210.ini");
  run({"ORVO-210", "COM61", file("Products/Orvo210/V1.1.0/orvo210_app.bin"), "-d", "-v"});
  EXPECT_FALSE(closed());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->get<QLabel>("lblPhaseMessage")->text(), QStringLiteral("Finished: Download OK!"));
  EXPECT_EQ(window->get<QLabel>("lblConnectedController")->text(), QStringLiteral("ORVO-210 (HwF: ORVO)"));
  EXPECT_EQ(window->get<QProgressBar>("progressBar")->value(), 1000);
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_FALSE(resultFileExists());
  EXPECT_TRUE(inputsRestored());
  EXPECT_EQ(Varnu::CTRLJET::dwlStatus().snapshot().dwlJobState, 0);
}

class Signalled : public UnattendedRuns, public ::testing::WithParamInterface<std::string> {};

// SIGTERM to a run while its job waits on a controller that answers nothing: the job ends as Abort
// ends it, and the run with it, without a box: a "-v" window, which would have stayed open with
// the result, closes too, and a "-prod" run files the abort's text.
TEST_P(Signalled, TheJobEndsAsAbortEndsItAndTheRunWithIt) {
  startController("orvo210.ini", {"drop-reply,times=always"});
  begin({"ORVO-210", "COM61", file("Products/Orvo210/V1.1.0/orvo210_app.bin"), "-d", GetParam()});
  ASSERT_TRUE(QTest::qWaitFor([this] { return window->followingJob(); }, jobTimeoutMs));
  window->endOnSignal(SIGTERM);
  ASSERT_TRUE(QTest::qWaitFor([this] { return closed(); }, jobTimeoutMs));
  EXPECT_EQ(window->endingSignal(), SIGTERM);
  EXPECT_EQ(window->get<QLabel>("lblPhaseMessage")->text(), QStringLiteral("Finished: Download aborted!"));
  EXPECT_TRUE(dialogs.shown().empty()) << "no box waits for anybody";
  if (GetParam() == "-prod") EXPECT_EQ(resultFile(), "ERROR\r\nAborted! \r\n");
  else EXPECT_FALSE(resultFileExists());
  ASSERT_TRUE(QTest::qWaitFor([] { return !Varnu::CTRLJET::localJobExists(); }, jobTimeoutMs));
}

INSTANTIATE_TEST_SUITE_P(Runs, Signalled, ::testing::Values("-v", "-prod"),
                         [](const auto& info) { return info.param == "-v" ? std::string("Viewed") : std::string("Filed"); });

// What a mode-0 job publishes once its erase went to the kernel: the flash may hold part of the
// program from then on.
const char16_t kCutWarning[] = u"The controller may hold an incomplete program: download it again!";

bool jobSaysTheFlashMayBeCut() { return Varnu::CTRLJET::dwlStatus().snapshot().dwlHeldIncomplete == Str(kCutWarning); }

// A "-prod" run files its result at the signal, before its job has seen the abort: the abort's
// text with the warning the job holds then, its erase answered 2 s late. The job's own end (the
// abort seen before the first write) rewrites the result and keeps the warning.
TEST_F(UnattendedRuns, ASignalFilesTheResultAtOnceAndTheJobsEndRewritesIt) {
  startController("orvo210.ini", {"late-reply=2000,on=kernel,skip=1"});
  begin({"ORVO-210", "COM61", file("Products/Orvo210/V1.1.0/orvo210_app.bin"), "-d", "-prod"});
  ASSERT_TRUE(QTest::qWaitFor(jobSaysTheFlashMayBeCut, jobTimeoutMs));
  window->endOnSignal(SIGTERM);
  const Str filed = Str(u"ERROR\r\nAborted! \n") + Str(kCutWarning) + "\r\n";
  EXPECT_EQ(windowtest::str(resultFile()), filed);
  ASSERT_TRUE(QTest::qWaitFor([this] { return closed(); }, jobTimeoutMs));
  EXPECT_EQ(windowtest::str(resultFile()), filed);
  ASSERT_TRUE(QTest::qWaitFor([] { return !Varnu::CTRLJET::localJobExists(); }, jobTimeoutMs));
}

// A job that waits for its erase's answer without looking at the abort: the erase may take an
// hour here, and the controller holds its answer until the test lets it go, which it does as soon
// as the exit handles an event: an exit that waited for the job would see it end.
class SignalsToAHeldJob : public UnattendedRuns {
 protected:
  void SetUp() override {
    const std::filesystem::path config = tree.path("Config/hwconfig.xml");
    const std::string eightSeconds = "<EraseChipTimeout>8000<", anHour = "<EraseChipTimeout>3600000<";
    std::string hwconfig = testsupport::TempFolder::read(config);
    for (size_t at; (at = hwconfig.find(eightSeconds)) != std::string::npos;) hwconfig.replace(at, eightSeconds.size(), anHour);
    testsupport::TempFolder::write(config, hwconfig);
    startController("orvo210.ini", {"hold-reply,on=kernel,skip=1"});
    begin({"ORVO-210", "COM61", file("Products/Orvo210/V1.1.0/orvo210_app.bin"), "-d", "-prod"});
    const auto held = [this] {
      return (*sim)->inspect([](ctrlsim::Controller& c) { return c.transcript().contains("fault: reply held until let go"); });
    };
    ASSERT_TRUE(QTest::qWaitFor(held, jobTimeoutMs));
    QTimer::singleShot(0, [this] { (*sim)->letHeldRepliesGo(); });
  }
  void TearDown() override {
    ASSERT_TRUE(QTest::qWaitFor([] { return !Varnu::CTRLJET::localJobExists(); }, jobTimeoutMs));
    UnattendedRuns::TearDown();
  }
};

// A second signal ends the run at once: the exit does not wait for a job that has not ended, and
// what the run files then keeps the warning.
TEST_F(SignalsToAHeldJob, ASecondOneWaitsForNoJobAndKeepsTheWarning) {
  EXPECT_TRUE(jobSaysTheFlashMayBeCut());
  window->endOnSignal(SIGTERM);
  window->endOnSignal(SIGTERM);
  EXPECT_FALSE(window->joinJobs()) << "the exit waited for the job";
  EXPECT_EQ(window->signalledRunResult().message, Str(u"Aborted! \n") + Str(kCutWarning));
}

// A signal that waited while the run started may have come as long ago as the run's time after a
// signal: the exit waits for no job either.
TEST_F(SignalsToAHeldJob, OneThatWaitedTheRunsTimeWaitsForNoJob) {
  window->endOnSignal(SIGTERM, kSignalledRunMs);
  EXPECT_FALSE(window->joinJobs()) << "the exit waited for the job";
}

struct AnswerCase {
  const char* name;
  const char* profile;
  std::vector<std::string> faults;
  const char* product;
  const char* program;
  const char* action;
  const char* displaySwitch;  // "-vm" or "-prod"
  const char* word;
  const char* messageStart;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ControllerAnswers : public UnattendedRuns, public ::testing::WithParamInterface<AnswerCase> {};

// The controller's answer becomes the word and message of the dialog ("-vm") or of the result
// file ("-prod"), and the window closes after either.
TEST_P(ControllerAnswers, ReachTheDialogOrTheFileAndTheWindowCloses) {
  const AnswerCase& c = GetParam();
  startController(c.profile, c.faults);
  DialogReader reader;
  run({c.product, "COM61", file(c.program), c.action, c.displaySwitch});
  EXPECT_TRUE(closed());
  EXPECT_TRUE(dialogs.shown().empty());
  if (std::string(c.displaySwitch) == "-vm") {
    ASSERT_TRUE(reader.seen);
    EXPECT_EQ(reader.seen->caption, QStringLiteral("Programming Result"));
    EXPECT_EQ(reader.seen->word, QString::fromUtf8(c.word));
    EXPECT_EQ(reader.seen->wordColour, std::string(c.word) == "OK" ? teal : red);
    EXPECT_TRUE(reader.seen->message.startsWith(QString::fromUtf8(c.messageStart))) << reader.seen->message.toStdString();
    EXPECT_FALSE(resultFileExists());
  } else {
    EXPECT_FALSE(reader.seen);
    const std::string result = resultFile();
    EXPECT_EQ(result.rfind(std::string(c.word) + "\r\n" + c.messageStart, 0), 0u) << result;
    EXPECT_EQ(result.substr(result.size() - 2), "\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ControllerAnswers,
    ::testing::Values(
        AnswerCase{"DownloadedInTheDialog", "orvo210.ini", {}, "ORVO-210", "Products/Orvo210/V1.1.0/orvo210_app.bin", "-d", "-vm", "OK", "Download OK!"},
        AnswerCase{"FailedInTheDialog", "orvo210.ini", {"kernel-status=1,times=always"}, "ORVO-210",
                   "Products/Orvo210/V1.1.0/orvo210_app.bin", "-d", "-vm", "ERROR", "Cannot erase chip!"},
        // The controller's report after the update says it kept its old program.
        AnswerCase{"NoUpdateReport", "tessa3.ini", {"no-update"}, "TESSA-3", "Products/Tessa3/tessa3_app.tvxb", "-d", "-prod", "NO UPDATE",
                   "Kelm controller report\r\n"},
        // "Flash OK" is a failed transfer for the host, however often it comes, and does not say
        // what the controller kept.
        AnswerCase{"StatusLetterO", "tessa3.ini", {"status=O,times=always"}, "TESSA-3", "Products/Tessa3/tessa3_app.tvxb", "-d", "-prod",
                   "ERROR", "Flash OK\nThe controller may hold incomplete ORMA pages: download them again!\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the window behind the result dialog shows while the dialog is open.
struct WindowBehind {
  QString phase;
  QString controller;
  QString elapsedTime;
  QString timeToEnd;
  bool abortEnabled = true;
};

struct EndCase {
  const char* name;
  std::vector<std::string> faults;
  const char* program;  // "long.bin": more than the ORVO-210's flash holds
  const char* action;
  const char* phase;
  const char* controller;
  bool refused = false;  // ran for no time
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class JobEnds : public UnattendedRuns, public ::testing::WithParamInterface<EndCase> {};

// The seconds of an elapsed time as the job's result text gives it ("0 min and 2 sec!"), or as
// the window's line does ("00:00:02"); 0 where there is none.
int elapsedSeconds(const QString& text) {
  static const QRegularExpression elapsed(QStringLiteral("(\\d+):(\\d+):(\\d+)$|(\\d+) min \\S+ (\\d+) sec!$"));
  const QRegularExpressionMatch match = elapsed.match(text);
  if (!match.hasMatch()) return 0;
  if (match.captured(1).isEmpty()) return match.captured(4).toInt() * 60 + match.captured(5).toInt();
  return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
}

// "-vm": the dialog opens over a window that shows the job's end, not a job still running: its
// last phase, the controller it found (none when it checked none), the elapsed time the dialog
// gives (none for a refusal, which ran for no time), no time left, and Abort off; a start refused
// before any job ends the same way. Without a language database the window's own texts are their keys.
TEST_P(JobEnds, ShowInTheWindowBehindTheResultDialog) {
  const EndCase& c = GetParam();
  startController("orvo210.ini", c.faults);
  testsupport::TempFolder::write(tree.path("long.bin"), std::string(12000, 'x'));
  std::optional<WindowBehind> behind;
  DialogReader reader([&] {
    behind = WindowBehind{window->get<QLabel>("lblPhaseMessage")->text(),
                          window->get<QLabel>("lblConnectedController")->text(),
                          window->get<QLabel>("lblElapsedTime")->text(), window->get<QLabel>("lblTimeToEnd")->text(),
                          window->get<QPushButton>("bitBtnAbort")->isEnabled()};
  });
  run({"ORVO-210", "COM61", file(c.program), c.action, "-vm"});
  ASSERT_TRUE(behind && reader.seen);
  EXPECT_EQ(behind->phase, QString::fromStdString(inTree(c.phase)));
  EXPECT_EQ(behind->controller, QString::fromUtf8(c.controller));
  if (c.refused || reader.seen->message.endsWith(QStringLiteral(" sec!"))) {
    EXPECT_EQ(elapsedSeconds(behind->elapsedTime), elapsedSeconds(reader.seen->message))
        << behind->elapsedTime.toStdString() << " / " << reader.seen->message.toStdString();
  }
  EXPECT_EQ(behind->timeToEnd, QStringLiteral("STR_MSG_TIME_TO_END: 00:00:00"));
  EXPECT_FALSE(behind->abortEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, JobEnds,
    ::testing::Values(EndCase{"Downloaded", {}, "Products/Orvo210/V1.1.0/orvo210_app.bin", "-d", "Finished: Download OK!",
                              "ORVO-210 (HwF: ORVO)"},
                      EndCase{"Failed", {"kernel-status=1,times=always"}, "Products/Orvo210/V1.1.0/orvo210_app.bin", "-d",
                              "Finished: Cannot erase chip!", "ORVO-210 (HwF: ORVO)"},
                      EndCase{"RefusedByTheJob", {}, "long.bin", "-d",
                              "Finished: Maximum file size exceeded! \"{tree}long.bin\": The program has 12000 bytes, "
                              "the product's flash holds 10240.",
                              "---", true},
                      EndCase{"RefusedByTheStart", {}, "Products/Orvo210/V1.1.0/orvo210_app.bin", "-de",
                              "Finished: This controller has no area for display pages!", "---", true}),
    [](const auto& info) { return std::string(info.param.name); });

// "-de" with the pages the controller already holds: their CRC is asked, none are sent, and the
// run files a success with the job's elapsed time as its message.
TEST_F(UnattendedRuns, PagesAlreadyInTheControllerAreASuccess) {
  startController("tessa5e.ini");
  run({"TESSA-5E", "COM61", file("Products/Tessa5E/V2.3.0/tessa5e_app.tvxb"), "-de", "-prod"});
  EXPECT_TRUE(closed());
  EXPECT_EQ(resultFile().rfind("OK\r\n\nElapsed Time: ", 0), 0u) << resultFile();
  EXPECT_TRUE(logged("Check CRC Orma..."));
  EXPECT_FALSE(logged("Try Download Orma..."));
}

// Without the pages file beside the program the start only warns; nobody can read the warning,
// so it goes to the program log, and the program is still downloaded.
TEST_F(UnattendedRuns, AMissingPagesFileIsLoggedAndTheProgramStillGoes) {
  startController("tessa3.ini");
  std::filesystem::create_directory(tree.path("alone"));
  std::filesystem::copy_file(tree.path("Products/Tessa3/tessa3_app.tvxb"), tree.path("alone/app.tvxb"));
  run({"TESSA-3", "COM61", file("alone/app.tvxb"), "-d", "-prod"});
  EXPECT_TRUE(closed());
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_TRUE(logged("STR_MSG_CANT_READ_ORMA!"));
  EXPECT_EQ(resultFile().rfind("OK\r\nDownload OK!", 0), 0u) << resultFile();
  EXPECT_EQ((*sim)->inspect([](ctrlsim::Controller& c) { return c.storage().program; }),
            windowtest::fileBytes(tree.path("alone/app.tvxb")));
}

struct RefusalCase {
  const char* name;
  const char* product;
  const char* path;
  const char* action;
  std::function<void(const windowtest::InstallTree&)> prepare;
  const char* text;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusals : public UnattendedRuns, public ::testing::WithParamInterface<RefusalCase> {};

// Each way the start refuses, whether a check's error box or an exception's "Info" box, ends a
// "-prod" run as a failed job: "ERROR" and the text in the file, the text in the program log, no
// box, no job, and the window closes. Without a language database the window's own texts are
// their keys; {tree} stands for the install tree.
TEST_P(Refusals, EndTheRunWithErrorAndTheirText) {
  const RefusalCase& c = GetParam();
  startController("orvo210.ini");
  c.prepare(tree);
  run({c.product, "COM61", file(c.path), c.action, "-prod"});
  EXPECT_TRUE(closed());
  EXPECT_TRUE(dialogs.shown().empty());
  const std::string text = inTree(c.text);
  EXPECT_EQ(resultFile(), "ERROR\r\n" + text + "\r\n");
  EXPECT_TRUE(logged(text.substr(0, text.find('\n'))));
  EXPECT_FALSE((*sim)->inspect([](ctrlsim::Controller& c) { return c.transcript().contains("port opened by the host"); }));
}

void nothing(const windowtest::InstallTree&) {}

INSTANTIATE_TEST_SUITE_P(
    Starts, Refusals,
    ::testing::Values(
        RefusalCase{"ExtensionOfAnotherMode", "LUMEN-8", "Products/Orvo210/V1.1.0/orvo210_app.bin", "-d", nothing,
                    "STR_MSG_FILE_EXTENSION_NOT_COMPATIBLE!\nSTR_MSG_USE_ONLY_SHR_FILE."},
        RefusalCase{"PagesTooLarge", "TESSA-3", "big/app.tvxb", "-d",
                    [](const windowtest::InstallTree& tree) {
                      std::filesystem::create_directory(tree.path("big"));
                      testsupport::TempFolder::write(tree.path("big/app.tvxb"), "program");
                      testsupport::TempFolder::write(tree.path("big/app.tvxe"), std::string(32769, 'p'));
                    },
                    "STR_MSG_ORMA_FILE_TOO_LARGE \"{tree}big/app.tvxe\": 32769 bytes, more than the 32768 bytes allowed!"},
        RefusalCase{"KernelUnreadable", "ORVO-210", "Products/Orvo210/V1.1.0/orvo210_app.bin", "-d",
                    [](const windowtest::InstallTree& tree) { std::filesystem::remove_all(tree.path("Kernels")); },
                    "STR_MSG_CANNOT_READ_KERNEL \"{tree}Kernels/vx16_kernel.bin\": no such file!"},
        RefusalCase{"KernelEmpty", "ORVO-210", "Products/Orvo210/V1.1.0/orvo210_app.bin", "-d",
                    [](const windowtest::InstallTree& tree) {
                      testsupport::TempFolder::write(tree.path("Kernels/vx16_kernel.bin"), "");
                    },
                    "STR_MSG_CANNOT_READ_KERNEL \"{tree}Kernels/vx16_kernel.bin\": the file is empty!"},
        RefusalCase{"WebFileNameTooLong", "TESSA-5E", "web", "-dw",
                    [](const windowtest::InstallTree& tree) {
                      std::filesystem::create_directory(tree.path("web"));
                      testsupport::TempFolder::write(tree.path("web/index_of_the_web_site.htm"), "<html/>");
                    },
                    "Cannot send web-site file \"{tree}web/index_of_the_web_site.htm\": the name is longer than the 24 "
                    "characters the controller's web area holds!"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SwitchCase {
  const char* name;
  std::vector<std::string> displaySwitch;
  bool closes;
  bool dialog;  // the result dialog with "ERROR"
  bool box;     // the start's own "Info" box
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class RefusalBySwitch : public UnattendedRuns, public ::testing::WithParamInterface<SwitchCase> {};

// Only "-v" has somebody at the window: it keeps the start's box and stays open and idle. Every
// other run reports the refusal its own way and closes.
TEST_P(RefusalBySwitch, IsReportedAsTheSwitchSays) {
  const SwitchCase& c = GetParam();
  startController("orvo210.ini");
  std::filesystem::remove_all(tree.path("Kernels"));
  DialogReader reader;
  std::vector<std::string> arguments{"ORVO-210", "COM61", file("Products/Orvo210/V1.1.0/orvo210_app.bin"), "-d"};
  arguments.insert(arguments.end(), c.displaySwitch.begin(), c.displaySwitch.end());
  run(arguments);
  const std::string refusal = "STR_MSG_CANNOT_READ_KERNEL \"" + tree.path("Kernels/vx16_kernel.bin").string() + "\": no such file!";
  EXPECT_EQ(closed(), c.closes);
  EXPECT_FALSE(resultFileExists());
  EXPECT_EQ(reader.seen.has_value(), c.dialog);
  if (reader.seen) {
    EXPECT_EQ(reader.seen->word, QStringLiteral("ERROR"));
    EXPECT_EQ(reader.seen->wordColour, red);
    EXPECT_EQ(reader.seen->message, QString::fromStdString(refusal));
  }
  using Shown = testsupport::RecordingDialogs::Shown;
  const std::vector<Shown> box{{Box::InfoBox, Str(platform::utf8ToUtf16(refusal))}};
  EXPECT_EQ(dialogs.shown(), c.box ? box : std::vector<Shown>{});
  EXPECT_EQ(logged(refusal), !c.box);
  EXPECT_TRUE(c.closes || inputsRestored());
}

INSTANTIATE_TEST_SUITE_P(Switches, RefusalBySwitch,
                         ::testing::Values(SwitchCase{"Hidden", {}, true, false, false},
                                           SwitchCase{"ResultDialog", {"-vm"}, true, true, false},
                                           SwitchCase{"Viewed", {"-v"}, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
