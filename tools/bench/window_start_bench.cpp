// Start-up time of the kestra program up to its main window being shown, offscreen, beside a
// bare Qt window started the same way, in one run so both see the same machine. Each start is
// timed from the fork to the "shown" line of the probe (KESTRA_SHOW_PROBE), which also ends it.
//   window_start_bench [starts]        (default 20 of each)
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The bare window: what Qt alone costs to show a top-level widget.
int bareWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(565, 700);
  window.show();
  QTimer::singleShot(0, &window, [&window] {
    std::puts("shown");
    std::fflush(stdout);
    window.close();
  });
  return QApplication::exec();
}

// Milliseconds from the fork to the child's first line, or -1 when it printed none.
double timeStart(const std::vector<std::string>& command) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const auto begin = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    freopen("/dev/null", "w", stderr);
    close(pipeEnds[0]);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTRA_SHOW_PROBE", "1", 1);
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  char first = 0;
  const bool printed = read(pipeEnds[0], &first, 1) == 1;
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  close(pipeEnds[0]);
  waitpid(child, nullptr, 0);
  return printed ? elapsed : -1;
}

void report(const char* name, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  if (times.empty() || times.front() < 0) {
    std::printf("%-12s no window shown\n", name);
    return;
  }
  const double median = times[times.size() / 2];
  const double p90 = times[std::min(times.size() - 1, times.size() * 9 / 10)];
  std::printf("%-12s median %7.1f ms   90th percentile %7.1f ms   (%zu starts)\n", name, median, p90, times.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return bareWindow(argc, argv);
  const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  self[std::max<ssize_t>(length, 0)] = '\0';
  std::vector<double> kestra, bare;
  for (int i = 0; i < starts; ++i) {
    kestra.push_back(timeStart({KESTRA_PROGRAM}));
    bare.push_back(timeStart({self, "--bare"}));
  }
  report("kestra", kestra);
  report("bare Qt", bare);
  std::printf("goal: kestra median <= 300 ms\n");
  return 0;
}
