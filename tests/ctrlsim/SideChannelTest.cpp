// The side channel between a port of one process and a simulator of another, both ends of it in
// this process: requests are taken before the port goes on, inputs come back, and a client that
// vanishes closes its port, unless it never was one.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "HostPort.h"
#include "platform/serial/SimulatorLink.h"
#include "support/TempFolder.h"
#include "tools/ctrlsim/sim/LinePeerServer.h"
#include "tools/ctrlsim/sim/Simulator.h"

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
  for (const char* garbage : {"", "DTR", "DTR 2", "SETTINGS 9600", "HELLO 1"}) {
    ps::ParsedRequest nothing = ps::parseRequestLine(garbage);
    EXPECT_FALSE(nothing.line || nothing.settings) << garbage;
  }
}

}  // namespace
}  // namespace ctrlsim::test
