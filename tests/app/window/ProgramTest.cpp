// The kestra program itself, started as a process in a temporary install tree without a
// display: it goes offscreen with the headless boxes, so nothing waits for a click, and every
// run ends by itself and says why: a refused command line, a folder it may not write.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <sstream>

#include "WindowTestSupport.h"
#include "tools/ctrlsim/sim/ComBinding.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Program : public ::testing::Test {
 protected:
  Program() {
    for (const char* program : {"bin/kestra", "bin/kestra-window"})
      std::filesystem::copy_file(windowtest::stage + "/" + program, tree.path(program));
    std::filesystem::copy(windowtest::stage + "/Language", tree.path("Language"), std::filesystem::copy_options::recursive);
  }

  // Runs the program with a clean environment: no display, its own registry file, and unless
  // an unattended run is to end by itself, the probe that ends the run once the window is shown.
  // A run that does not end within minutes hangs: the bound only ends it.
  ProgramRun start(const std::string& arguments, bool probe = true) {
    const std::string command = "cd " + tree.path("").string() + " && " + asUser + "env -i PATH=/usr/bin:/bin HOME=" +
                                tree.path("").string() + " KESTRA_REGISTRY=" + tree.path("registry").string() + environment +
                                (probe ? " KESTRA_SHOW_PROBE=1" : "") + " timeout 300 " + startedBy + "./bin/kestra " + arguments +
                                " >out 2>err";
    ProgramRun run;
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(tree.path("out"));
    run.err = slurp(tree.path("err"));
    return run;
  }

  // The technician's account of a root-owned machine. CI runs as root, whom no permission stops,
  // so there the program runs as nobody in a tree given to nobody; an unprivileged test run
  // keeps its own account.
  void runAsTechnician() {
    if (::geteuid() != 0) return;
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    asUser = "setpriv --reuid " + std::to_string(nobody->pw_uid) + " --regid " + std::to_string(nobody->pw_gid) +
             " --clear-groups ";
    ASSERT_EQ(::chown(tree.path("").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path("")))
      ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << entry.path();
  }

  windowtest::InstallTree tree;
  // A command prefix that runs the program under another account, variables it gets, and a
  // command that starts it.
  std::string asUser;
  std::string environment;
  std::string startedBy;
};

TEST_F(Program, WithoutADisplayItStartsOffscreenAndDeletesAnOldResultFile) {
  testsupport::TempFolder::write(tree.path("bin/progRep.txt"), "OK\r\n");
  const ProgramRun run = start("");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "shown\n");
  EXPECT_FALSE(std::filesystem::exists(tree.path("bin/progRep.txt")));
}

TEST_F(Program, ACorruptLanguageDatabaseEndsInTheErrorBoxAndExitCodeZero) {
  testsupport::TempFolder::write(tree.path("Language/Language.db"), std::string(4096, 'x'));
  const ProgramRun run = start("");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "") << "no window";
  EXPECT_NE(run.err.find("Error: "), std::string::npos) << run.err;
}

TEST_F(Program, AHeadlessStartPrintsNothing) {
  const ProgramRun run = start("");
  EXPECT_EQ(run.out, "shown\n");
  EXPECT_EQ(run.err, "") << "neither the runtime folder nor the window's size hints are worth a line";
}

TEST_F(Program, QtsRealWarningsStillReachStderr) {
  const std::filesystem::path runtime = tree.path("runtime");
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms(0755));
  environment = " XDG_RUNTIME_DIR=" + runtime.string();
  const ProgramRun run = start("");
  EXPECT_EQ(run.out, "shown\n");
  EXPECT_NE(run.err.find("wrong permissions on runtime directory"), std::string::npos) << run.err;
}

TEST_F(Program, ASingleArgumentWithARefusedExtensionShowsTheErrorBoxThenTheWindow) {
  testsupport::TempFolder::write(tree.path("App.BIN"), "x");
  const ProgramRun run = start("\"" + tree.path("App.BIN").string() + "\"");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "shown\n");
  EXPECT_NE(run.err.find("Error: Unknown format file!"), std::string::npos) << run.err;
}

