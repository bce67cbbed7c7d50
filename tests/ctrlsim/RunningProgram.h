#pragma once
// The ctrlsim program started as a person starts it, for as long as the object lives: what it
// prints (standard output and error) is read line by line; stop() sends SIGTERM and waits.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostPort.h"

extern char** environ;

namespace ctrlsim::test {

inline const std::string kProgram = KESTRA_BINARY_DIR "/stage/bin/ctrlsim";

class RunningProgram {
 public:
  explicit RunningProgram(std::vector<std::string> args) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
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
  // The exit status of a program that ends by itself within the time; nothing when it has not
  // (the object then stops it as it goes).
  std::optional<int> ended(int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return std::nullopt;
  }
  std::string line(const std::string& tag) {
    if (!readUntil(output, printed, tag)) {
      ADD_FAILURE() << "no " << tag << " in " << printed;
      return {};
    }
    size_t start = printed.find(tag) + tag.size();
    EXPECT_TRUE(readUntil(output, printed, "\n"));
    return printed.substr(start, printed.find('\n', start) - start);
  }

  pid_t pid = -1;
  int output = -1;
  std::string printed;
};

}  // namespace ctrlsim::test
