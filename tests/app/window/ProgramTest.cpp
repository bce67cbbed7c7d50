// The kestra program itself, started as a process in a temporary install tree without a
// display: it goes offscreen with the headless boxes, so nothing waits for a click, and it
// always ends with exit code 0.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "WindowTestSupport.h"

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

  // Runs the program with a clean environment: no display, its own registry file, and the
  // probe that ends the run once the window is shown.
  ProgramRun start(const std::string& arguments) {
    const std::string command = "cd " + tree.path("").string() + " && env -i PATH=/usr/bin:/bin HOME=" +
                                tree.path("").string() + " KESTRA_REGISTRY=" + tree.path("registry").string() +
                                " KESTRA_SHOW_PROBE=1 timeout 60 ./bin/kestra " + arguments + " >out 2>err";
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

}  // namespace