// The window program ends before its job, or the launcher cannot execute it at all: the run leaves
// no earlier result under the names the program deletes at its start, and when the launcher cannot
// execute it (missing, not executable), a "-prod" run's file says "ERROR" and why. A script never
// reads the run before's "OK" as this run's. The exit code is the shell's for a command that could
// not be run, the loader's, or the program's own.
TEST_F(Program, AWindowProgramThatNeverStartsItsJobLeavesNoEarlierResult) {
  enum class Window { missing, notExecutable, exitsAtOnce, cannotBeLoaded };
  enum class Left { gone, error, kept };
  struct Case {
    Window window;
    std::string arguments;
    Left progRep;
    Left progRepLine1;
  };
  const Case cases[] = {
      {Window::missing, "-d -prod -sLine1", Left::gone, Left::error},
      {Window::notExecutable, "-d -prod -sLine1", Left::gone, Left::error},
      {Window::missing, "-d -prod", Left::error, Left::kept},
      {Window::notExecutable, "-d -prod", Left::error, Left::kept},
      {Window::notExecutable, "-d", Left::gone, Left::kept},
      {Window::notExecutable, "-d -sLine1", Left::gone, Left::kept},
      {Window::exitsAtOnce, "-d -prod -sLine1", Left::gone, Left::gone},
      {Window::exitsAtOnce, "-d -prod", Left::gone, Left::kept},
      {Window::exitsAtOnce, "-d", Left::gone, Left::kept},
      {Window::cannotBeLoaded, "-d -prod -sLine1", Left::gone, Left::gone},
      {Window::cannotBeLoaded, "-d -prod", Left::gone, Left::kept},
  };
  const std::filesystem::path window = tree.path("bin/kestra-window");
  const std::string done = "OK\r\nDownload OK!\r\n";
  const auto place = [&](Window how) {
    const std::string stand = how == Window::cannotBeLoaded ? KESTRA_BINARY_DIR "/tests/needs_absent_library"
                                                            : windowtest::stage + "/bin/kestra-window";
    std::filesystem::copy_file(stand, window, std::filesystem::copy_options::overwrite_existing);
    if (how == Window::missing) std::filesystem::remove(window);
    if (how == Window::notExecutable) std::filesystem::permissions(window, std::filesystem::perms(0644));
    if (how == Window::exitsAtOnce) testsupport::TempFolder::write(window, "#!/bin/sh\nexit 1\n");
  };
  struct Ending {
    const char* name;
    int exitCode;
  };
  const std::map<Window, Ending> endings{{Window::missing, {"missing", 127}},
                                         {Window::notExecutable, {"not executable", 126}},
                                         {Window::exitsAtOnce, {"exits at once", 1}},
                                         {Window::cannotBeLoaded, {"cannot be loaded", 127}}};
  const std::string windowPath = std::filesystem::canonical(window).string();
  for (const Case& c : cases) {
    place(c.window);
    const bool notRun = c.window == Window::missing || c.window == Window::notExecutable;
    const std::string error = "ERROR\r\nCannot start " + windowPath + ": " +
                              (c.window == Window::missing ? "No such file or directory" : "Permission denied") + "\r\n";
    for (const char* name : {"bin/progRep.txt", "bin/progRepLine1.txt"}) testsupport::TempFolder::write(tree.path(name), done);
    const auto leftIn = [&](const char* name) {
      return std::filesystem::exists(tree.path(name)) ? slurp(tree.path(name)) : std::string("(gone)");
    };
    const auto expected = [&](Left left) { return left == Left::gone ? "(gone)" : left == Left::error ? error : done; };

    const ProgramRun run = start("ORVO-210 COM61 App.bin " + c.arguments, false);

    const std::string named = std::string(endings.at(c.window).name) + ", " + c.arguments;
    EXPECT_EQ(run.exitCode, endings.at(c.window).exitCode) << named << run.err;
    EXPECT_EQ(run.err.find("kestra: cannot run ") != std::string::npos, notRun) << named << run.err;
    EXPECT_EQ(leftIn("bin/progRep.txt"), expected(c.progRep)) << named;
    EXPECT_EQ(leftIn("bin/progRepLine1.txt"), expected(c.progRepLine1)) << named;
  }
}

// A parent's ignored SIGCHLD stays ignored across exec, and the kernel would then reap the tools
// the program runs before its wait reads how they ended: the launcher starts the program with it
// at its default. The probe in the window program's place runs a failing tool and a good one.
TEST_F(Program, TheProgramSeesHowItsToolsEndUnderAParentThatIgnoresSigchld) {
  std::filesystem::copy_file(KESTRA_BINARY_DIR "/tests/tool_run_probe", tree.path("bin/kestra-window"),
                             std::filesystem::copy_options::overwrite_existing);
  startedBy = "env --ignore-signal=CHLD ";
  const ProgramRun run = start("", false);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "/bin/false ended with exit status 1\n/bin/true succeeded\n");
}

