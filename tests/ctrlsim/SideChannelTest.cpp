// The side channel between a port of one process and a simulator of another, both ends of it in
// this process: requests are taken before the port goes on, inputs come back, the output a paced
// line holds back is told, and a client that vanishes closes its port, unless it never was one.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostPort.h"
#include "platform/serial/SimulatorLink.h"
#include "support/TempFolder.h"
#include "tools/ctrlsim/sim/LinePeerServer.h"
#include "tools/ctrlsim/sim/Simulator.h"
#include "tools/ctrlsim/sim/UsbPresence.h"

namespace ctrlsim::test {
namespace {

namespace ps = platform::serial;

class SideChannel : public ::testing::Test {
 protected:
  SideChannel() {
    profile.downloadMode = 2;
    options.pty = true;
    options.linePeerSocket = (folder / "side.sock").string();
  }
  bool transcriptHas(const std::string& text) {
    return (*sim)->inspect([&](Controller& c) { return c.transcript().contains(text); });
  }

  testsupport::TempFolder folder;
  Profile profile;
  SimulatorOptions options;
  std::unique_ptr<RunningSimulator> sim;
};

TEST_F(SideChannel, RequestsAreTakenBeforeThePortGoesOnAndInputsComeBack) {
  sim = std::make_unique<RunningSimulator>(profile, Faults{}, options);
  std::unique_ptr<ps::SimulatorLink> link = ps::SimulatorLink::connect(options.linePeerSocket);
  ASSERT_TRUE(link);
  ps::DeviceControlBlock dcb;
  dcb.BaudRate = 921600;
  link->peer()->recordSettings(dcb);
  EXPECT_TRUE(transcriptHas("line settings 921600 8N1"));
  link->peer()->record(ps::LineSignal::Break, true);
  link->peer()->record(ps::LineSignal::Break, true);
  EXPECT_EQ((*sim)->inspect([](Controller& c) { return c.transcript().count("-- break"); }), 2u);

  std::shared_ptr<ps::LinePeer> simulatorSide = ps::findLinePeer((*sim)->ptyPath());
  simulatorSide->setInput(ps::kDsrOn, true);
  EXPECT_TRUE(eventually([&] { return link->peer()->inputs() == ps::kDsrOn; }));

  link->peer()->record(ps::LineSignal::Dtr, true);
  EXPECT_TRUE(simulatorSide->level(ps::LineSignal::Dtr));
  link.reset();
  EXPECT_TRUE(eventually([&] { return !simulatorSide->level(ps::LineSignal::Dtr); })) << "a vanished port counts as closed";
}

// Whether the pty's slave carries the exclusive mark, which keeps out every open without root
// rights.
bool markedExclusive(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY;
  int exclusive = 0;
  EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
  close(fd);
  return exclusive != 0;
}

// A port of another process marks the pty exclusive, and its process is killed before it can take
// the mark off: the simulator takes it off once the port's side channel has gone.
TEST_F(SideChannel, APortKilledMidwayLeavesNoExclusiveMark) {
  sim = std::make_unique<RunningSimulator>(profile, Faults{}, options);
  const std::string pty = (*sim)->ptyPath();
  std::unique_ptr<ps::SimulatorLink> link = ps::SimulatorLink::connect(options.linePeerSocket);
  ASSERT_TRUE(link);
  const int host = openHostPort(pty);
  ASSERT_GE(host, 0);
  ASSERT_EQ(ioctl(host, TIOCEXCL), 0);
  ASSERT_TRUE(markedExclusive(pty));
  close(host);
  link.reset();
  EXPECT_TRUE(eventually([&] { return !markedExclusive(pty); }));
}

// While a port of another process is on the side channel the simulator holds the pty, and the
// host's close shows nowhere but there. A host that has opened the port again by the time its
// side channel goes still ends one session and starts the next.
TEST_F(SideChannel, APortOpenedAgainBeforeItsSideChannelWentEndsItsSession) {
  sim = std::make_unique<RunningSimulator>(profile, Faults{}, options);
  auto sessions = [&](const std::string& what) {
    return (*sim)->inspect([&](Controller& c) { return c.transcript().count("port " + what + " by the host"); });
  };
  std::unique_ptr<ps::SimulatorLink> link = ps::SimulatorLink::connect(options.linePeerSocket);
  ASSERT_TRUE(link);
  int host = openHostPort((*sim)->ptyPath());
  ASSERT_TRUE(eventually([&] { return sessions("opened") == 1; }));
  const size_t closes = sessions("closed");
  close(host);
  host = openHostPort((*sim)->ptyPath());
  link.reset();
  EXPECT_TRUE(eventually([&] { return sessions("opened") == 2; }));
  EXPECT_EQ(sessions("closed"), closes + 1);
  close(host);
}

// A controller on USB whose bus carries nothing of its own.
class UsbStandIn : public UsbPresence {
  void leave(const std::string&, bool) override {}
  void leaveWithoutDrive() override {}
  std::optional<Port> comeBack() override { return std::nullopt; }
};

// The host's bytes on a line the simulator paces at 9600 baud take a second to reach its controller.
// On USB the controller holds them back in the host's queue, as the bus's flow control would: the
// port hears how many are still held, and then that none are. A UART carries them at the port's rate:
// its queue is empty at once.
class PacedSideChannel : public SideChannel, public ::testing::WithParamInterface<bool> {
 protected:
  PacedSideChannel() {
    options.paceBaud = 9600;
    options.paceBitsPerChar = 10;
    if (GetParam()) options.usb = &usb;
  }
  UsbStandIn usb;
};

TEST_P(PacedSideChannel, ThePortHearsWhatTheControllerHoldsBack) {
  sim = std::make_unique<RunningSimulator>(profile, Faults{}, options);
  std::unique_ptr<ps::SimulatorLink> link = ps::SimulatorLink::connect(options.linePeerSocket);
  ASSERT_TRUE(link);
  const int host = openHostPort((*sim)->ptyPath());
  ASSERT_GE(host, 0);
  const std::string block(960, 'x');
  ASSERT_EQ(write(host, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  if (!GetParam()) {
    EXPECT_EQ(link->peer()->heldOutput(), 0u);
  } else {
    uint32_t most = 0;
    EXPECT_TRUE(eventually([&] {
      const uint32_t held = link->peer()->heldOutput();
      most = std::max(most, held);
      return most > 0 && held == 0;
    }));
    EXPECT_LE(most, block.size());
  }
  close(host);
}

INSTANTIATE_TEST_SUITE_P(Lines, PacedSideChannel, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OnUsb" : "OnAUart"; });

// A simulator that knows no such question answers it like any request: it holds nothing back.
TEST_F(SideChannel, ASimulatorThatDoesNotKnowTheQuestionHoldsNothing) {
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, options.linePeerSocket.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::thread oldSimulator([listener] {
    const int client = accept(listener, nullptr, nullptr);
    char byte;
    while (read(client, &byte, 1) == 1)
      if (byte == '\n' && write(client, "OK\n", 3) != 3) break;
    close(client);
  });
  std::unique_ptr<ps::SimulatorLink> link = ps::SimulatorLink::connect(options.linePeerSocket);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->peer()->heldOutput(), 0u);
  link.reset();
  oldSimulator.join();
  close(listener);
}

TEST_F(SideChannel, NothingListeningMeansNoLink) {
  EXPECT_EQ(ps::SimulatorLink::connect(options.linePeerSocket), nullptr);
}

// The simulator's end alone, served from the test's thread: what a client has done is all taken
// once a turn finds nothing more.
class SideChannelServer : public ::testing::Test {
 protected:
  SideChannelServer() { peer->setCloseObserver([this] { ++closes; }); }
  void serveWhatCame() {
    for (;;) {
      std::vector<pollfd> fds;
      server.addPollFds(fds);
      if (poll(fds.data(), fds.size(), 0) <= 0) return;
      server.handle(fds);
    }
  }
  int connectPort() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, server.path().c_str(), sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  testsupport::TempFolder folder;
  std::shared_ptr<ps::LinePeer> peer = std::make_shared<ps::LinePeer>();
  LinePeerServer server{(folder / "side.sock").string(), peer};
  int closes = 0;
};

// A second simulator or program that checks whether this one is gone connects and leaves without
// a word, in the middle of another program's job: the job's port stays open, its DTR on.
TEST_F(SideChannelServer, ACheckWhetherTheSimulatorIsGoneIsNoClose) {
  int port = connectPort();
  ASSERT_EQ(write(port, "DTR 1\n", 6), 6);
  serveWhatCame();
  ASSERT_TRUE(peer->level(ps::LineSignal::Dtr));

  EXPECT_FALSE(ps::simulatorGone(server.path()));
  serveWhatCame();
  EXPECT_TRUE(peer->level(ps::LineSignal::Dtr));
  EXPECT_EQ(closes, 0);

  close(port);
  serveWhatCame();
  EXPECT_FALSE(peer->level(ps::LineSignal::Dtr));
  EXPECT_EQ(closes, 1) << "a port that goes closes";
}

TEST(SideChannelLines, RequestsRoundTrip) {
  ps::ParsedRequest breakOn = ps::parseRequestLine(ps::requestLine(ps::LineEvent{0, ps::LineSignal::Break, true}));
  ASSERT_TRUE(breakOn.line);
  EXPECT_EQ(breakOn.line->signal, ps::LineSignal::Break);
  EXPECT_TRUE(breakOn.line->on);
  ps::DeviceControlBlock dcb;
  dcb.BaudRate = 19200;
  dcb.Parity = ps::kEvenParity;
  ps::ParsedRequest settings = ps::parseRequestLine(ps::requestLine(dcb));
  ASSERT_TRUE(settings.settings);
  EXPECT_EQ(settings.settings->BaudRate, 19200u);
  EXPECT_EQ(settings.settings->Parity, ps::kEvenParity);
  EXPECT_TRUE(ps::parseRequestLine("HELD").heldOutput);
  for (const char* garbage : {"", "DTR", "DTR 2", "SETTINGS 9600", "HELLO 1", "HELDX"}) {
    ps::ParsedRequest nothing = ps::parseRequestLine(garbage);
    EXPECT_FALSE(nothing.line || nothing.settings || nothing.heldOutput) << garbage;
  }
}

}  // namespace
}  // namespace ctrlsim::test
