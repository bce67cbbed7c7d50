// The ctrlsim program as a person starts it: on a pty bound to a COM name, until a signal.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostPort.h"
#include "platform/Registry.h"

extern char** environ;

namespace {

using ctrlsim::test::readUntil;

const std::string kProgram = KESTRA_BINARY_DIR "/stage/bin/ctrlsim";
const std::string kProfiles = KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/";

class RunningProgram {
 public:
  explicit RunningProgram(std::vector<std::string> args) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output = out[0];
  }
  ~RunningProgram() {
    if (pid > 0) stop();
    close(output);
  }
  int stop() {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string line(const std::string& tag) {
    if (!readUntil(output, stdoutText, tag)) {
      ADD_FAILURE() << "no " << tag << " in " << stdoutText;
      return {};
    }
    size_t start = stdoutText.find(tag) + tag.size();
    EXPECT_TRUE(readUntil(output, stdoutText, "\n"));
    return stdoutText.substr(start, stdoutText.find('\n', start) - start);
  }

  pid_t pid = -1;
  int output = -1;
  std::string stdoutText;
};

std::string temporaryPath(const std::string& name) { return testing::TempDir() + "ctrlsim_" + name; }

std::optional<std::string> boundPath(const std::string& registry, const std::string& com) {
  for (const platform::PortMapEntry& entry : platform::portMap(platform::Registry::load(registry)))
    if (entry.comName == com) return entry.devicePath;
  return std::nullopt;
}

TEST(Program, HelpDocumentsTheOptions) {
  FILE* help = popen((kProgram + " --help").c_str(), "r");
  ASSERT_NE(help, nullptr);
  std::string text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, help)) text += buffer;
  EXPECT_EQ(pclose(help), 0);
  for (const char* option : {"--profile", "--pty", "--com", "--tcp", "--boot", "--fault", "--transcript", "vanish", "no-invite", "short-reply"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(Program, BadArgumentsAreRefused) {
  EXPECT_EQ(WEXITSTATUS(system((kProgram + " --pty 2>/dev/null").c_str())), 2);
  EXPECT_EQ(WEXITSTATUS(system((kProgram + " --profile " + kProfiles + "lumen8.ini --pty --fault bogus 2>/dev/null").c_str())), 1);
}

TEST(Program, ServesAPtyBoundToAComNameUntilASignal) {
  std::string registry = temporaryPath("registry");
  std::string transcript = temporaryPath("transcript");
  std::ofstream(registry) << "[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\noperation = dword:00000002\n";
  RunningProgram program({"--profile", kProfiles + "lumen8.ini", "--pty", "--com", "COM9", "--registry", registry,
                          "--transcript", transcript});
  std::string pty = program.line("pty: ");
  program.line("com: ");
  EXPECT_EQ(boundPath(registry, "COM9"), pty);

  int host = ctrlsim::test::openHostPort(pty);
  ASSERT_GE(host, 0);
  ASSERT_EQ(write(host, "\r", 1), 1);
  std::string answer;
  EXPECT_TRUE(readUntil(host, answer, "Unknown command")) << answer;
  close(host);

  EXPECT_EQ(program.stop(), 0);
  EXPECT_EQ(boundPath(registry, "COM9"), std::nullopt) << "the binding goes with the simulator";
  EXPECT_TRUE(platform::Registry::load(registry).readDword(platform::RegistryRoot::currentUser, "Software\\Tavrix\\Kestra", "operation"));
  std::stringstream lines;
  lines << std::ifstream(transcript).rdbuf();
  EXPECT_NE(lines.str().find("RX 0D"), std::string::npos) << lines.str();
}

}  // namespace