// Without a display, a command line that names a job but is refused, or that would show a window
// nobody can close, ends at once: the reason and the usage on stderr, the reason in the program
// log, "ERROR" and the reason in the result file when "-prod" asked for one. LUMEN-8 takes any
// port text, so its rows reach the file.
struct RefusedLine {
  const char* name;
  std::string arguments;  // "{app}" is the shipped program file of the ORVO-210
  int exitCode;
  std::string reason;      // on stderr and in the program log; empty: none
  std::string resultFile;  // in bin/; empty: none written
  const char* language = "Eng";  // the interface language, which the reason is in
};

void PrintTo(const RefusedLine& line, std::ostream* out) { *out << line.name; }

// What a line that would show a window says after its switch.
const std::string kNoDisplayInstead =
    ", and there is no display to show it on: use -prod for a result file, or no display switch to run without a window";

class RefusedLines : public Program, public ::testing::WithParamInterface<RefusedLine> {};

TEST_P(RefusedLines, EndByThemselvesAndSayWhy) {
  const RefusedLine& line = GetParam();
  testsupport::TempFolder::write(tree.path("App.BIN"), "x");
  const auto expand = [this](std::string text) {
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"{app}", tree.path("Products/Orvo210/V1.1.0/orvo210_app.bin").string()},
                                      {"{tree}", tree.path("").string()}})
      if (const size_t at = text.find(name); at != std::string::npos) text.replace(at, name.size(), value);
    return text;
  };
  const std::string reason = expand(line.reason);
  testsupport::TempFolder::write(tree.path("registry"),
                                 testsupport::ScopedRegistry::language(std::string("\"") + line.language + "\""));

  // Without the probe only the refusal ends the run; the bound catches a window that waits.
  const ProgramRun run = start(expand(line.arguments), false);

  EXPECT_EQ(run.exitCode, line.exitCode) << run.err;
  const std::string usage = "Usage: kestra ";
  if (reason.empty()) {
    EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.err.rfind("kestra: " + reason + "\n" + usage, 0), 0u) << run.err;
    // The program log keeps to ISO-8859-1, which has no room for every language's reason.
    if (std::string(line.language) == "Eng") {
      EXPECT_NE(slurp(tree.path("bin/kestra.log")).find("Command line refused: " + reason), std::string::npos);
    }
  }
  for (const char* name : {"progRep.txt", "progRepLine1.txt"}) {
    const bool expected = line.resultFile == name;
    ASSERT_EQ(std::filesystem::exists(tree.path(std::string("bin/") + name)), expected) << name;
    if (expected) {
      EXPECT_EQ(slurp(tree.path(std::string("bin/") + name)), "ERROR\r\n" + reason + "\r\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Headless, RefusedLines,
    ::testing::Values(
        RefusedLine{"Help", "--help", 0, "", ""}, RefusedLine{"ShortHelp", "-h", 0, "", ""},
        RefusedLine{"MistypedProduct", "ORV0-210 COM1 {app} -d -prod -sLine1", 2,
                    "Product \"ORV0-210\" is not in the catalogue", "progRepLine1.txt"},
        RefusedLine{"PortNotInTheList", "ORVO-210 COM98 {app} -d -prod", 2,
                    "Port \"COM98\" is not in the COM-port list", "progRep.txt"},
        RefusedLine{"MissingProgramFile", "LUMEN-8 COM1 {tree}gone.bin -d -prod", 2,
                    "Program file \"{tree}gone.bin\" does not exist", "progRep.txt"},
        RefusedLine{"PortNotInTheListInItalian", "ORVO-210 COM98 {app} -d -prod", 2,
                    "La porta \"COM98\" non è nell'elenco delle porte COM", "progRep.txt", "Ita"},
        RefusedLine{"MistypedProductInRussian", "ORV0-210 COM1 {app} -d -prod", 2,
                    "Продукта \"ORV0-210\" нет в каталоге", "progRep.txt", "Rus"},
        RefusedLine{"MistypedDisplaySwitch", "ORVO-210 COM1 {app} -d -prd", 2,
                    "Display switch \"-prd\" is not -v, -vm or -prod", ""},
        RefusedLine{"UpperCaseDisplaySwitchBeforeProd", "ORVO-210 COM1 {app} -d -PROD -prod -sLine1", 2,
                    "Display switch \"-PROD\" is not -v, -vm or -prod", "progRepLine1.txt"},
        RefusedLine{"DeviceThatIsNoSerialPort", "ORVO-210 /dev/null {app} -d -prod", 2,
                    "Port \"/dev/null\" is no serial device", "progRep.txt"},
        RefusedLine{"EmptyProgramFile", "LUMEN-8 COM1 '' -d", 2, "No program file given", ""},
        RefusedLine{"UpperCaseExtension", "LUMEN-8 COM1 {tree}App.BIN -d -prod", 2,
                    "Program file \"{tree}App.BIN\" must end in .bin, .tvxb or .shr, in small letters", "progRep.txt"},
        RefusedLine{"MissingWebSiteFolder", "LUMEN-8 COM1 {tree}site -dw", 2,
                    "Web-site folder \"{tree}site\" does not exist", ""},
        RefusedLine{"TooFewArguments", "ORVO-210 COM1", 2,
                    "A job needs the product, the COM port, the program file and the action", ""},
        RefusedLine{"ThreeArguments", "ORVO-210 COM1 {app}", 2,
                    "A job needs the product, the COM port, the program file and the action", ""},
        RefusedLine{"NoArguments", "", 2, "No display to show the window on, and no job to run", ""},
        RefusedLine{"Version", "--version", 2, "No display to show the window on, and no job to run", ""},
        RefusedLine{"ProductAlone", "ORVO-210", 2, "No display to show the window on, and no job to run", ""},
        RefusedLine{"ProdAlone", "-prod", 2, "No display to show the window on, and no job to run", "progRep.txt"},
        RefusedLine{"ShownWindow", "LUMEN-8 COM1 {app} -d -v", 2,
                    "\"-v\" shows the window with the result" + kNoDisplayInstead, ""},
        RefusedLine{"ResultDialog", "LUMEN-8 COM1 {app} -d -vm", 2,
                    "\"-vm\" shows the result in a dialog" + kNoDisplayInstead, ""},
        RefusedLine{"ProdAfterTheResultDialog", "LUMEN-8 COM1 {app} -d -vm -prod -sLine1", 2,
                    "Argument \"-prod\" is one too many: nothing follows -v or -vm, and only -s<suffix> follows -prod",
                    "progRepLine1.txt"}),
    [](const ::testing::TestParamInfo<RefusedLine>& info) { return std::string(info.param.name); });

// A production script's road: the simulated controller on a COM name of the program's registry
// file, the run ends by itself and its result file tells the outcome. The program is another
// process, so its DTR and RTS reach the controller only through the side channel named beside
// the binding; without it the controller never leaves run mode for its boot ROM.
class UnattendedProgram : public Program {
 protected:
  UnattendedProgram() {
    ctrlsim::SimulatorOptions options;
    options.pty = true;
    options.linePeerSocket = sideChannel;
    sim = std::make_unique<ctrlsim::RunningSimulator>(
        ctrlsim::loadProfile(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/orvo210.ini"), ctrlsim::Faults{}, options);
    binding.bind((*sim)->ptyPath());
  }
  std::string program() const { return tree.path("Products/Orvo210/V1.1.0/orvo210_app.bin").string(); }

  const std::string sideChannel = tree.path("side.sock").string();
  ctrlsim::ComBinding binding{tree.path("registry").string(), "COM61", sideChannel};
  std::unique_ptr<ctrlsim::RunningSimulator> sim;
};

TEST_F(UnattendedProgram, AProdRunWithASuffixWritesItsResultFileAndEnds) {
  const ProgramRun run = start("ORVO-210 com61 " + program() + " -d -prod -sLine1", false);
  EXPECT_EQ(run.exitCode, 0);
  const std::string result = slurp(tree.path("bin/progRepLine1.txt"));
  EXPECT_EQ(result.rfind("OK\r\nDownload OK! ", 0), 0u) << result << run.err;
  EXPECT_EQ(result.substr(result.size() - 2), "\r\n");
}

TEST_F(UnattendedProgram, AHiddenRunClosesByItselfWithoutAResultFile) {
  const ProgramRun run = start("ORVO-210 COM61 " + program() + " -d", false);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(tree.path("bin/progRep.txt")));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitized = true;
#elif defined(__has_feature)
constexpr bool AddressSanitized = __has_feature(address_sanitizer);
#else
constexpr bool AddressSanitized = false;
#endif

// In a container or a chroot without /proc the run finds its folder as the launcher found itself,
// by the name it was started by, and reads its kernel and program all the same: the download ends
// "OK" in bin/, in place of the earlier run's result, and nothing is written where it was started.
TEST_F(UnattendedProgram, WithoutProcTheRunFindsItsFolderAndEndsOk) {
  if (AddressSanitized)
    GTEST_SKIP() << "the address sanitizer's runtime reads its options and the threads of its leak check in /proc";
  if (std::system("unshare --mount --fork true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "unshare --mount is not permitted here (it needs CAP_SYS_ADMIN), so no run without /proc";
  testsupport::TempFolder::write(tree.path("bin/progRep.txt"), "OK\r\nan earlier run\r\n");
  startedBy = "unshare --mount --fork sh -c 'mount -t tmpfs none /proc && test ! -e /proc/self && exec \"$0\" \"$@\"' ";
  const ProgramRun run = start("ORVO-210 COM61 " + program() + " -d -prod", false);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string result = slurp(tree.path("bin/progRep.txt"));
  EXPECT_EQ(result.rfind("OK\r\nDownload OK! ", 0), 0u) << result << run.err;
  EXPECT_FALSE(std::filesystem::exists(tree.path("progRep.txt")));
}

// SIGTERM while the dynamic loader maps the window's libraries, before any instruction of the
// window program has run (the audit library sends it then): only the launcher's blocking keeps it
// from ending the run with no result file. The run is aborted once the result file's name is
// known, and ends as the signal ends it.
TEST_F(UnattendedProgram, ASignalWhileTheWindowsLibrariesLoadIsFiled) {
  environment = " LD_AUDIT=" KESTRA_BINARY_DIR "/tests/libsignal_while_loading.so";
  const ProgramRun run = start("ORVO-210 COM61 " + program() + " -d -prod", false);
  EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
  const std::string result = slurp(tree.path("bin/progRep.txt"));
  // Aborted before the job started, or at its start.
  EXPECT_TRUE(result == "ERROR\r\nDownload aborted!\r\n" || result == "ERROR\r\nAborted! \r\n") << result;
}

TEST_F(UnattendedProgram, ARefusedProdStartEndsWithErrorAndTheRefusal) {
  testsupport::TempFolder::write(tree.path("App.tvxb"), "");
  std::filesystem::remove_all(tree.path("Kernels"));
  const ProgramRun run = start("ORVO-210 COM61 " + tree.path("App.tvxb").string() + " -d -prod", false);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(slurp(tree.path("bin/progRep.txt")),
            "ERROR\r\nCannot read kernel \"" + tree.path("Kernels/vx16_kernel.bin").string() + "\": no such file!\r\n")
      << run.err;
}

// A root-owned install run by a technician: bin/ may not be written. The run still ends, says on
// stderr which files it could not write and why, and the exit code tells the script that no
// result file holds the outcome.
TEST_F(UnattendedProgram, AnUnwritableBinFolderIsToldOnStderrAndInTheExitCode) {
  for (const std::string& shared : {(*sim)->ptyPath(), sideChannel})
    std::filesystem::permissions(shared, std::filesystem::perms(0666));
  runAsTechnician();
  std::filesystem::permissions(tree.path("bin"), std::filesystem::perms(0555));
  const ProgramRun run = start("ORVO-210 COM61 " + program() + " -d -prod", false);
  std::filesystem::permissions(tree.path("bin"), std::filesystem::perms(0755));

  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("kestra: cannot write the program log " + tree.path("bin/kestra.log").string() +
                         ": Permission denied\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("kestra: Cannot create file " + tree.path("bin/progRep.txt").string() + ". Permission denied\n"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(tree.path("bin/progRep.txt")));
}

// The user made the settings file read-only: the save at close fails, is told, and the file is
// the same file with the same bytes, not a new one renamed over it.
TEST_F(Program, AReadOnlySettingsFileIsKept) {
  runAsTechnician();
  const std::filesystem::path settings = tree.path("Config/Kestra.ini");
  ASSERT_EQ(start("").exitCode, 0);
  ASSERT_TRUE(std::filesystem::exists(settings)) << "the first close saves the settings";
  std::filesystem::permissions(settings, std::filesystem::perms(0444));
  struct stat before {};
  ASSERT_EQ(::stat(settings.c_str(), &before), 0);
  const bVect bytes = windowtest::fileBytes(settings);

  const ProgramRun run = start("");

  EXPECT_EQ(run.exitCode, 0);
  struct stat after {};
  ASSERT_EQ(::stat(settings.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "replaced by another file";
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(windowtest::fileBytes(settings), bytes);
  const std::string told = "Cannot create file " + settings.string() + ". Permission denied";
  EXPECT_NE(run.err.find("kestra: " + told + "\n"), std::string::npos) << run.err;
  EXPECT_NE(slurp(tree.path("bin/kestra.log")).find(told), std::string::npos);
}

}  // namespace
