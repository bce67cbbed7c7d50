// The simulator's COM bindings in the registry file: whose a binding is, told by its side
// channel; simulators started and stopped together keep each other's bindings and leave the
// file as they found it.
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "RunningProgram.h"
#include "platform/Registry.h"
#include "support/SideChannelSocket.h"
#include "support/TempFolder.h"
#include "tools/ctrlsim/sim/ComBinding.h"

namespace {

using ctrlsim::test::RunningProgram;
using testsupport::SideChannelSocket;
using testsupport::TempFolder;

const std::string kProfiles = KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/";
const std::string kUsersLines =
    "; the technician's own lines\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kelm\\Tavrix\\Settings\\Config]\n"
    "Language = \"Ita\"\n"
    "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
    "COM3 = \"/dev/serial/by-id/usb-Maker_Adapter-if00\"\n";

std::string bindingOf(const std::string& com, const std::string& device, const std::string& socket) {
  return "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n" + com + " = \"" + device + "\"\n" +
         (socket.empty() ? "" : "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM\\LinePeer]\n" + com + " = \"" + socket + "\"\n");
}

struct Found {
  const char* name;
  bool hasSocket;
  bool listening;
  const char* refusedFor;  // nullptr: taken over
};

class ExistingBinding : public ::testing::TestWithParam<Found> {};

// A binding that still answers belongs to a running simulator, and one without a side channel to
// a real port: neither is touched. One whose socket is dead is taken over, and the user told.
TEST_P(ExistingBinding, IsRefusedOrTakenOver) {
  TempFolder folder;
  const std::string registry = (folder / "registry").string();
  const std::string socket = (folder / "other.sock").string();
  SideChannelSocket other(socket, GetParam().listening);
  const std::string before = bindingOf("COM9", "/dev/pts/77", GetParam().hasSocket ? socket : "");
  TempFolder::write(registry, before);
  {
    ctrlsim::ComBinding binding(registry, "COM9", (folder / "mine.sock").string());
    if (GetParam().refusedFor) {
      try {
        binding.bind("/dev/pts/5");
        ADD_FAILURE() << "bound";
      } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().refusedFor), std::string::npos) << error.what();
      }
      EXPECT_EQ(TempFolder::read(registry), before);
    } else {
      EXPECT_EQ(binding.bind("/dev/pts/5"),
                "COM9 was bound to /dev/pts/77 by a simulator that is gone (" + socket + "): taking it over");
      EXPECT_EQ(TempFolder::read(registry), bindingOf("COM9", "/dev/pts/5", (folder / "mine.sock").string()));
      EXPECT_FALSE(std::filesystem::exists(socket)) << "the gone simulator's socket file is cleared away";
    }
  }
  EXPECT_EQ(TempFolder::read(registry), GetParam().refusedFor ? before : "") << "an unbound name leaves nothing behind";
}

INSTANTIATE_TEST_SUITE_P(Bindings, ExistingBinding,
                         ::testing::Values(Found{"OfARunningSimulator", true, true, "is served by another simulator"},
                                           Found{"OfARealPort", false, false, "not by a simulator"},
                                           Found{"OfAKilledSimulator", true, false, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

bool boundTo(const std::string& registry, const std::string& com, const std::string& pty) {
  return platform::Registry::load(registry).readString(platform::RegistryRoot::localMachine, platform::kPortMapKey, com) == pty;
}

// Two simulators started together and stopped together, again and again: while both run both
// bindings are there, and once both have ended the file is byte for byte what it was.
TEST(Bindings, TwoSimulatorsStartedAndStoppedTogetherKeepEachOthersLines) {
  TempFolder folder;
  const std::string registry = (folder / "registry").string();
  TempFolder::write(registry, kUsersLines);
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    RunningProgram first({"--profile", kProfiles + "tessa3.ini", "--pty", "--com", "COM21", "--registry", registry});
    RunningProgram second({"--profile", kProfiles + "lumen8.ini", "--pty", "--com", "COM22", "--registry", registry});
    const std::string firstPty = first.line("pty: ");
    const std::string secondPty = second.line("pty: ");
    first.line("com: ");
    second.line("com: ");
    EXPECT_TRUE(boundTo(registry, "COM21", firstPty)) << TempFolder::read(registry);
    EXPECT_TRUE(boundTo(registry, "COM22", secondPty)) << TempFolder::read(registry);
    kill(first.pid, SIGTERM);
    kill(second.pid, SIGTERM);
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
    ASSERT_EQ(TempFolder::read(registry), kUsersLines);
  }
}

// The same name twice: the second simulator is refused while the first runs, and takes the name
// over once the first has been killed without a chance to unbind it.
TEST(Bindings, ASecondSimulatorOnANameIsRefusedUntilTheFirstIsGone) {
  TempFolder folder;
  const std::string registry = (folder / "registry").string();
  RunningProgram first({"--profile", kProfiles + "lumen8.ini", "--pty", "--com", "COM9", "--registry", registry});
  const std::string firstPty = first.line("pty: ");
  first.line("com: ");

  RunningProgram refused({"--profile", kProfiles + "lumen8.ini", "--pty", "--com", "COM9", "--registry", registry});
  refused.line("is served by another simulator");
  EXPECT_EQ(refused.ended(5000), std::optional<int>(1));
  EXPECT_TRUE(boundTo(registry, "COM9", firstPty));

  kill(first.pid, SIGKILL);
  int status = 0;
  waitpid(first.pid, &status, 0);
  first.pid = -1;
  EXPECT_TRUE(boundTo(registry, "COM9", firstPty)) << "a killed simulator leaves its binding";
  RunningProgram second({"--profile", kProfiles + "lumen8.ini", "--pty", "--com", "COM9", "--registry", registry});
  const std::string secondPty = second.line("pty: ");
  EXPECT_NE(second.line("ctrlsim: COM9 was bound to " + firstPty + " by a simulator that is gone"), "");
  second.line("com: ");
  EXPECT_TRUE(boundTo(registry, "COM9", secondPty));
  EXPECT_EQ(second.stop(), 0);
  EXPECT_EQ(TempFolder::read(registry), "");
}

}  // namespace
