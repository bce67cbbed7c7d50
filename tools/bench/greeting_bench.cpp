// Unattended ORVO-320 downloads of its shipped image by the built program ("kestra ORVO-320 COMn
// IMAGE -d -prod", offscreen, in a tree of its own), from the fork to the exit, into ctrlsim on a
// pty paced at 115200 baud over an erased flash: one whose kernel answers its first hello in time,
// and one whose kernel answers it 60 ms late, as one slow to start, or behind a USB adapter's
// latency, does. Five pairs, taken in turns. Printed: each pair's wall times, the late one's less
// the lateness against the one in time, and their median (goal: within 1.03). A slow greeting shown
// in step costs the hellos sent again and the block read that shows the kernel in step, but no
// erase and no read-back of the flash.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "tools/bench/ComBinding.h"
#include "tools/bench/Median.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t Rate = 115200;
constexpr int32_t ComNumber = 72;
constexpr int LateMs = 60;
constexpr int Pairs = 5;
constexpr double Goal = 1.03;

// The program's two files beside the data folders, as an install lays them out.
void stageTree(const fs::path& tree) {
  const fs::path stage = KESTRA_STAGE;
  fs::create_directories(tree / "bin");
  for (const char* program : {"kestra", "kestra-window"}) fs::copy(stage / "bin" / program, tree / "bin" / program);
  for (const char* folder : {"Config", "Language", "Products", "Images", "Kernels"})
    fs::copy(stage / folder, tree / folder, fs::copy_options::recursive);
}

// The run's wall time in ms, or a negative value when it did not end "OK".
double runMs(const fs::path& tree) {
  const std::string program = (tree / "bin/kestra").string();
  const std::string image = (tree / "Products/Orvo320/V3.0.0/orvo320_app.bin").string();
  const std::string com = "COM" + std::to_string(ComNumber);
  std::fflush(stdout);
  const auto begin = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(display);
    setenv("XDG_CONFIG_HOME", (tree / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (tree / "cache").c_str(), 1);
    execl(program.c_str(), program.c_str(), "ORVO-320", com.c_str(), image.c_str(), "-d", "-prod", "-sRow", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  std::ifstream result(tree / "bin/progRepRow.txt");
  std::string word;
  std::getline(result, word);
  return word == "OK\r" ? ms : -1;
}

// One download on a controller of its own, whose modem lines the program moves through the side
// channel.
double downloadMs(const fs::path& tree, bool late) {
  ctrlsim::Profile profile = ctrlsim::loadProfile(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/orvo320.ini");
  profile.flashFill = 0xFF;
  ctrlsim::SimulatorOptions options;
  options.pty = true;
  options.paceBaud = Rate;
  options.paceBitsPerChar = 10;
  options.linePeerSocket = (tree / "lines.sock").string();
  ctrlsim::Faults faults;
  if (late) faults.add(ctrlsim::Faults::parse("late-reply=" + std::to_string(LateMs) + ",on=kernel,times=1"));
  ctrlsim::RunningSimulator sim(profile, faults, options);
  BenchComBinding binding(ComNumber, sim->ptyPath(), options.linePeerSocket);
  return binding.ready() ? runMs(tree) : -1;
}

}  // namespace

int main() {
  testsupport::TempFolder tree;
  stageTree(tree.path());
  std::printf("ORVO-320 download of its shipped image by the program at %u baud over an erased flash, first hello\n"
              "answered in time or %d ms late\n",
              Rate, LateMs);
  std::vector<double> ratios;
  for (int pair = 1; pair <= Pairs; ++pair) {
    const double inTimeMs = downloadMs(tree.path(), false);
    const double lateMs = downloadMs(tree.path(), true);
    if (inTimeMs < 0 || lateMs < 0) {
      std::fprintf(stderr, "pair %d: a download did not end OK:\n%s\n", pair,
                   testsupport::TempFolder::read(tree / "bin/progRepRow.txt").c_str());
      return 1;
    }
    ratios.push_back((lateMs - LateMs) / inTimeMs);
    std::printf("pair %d: in time %7.1f ms, late %7.1f ms, ratio beyond the lateness %6.3f\n", pair, inTimeMs, lateMs,
                ratios.back());
  }
  std::printf("median ratio beyond the lateness %6.3f (goal <= %.2f)\n", bench::median(ratios), Goal);
  return 0;
}
