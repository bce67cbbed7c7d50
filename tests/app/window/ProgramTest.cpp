// The kestra program itself, started as a process in a temporary install tree without a
// display: it goes offscreen with the headless boxes, so nothing waits for a click, and it
// always ends with exit code 0.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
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
    std::filesystem::copy_file(windowtest::stage + "/bin/kestra", tree.path("bin/kestra"));
    std::filesystem::copy(windowtest::stage + "/Language", tree.path("Language"), std::filesystem::copy_options::recursive);
  }

  // Runs the program with a clean environment: no display, its own registry file, and unless
  // an unattended run is to end by itself, the probe that ends the run once the window is shown.
  ProgramRun start(const std::string& arguments, bool probe = true) {
    const std::string command = "cd " + tree.path("").string() + " && env -i PATH=/usr/bin:/bin HOME=" +
                                tree.path("").string() + " KESTRA_REGISTRY=" + tree.path("registry").string() +
                                (probe ? " KESTRA_SHOW_PROBE=1" : "") + " timeout 60 ./bin/kestra " + arguments + " >out 2>err";
    ProgramRun run;
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(tree.path("out"));
    run.err = slurp(tree.path("err"));
    return run;
  }

  windowtest::InstallTree tree;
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

TEST_F(Program, ASingleArgumentWithARefusedExtensionShowsTheErrorBoxThenTheWindow) {
  testsupport::TempFolder::write(tree.path("App.BIN"), "x");
  const ProgramRun run = start("\"" + tree.path("App.BIN").string() + "\"");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "shown\n");
  EXPECT_NE(run.err.find("Error: Unknown format file!"), std::string::npos) << run.err;
}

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

TEST_F(UnattendedProgram, ARefusedProdStartEndsWithErrorAndTheRefusal) {
  testsupport::TempFolder::write(tree.path("App.tvxb"), "");
  std::filesystem::remove_all(tree.path("Kernels"));
  const ProgramRun run = start("ORVO-210 COM61 " + tree.path("App.tvxb").string() + " -d -prod", false);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(slurp(tree.path("bin/progRep.txt")), "ERROR\r\nCannot read kernel!\r\n") << run.err;
}

}  // namespace
