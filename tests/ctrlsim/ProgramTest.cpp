// The ctrlsim program as a person starts it: on a pty bound to a COM name, until a signal.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HostPort.h"
#include "RunningProgram.h"
#include "SimFixture.h"
#include "platform/Registry.h"
#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/SimulatorLink.h"
#include "support/ScopedRegistry.h"
#include "support/TempFolder.h"

namespace {

using ctrlsim::test::readUntil;
using ctrlsim::test::RunningProgram;
using ctrlsim::test::kProgram;

const std::string kProfiles = KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/";

// In a folder of this process's own: other runs of these tests on the machine use the same names.
std::string temporaryPath(const std::string& name) {
  static testsupport::TempFolder folder;
  return (folder / ("ctrlsim_" + name)).string();
}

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
  for (const char* option : {"--profile", "--pty", "--com", "--tcp", "--boot", "--fault", "--transcript", "--flash-load", "--flash-dump", "--restart-ms", "vanish",
                             "no-invite", "short-reply", "unreadable-drive"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  int status;  // 2 for bad arguments, 1 for a start-up error
  const char* said;
};

class RefusedStart : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedStart, EndsWithItsStatusAndSaysWhy) {
  RunningProgram program(GetParam().args);
  program.line(GetParam().said);
  EXPECT_EQ(program.ended(5000), std::optional<int>(GetParam().status)) << program.printed;
}

INSTANTIATE_TEST_SUITE_P(
    Program, RefusedStart,
    ::testing::Values(
        Refusal{"NoProfile", {"--pty"}, 2, "--profile is required"},
        Refusal{"UnknownFault", {"--profile", kProfiles + "lumen8.ini", "--pty", "--fault", "bogus"}, 2, "unknown fault bogus"},
        Refusal{"ChecksumOfTheBootRom",
                {"--profile", kProfiles + "orvo210.ini", "--pty", "--fault", "bad-checksum,on=boot"},
                2,
                "bad-checksum,on=boot never fires on ORVO-210 (download mode 0) as served here: it fires on=kernel or on=modbus only"},
        Refusal{"TerminalOfAMode0Product",
                {"--profile", kProfiles + "orvo210.ini", "--pty", "--fault", "silent"},
                2,
                "silent never fires on ORVO-210, a controller of download mode 0: it fires in download mode 2 or 3 only"},
        Refusal{"CrcOnModbusTcp",
                {"--profile", kProfiles + "tessa5e.ini", "--tcp", "0", "--fault", "bad-checksum"},
                2,
                "bad-checksum never fires without a serial line (--pty or --usb)"},
        Refusal{"DriveOnAPty",
                {"--profile", kProfiles + "tessa3.ini", "--pty", "--fault", "unreadable-drive"},
                2,
                "unreadable-drive never fires without --usb: only a controller on USB shows a drive"},
        Refusal{"RestartOfAMode0Product",
                {"--profile", kProfiles + "orvo210.ini", "--pty", "--restart-ms", "9000"},
                2,
                "--restart-ms never fires on ORVO-210, a controller of download mode 0: only download modes 2 and 3 "
                "restart after a download"},
        Refusal{"RestartNotANumber", {"--profile", kProfiles + "lumen8.ini", "--pty", "--restart-ms", "9s"}, 2,
                "bad restart time: 9s"},
        Refusal{"FlashOfAnotherSize", {"--profile", kProfiles + "orvo320.ini", "--pty", "--flash-load", kProfiles + "orvo320.ini"},
                2, "bytes, the profile's flash 12288"},
        Refusal{"MissingProfile", {"--profile", kProfiles + "none.ini", "--pty"}, 1, "ctrlsim: "}),
    [](const auto& info) { return std::string(info.param.name); });

// The side channel's socket goes to the user's runtime folder, else to the temporary folder the
// user chose.
class SideChannelFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"})
      if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
  }
  void TearDown() override {
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) unsetenv(name);
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  }
  std::string socketFolder() {
    const std::string registry = (folder / "registry").string();
    RunningProgram program({"--profile", kProfiles + "lumen8.ini", "--pty", "--com", "COM9", "--registry", registry});
    program.line("com: ");
    std::optional<std::string> socket =
        platform::Registry::load(registry).readString(platform::RegistryRoot::localMachine, platform::serial::kLinePeerKey, "COM9");
    EXPECT_EQ(program.stop(), 0);
    return std::filesystem::path(socket.value_or("")).parent_path().string();
  }

  testsupport::TempFolder folder;
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(SideChannelFolder, TmpdirWithoutARuntimeFolderAndTheRuntimeFolderFirst) {
  const std::string temporary = (folder / "tmp").string();
  const std::string runtime = (folder / "run").string();
  std::filesystem::create_directory(temporary);
  std::filesystem::create_directory(runtime);
  setenv("TMPDIR", temporary.c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(socketFolder(), temporary);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(socketFolder(), runtime);
}

// A runtime folder this user may not write in, as another user's is (or one that is gone), is
// passed over; root may write in any folder, so a missing one stands for it here.
TEST_F(SideChannelFolder, ARuntimeFolderThisUserCannotWriteInIsPassedOver) {
  const std::string temporary = (folder / "tmp").string();
  std::filesystem::create_directory(temporary);
  setenv("XDG_RUNTIME_DIR", (folder / "gone").c_str(), 1);
  setenv("TMPDIR", temporary.c_str(), 1);
  EXPECT_EQ(socketFolder(), temporary);
  unsetenv("TMPDIR");
  EXPECT_EQ(socketFolder(), "/tmp");
}

// The restart time is judged on the download mode --mode gives, wherever it stands.
TEST(Program, ARestartTimeIsTakenForAProductPlayedInATerminalMode) {
  RunningProgram program({"--profile", kProfiles + "orvo210.ini", "--restart-ms", "9000", "--mode", "3", "--pty"});
  EXPECT_FALSE(program.line("pty: ").empty()) << program.printed;
  EXPECT_EQ(program.stop(), 0);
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

// A port that vanishes during the controller's restart takes its name's binding with it, as an
// unplugged port's name stands for nothing: the pty it had is free, and the next program that asks
// for a pty may get it. The name is bound again to the pty the port comes back on.
TEST(Program, AVanishedPortsNameIsBoundToNothingUntilThePortIsBack) {
  testsupport::TempFolder folder;
  const std::string registry = (folder / "registry").string();
  const std::string profile = (folder / "tessa3.ini").string();
  std::ofstream(profile) << std::ifstream(kProfiles + "tessa3.ini").rdbuf()
                         << "\n[terminal]\nFileEndIdleMs = 50\nRestartMs = 3000\n";
  RunningProgram program({"--profile", profile, "--pty", "--com", "COM9", "--registry", registry, "--fault", "vanish"});
  const std::string before = program.line("pty: ");
  program.line("com: ");

  // A download through the terminal, after which the controller restarts and its port goes.
  int host = ctrlsim::test::openHostPort(before);
  ASSERT_GE(host, 0);
  std::string reply;
  ASSERT_EQ(write(host, "program\r\n", 9), 9);
  ASSERT_TRUE(readUntil(host, reply, "user space")) << reply;
  ASSERT_EQ(write(host, std::string(100, 'A').data(), 100), 100);
  ASSERT_TRUE(readUntil(host, reply, "P\r\n")) << reply;
  EXPECT_FALSE(readUntil(host, reply, "never said")) << "the port is gone";
  close(host);

  EXPECT_EQ(boundPath(registry, "COM9"), std::nullopt) << "bound to a pty the simulator no longer has";
  program.printed.clear();
  const std::string after = program.line("pty: ");
  EXPECT_EQ(boundPath(registry, "COM9"), after);
  EXPECT_EQ(program.stop(), 0);
  EXPECT_EQ(boundPath(registry, "COM9"), std::nullopt);
}

std::string fileText(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Writes a frame to the pty and reads the count of bytes the controller answers with.
bVect exchangeOnPty(int fd, const bVect& frame, size_t count) {
  EXPECT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  std::string reply;
  ctrlsim::test::eventually([&] {
    char byte;
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 10) == 1 && read(fd, &byte, 1) == 1) reply.push_back(byte);
    return reply.size() >= count;
  });
  return bVect(reply.begin(), reply.end());
}

// A mode-0 download as a program of another process runs it: no DTR/RTS reaches the simulator.
void downloadMode0(const std::string& pty) {
  using ctrlsim::test::withKernelTrailer;
  int host = ctrlsim::test::openHostPort(pty);
  ASSERT_GE(host, 0);
  EXPECT_EQ(exchangeOnPty(host, {0x18}, 1), bVect{0x11});
  EXPECT_EQ(exchangeOnPty(host, {0x00, 0x80, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x2E}, 1), bVect{0x01});
  EXPECT_EQ(exchangeOnPty(host, {0x40, 0x00, 0x00, 0x00, 0x00}, 1).size(), 1u);
  EXPECT_EQ(exchangeOnPty(host, withKernelTrailer({0xEF, 0x00, 0x00, 0x08}), 5).at(0), 0xEF) << "erased";
  EXPECT_EQ(exchangeOnPty(host, withKernelTrailer({0xED, 0x80, 0x00, 0x08, 0x02, 0x00, 0xA1, 0xB2}), 4),
            (bVect{0xED, 0x00, 0xED, 0x00}));
  close(host);
}

TEST(Program, BootOptionServesDownloadsInARowAndDumpsTheFlashAtExit) {
  std::string transcript = temporaryPath("boot-transcript");
  std::string dump = temporaryPath("flash-dump");
  RunningProgram program({"--profile", kProfiles + "orvo210.ini", "--pty", "--boot", "--transcript", transcript,
                          "--flash-dump", dump});
  std::string pty = program.line("pty: ");
  for (int download = 1; download <= 2; ++download) {
    SCOPED_TRACE(download);
    downloadMode0(pty);
    ASSERT_TRUE(ctrlsim::test::eventually([&] {
      std::string lines = fileText(transcript);
      size_t back = 0;
      for (size_t at = lines.find("back to the boot ROM"); at != std::string::npos; at = lines.find("back to the boot ROM", at + 1)) ++back;
      return back == static_cast<size_t>(download);
    })) << fileText(transcript);
  }
  EXPECT_EQ(program.stop(), 0);
  // The profile's three ranges one after the other: the two bytes written at 0x080080, the rest
  // erased.
  std::string expected(0x400 + 0x400 + 0x2000, '\xFF');
  expected.replace(0x80, 2, "\xA1\xB2");
  EXPECT_EQ(fileText(dump), expected);
}

// An old program whose first block is erased and the rest not, which no fill byte gives, is the
// flash from the start: both ranges one after the other.
TEST(Program, TheFlashLoadedAtTheStartIsTheFlashAtExit) {
  std::string old(0x1000 + 0x2000, '\x5C');
  old.replace(0, 512, std::string(512, '\xFF'));
  const std::string load = temporaryPath("flash-load");
  std::ofstream(load, std::ios::binary) << old;
  const std::string dump = temporaryPath("flash-dump-loaded");
  RunningProgram program({"--profile", kProfiles + "orvo320.ini", "--pty", "--flash-load", load, "--flash-dump", dump});
  program.line("pty: ");
  EXPECT_EQ(program.stop(), 0);
  EXPECT_EQ(fileText(dump), old);
}

// The program's port as a program of another process opens it: by the COM name the simulator
// bound, through the device layer, which finds the side channel beside the binding.
std::unique_ptr<platform::serial::LinuxSerialDevice> openBoundPort(const std::string& com) {
  std::optional<platform::serial::BoundPort> bound = platform::serial::resolveBoundPort(com, platform::Registry::load());
  EXPECT_TRUE(bound && bound->simulatorSocket);
  if (!bound) return nullptr;
  int error = 0;
  auto port = platform::serial::LinuxSerialDevice::open(bound->devicePath, {false, false}, error, bound->simulatorSocket);
  EXPECT_EQ(error, 0);
  return port;
}

size_t timedNotes(const std::string& transcript, const std::string& note) {
  std::regex line("^ *[0-9]+\\.[0-9]{3} -- " + note + "$");
  std::istringstream lines(fileText(transcript));
  size_t count = 0;
  for (std::string text; std::getline(lines, text);) count += std::regex_match(text, line);
  return count;
}

TEST(Program, APortOfAnotherProcessReachesTheSideChannel) {
  namespace ps = platform::serial;
  testsupport::ScopedRegistry registry("");
  std::string transcript = temporaryPath("side-transcript");

  // The programming-mode sequence of a product whose DTR is the reset line and RTS selects the
  // boot ROM, without --boot.
  {
    RunningProgram program({"--profile", kProfiles + "orvo320.ini", "--pty", "--com", "COM9", "--registry",
                            registry.path().string(), "--transcript", transcript});
    program.line("com: ");
    auto port = openBoundPort("COM9");
    ASSERT_TRUE(port);
    ps::DeviceControlBlock dcb;
    dcb.BaudRate = 19200;
    EXPECT_EQ(port->setState(dcb), 0);
    EXPECT_EQ(port->escape(ps::kSetRts), 0);
    EXPECT_EQ(port->escape(ps::kSetDtr), 0);
    EXPECT_EQ(port->escape(ps::kClrDtr), 0);
    // What follows the line sequence reaches the boot ROM: its connection frame is answered.
    const uint8_t connect[] = {0x00, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(port->write(connect, sizeof connect), 5);
    EXPECT_EQ(ctrlsim::test::readFromPort(*port, "\x46"), "\x46");
    port.reset();
    EXPECT_EQ(program.stop(), 0);
    EXPECT_EQ(timedNotes(transcript, "line settings 19200 8N1"), 1u) << fileText(transcript);
    EXPECT_EQ(timedNotes(transcript, "DTR off, RTS on"), 2u) << "RTS set, then the reset released";
    EXPECT_EQ(timedNotes(transcript, "DTR on, RTS on"), 1u);
    EXPECT_EQ(timedNotes(transcript, "held in reset"), 1u);
    EXPECT_EQ(timedNotes(transcript, "boot ROM"), 1u);
  }
  EXPECT_FALSE(platform::Registry::load().hasKey(platform::RegistryRoot::localMachine, ps::kLinePeerKey) &&
               !platform::Registry::load().valueNames(platform::RegistryRoot::localMachine, ps::kLinePeerKey).empty())
      << "the side channel's name goes with the simulator";

  // Two wake-ups of a terminal product, the break left on between them as the host leaves it.
  RunningProgram program({"--profile", kProfiles + "tessa3.ini", "--pty", "--com", "COM9", "--registry",
                          registry.path().string(), "--transcript", transcript});
  program.line("com: ");
  auto port = openBoundPort("COM9");
  ASSERT_TRUE(port);
  for (int wakeUp = 1; wakeUp <= 2; ++wakeUp) {
    EXPECT_EQ(port->escape(ps::kSetBreak), 0);
    EXPECT_NE(ctrlsim::test::readFromPort(*port, "Kelm terminal").find("Kelm terminal"), std::string::npos) << wakeUp;
  }
  port.reset();
  EXPECT_EQ(program.stop(), 0);
  EXPECT_EQ(timedNotes(transcript, "break"), 2u) << fileText(transcript);
}

}  // namespace
