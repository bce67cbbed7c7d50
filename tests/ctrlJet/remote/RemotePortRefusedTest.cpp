// A remote job over RTU whose port does not open says why and what to do, as the local job does:
// the simulator's pty held by another program, a pty this user may not open, a binding whose
// simulator is gone. The job runs as a user without root rights, as technicians run it: root
// passes both the exclusive mark another program sets and a device node's mode.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "ctrlJet/support/SimWindow.h"
#include "platform/Registry.h"
#include "platform/Utf8.h"
#include "support/SideChannelSocket.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "texts/LanguageDB.h"

namespace remotetest {
namespace {

class RefusedPort;

struct Refusal {
  const char* name;
  void (RefusedPort::*refuse)();
  const char* language;  // nullptr: no language database
  std::string result;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RefusedPort : public ::testing::TestWithParam<Refusal> {
 public:
  // A terminal program holding the port marks it exclusive, as such programs do; the port itself
  // is open to the user.
  void holdPort() {
    allow(window.ptyPath(), 0666);
    holder = ::open(window.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
  }

  // A tty of the dialout group refuses a user outside it as a mode of 000 refuses everyone but root.
  void denyPort() { allow(window.ptyPath(), 0); }

  // A binding whose side channel is what a killed simulator leaves.
  void leaveGoneSimulator() {
    const std::string socketPath = (sockets / "ctrlsim-4711-COM7.sock").string();
    testsupport::leaveDeadSocket(socketPath);
    allow(sockets.path(), 0755);
    allow(socketPath, 0666);
    const std::string registry = platform::registryFilePath();
    testsupport::TempFolder::write(registry, testsupport::TempFolder::read(registry) +
                                                 "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM\\LinePeer]\n"
                                                 "COM7 = \"" + socketPath + "\"\n");
  }

 protected:
  // The user reads the test's registry file and writes its logs, as the program does the user's own.
  RefusedPort() {
    const std::filesystem::path registry = platform::registryFilePath();
    allow(registry.parent_path(), 0755);
    allow(registry, 0644);
    allow(logs.programLog().folder(), 0777);
    allow(std::filesystem::path(logs.path().toUtf8()).parent_path(), 0777);
  }
  ~RefusedPort() override {
    if (holder >= 0) ::close(holder);
  }

  static void allow(const std::filesystem::path& path, mode_t mode) { EXPECT_EQ(chmod(path.c_str(), mode), 0) << path; }

  // The whole job, as the window starts it, in a process without root rights; the result text it
  // ended with.
  std::string resultAsUser(const JobSettings& settings) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const int exitStatus = testsupport::runUnprivileged([&] {
      ::close(ends[0]);
      runWholeJob(settings, logs);
      const std::string text = status().remoteResultText.toUtf8();
      return ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    });
    ::close(ends[1]);
    std::string text;
    char chunk[512];
    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
    ::close(ends[0]);
    EXPECT_EQ(exitStatus, 0) << "1: the text was not passed on; 255: the job did not run";
    return text;
  }

  SimWindow window{Link::Rtu};
  JobLogs logs;
  testsupport::TempFolder sockets;
  int holder = -1;
};

TEST_P(RefusedPort, TheJobSaysWhyItsPortDidNotOpen) {
#if defined(__SANITIZE_THREAD__)
  // The job runs in a child forked while the simulator's thread runs, and ThreadSanitizer cannot
  // follow threads started in such a child; the job's threads are watched by the other tests.
  GTEST_SKIP() << "a job in a child of a threaded process is beyond ThreadSanitizer";
#endif
  (this->*GetParam().refuse)();
  if (HasFatalFailure()) return;
  if (GetParam().language)
    Varnu::createLanguageDB(1, Str(platform::utf8ToUtf16(KESTRA_BINARY_DIR "/stage/Language/Language.db")),
                            Str(platform::utf8ToUtf16(GetParam().language)));
  JobSettings settings = window.settings();
  settings.operation = 1;
  const std::string result = resultAsUser(settings);
  Varnu::destroyLanguageDB();
  EXPECT_EQ(result, GetParam().result);
}

// The message rows are translated at the program's start, which a job's test does not run: only the
// cause speaks the interface language here.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPort,
    ::testing::Values(
        Refusal{"Held", &RefusedPort::holdPort, nullptr,
                "Cannot open COM port 7: the port is in use by another program (close it and try again)"},
        Refusal{"NotPermitted", &RefusedPort::denyPort, nullptr,
                "Cannot open COM port 7: permission denied: this user may not open the port (add the user to the "
                "dialout group: sudo usermod -aG dialout $USER, then log in again)"},
        Refusal{"SimulatorGone", &RefusedPort::leaveGoneSimulator, nullptr,
                "Cannot open COM port 7: the simulator serving COM7 is gone (start it again)"},
        Refusal{"SimulatorGoneInItalian", &RefusedPort::leaveGoneSimulator, "Ita",
                "Cannot open COM port 7: il simulatore che serviva COM7 non c'è più (avviarlo di nuovo)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace remotetest
