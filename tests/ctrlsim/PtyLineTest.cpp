// The simulator on a real pseudo-terminal: a mode-3 job as the host runs it, with the port closed
// and opened again between its stages: identification, the update, the log after the restart and
// the report.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include "HostPort.h"
#include "platform/serial/LinePeer.h"
#include "tools/ctrlsim/sim/PtyLine.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace ctrlsim::test {
namespace {

void send(int fd, const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

TEST(PtyLine, Mode3UpdateAcrossTheHostsCloseAndReopen) {
  Profile profile;
  profile.downloadMode = 3;
  profile.fileEndIdleMs = 200;
  profile.restartMs = 300;
  profile.logDelayMs = 20;
  profile.programMs = 20;
  profile.id.model = "LUMEN-8";
  SimulatorOptions options;
  options.pty = true;
  RunningSimulator sim(profile, Faults{}, options);
  std::string path = sim->ptyPath();

  // The job identifies the controller over Modbus RTU with a reader of its own, then lets go.
  modbus_t* reader = modbus_new_rtu(path.c_str(), 19200, 'E', 8, 1);
  ASSERT_NE(reader, nullptr);
  modbus_set_slave(reader, 1);
  ASSERT_EQ(modbus_connect(reader), 0) << modbus_strerror(errno);
  uint16_t model[8] = {};
  EXPECT_EQ(modbus_read_registers(reader, 0xFDE8, 8, model), 8) << modbus_strerror(errno);
  EXPECT_EQ(model[0], ('L' << 8) | 'U');
  modbus_close(reader);
  modbus_free(reader);

  int host = openHostPort(path);
  ASSERT_GE(host, 0);
  std::string reply;
  send(host, "\r");
  ASSERT_TRUE(readUntil(host, reply, "Unknown command"));
  send(host, "program\r");
  std::string image(5000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 31);
  for (size_t sent = 0; sent < image.size(); sent += 2048) {
    send(host, image.substr(sent, 2048));
    size_t total = std::min(sent + 2048, image.size());
    ASSERT_TRUE(readUntil(host, reply, std::to_string(total) + "\r\n")) << reply;
  }
  ASSERT_TRUE(readUntil(host, reply, "len=5000"));
  close(host);

  // The host tries the port until the restarted controller has it back.
  reply.clear();
  host = openHostPort(path);
  ASSERT_GE(host, 0);
  EXPECT_TRUE(readUntil(host, reply, "Program END (0)")) << reply;
  EXPECT_NE(reply.find("Program START"), std::string::npos);
  close(host);

  // The report: opened once more, a CR to see the terminal is alive, then the report file.
  reply.clear();
  host = openHostPort(path);
  ASSERT_GE(host, 0);
  send(host, "\r");
  ASSERT_TRUE(readUntil(host, reply, "Unknown command")) << reply;
  send(host, "type 1:\\info.txt\r\n");
  EXPECT_TRUE(readUntil(host, reply, "UPDATE OK")) << reply;
  close(host);

  sim->inspect([&](Controller& c) {
    EXPECT_EQ(c.storage().program, bVect(image.begin(), image.end()));
    EXPECT_TRUE(c.transcript().contains("port closed by the host"));
  });
}

TEST(PtyLine, VanishingPortComesBackUnderANewPath) {
  Profile profile;
  profile.downloadMode = 2;
  profile.fileEndIdleMs = 100;
  profile.programMs = 10;
  profile.restartMs = 200;
  Faults faults;
  faults.add(Faults::parse("vanish"));
  SimulatorOptions options;
  options.pty = true;
  RunningSimulator sim(profile, std::move(faults), options);
  std::mutex lock;
  std::condition_variable changed;
  std::string newPath;
  sim->onNewPtyPath([&](const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    newPath = path;
    changed.notify_all();
  });

  const std::string before = sim->ptyPath();
  int host = openHostPort(before);
  ASSERT_GE(host, 0);
  std::string reply;
  send(host, "program\r\n");
  ASSERT_TRUE(readUntil(host, reply, "user space"));
  send(host, std::string(100, 'A'));
  ASSERT_TRUE(readUntil(host, reply, "P\r\n")) << reply;
  char byte;
  pollfd hangup{host, POLLIN, 0};
  EXPECT_EQ(poll(&hangup, 1, kHangMs), 1);
  EXPECT_LE(read(host, &byte, 1), 0) << "the old port is gone";
  close(host);
  EXPECT_EQ(platform::serial::findLinePeer(before), nullptr) << "a port of this process on the old path reaches nobody";

  std::unique_lock<std::mutex> guard(lock);
  ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(kHangMs), [&] { return !newPath.empty(); }));
  host = openHostPort(newPath);
  ASSERT_GE(host, 0);
  reply.clear();
  send(host, "\r");
  EXPECT_TRUE(readUntil(host, reply, "Unknown command"));
  close(host);
}

TEST(PtyLine, PacedLineGivesEachCharacterItsWireTime) {
  Profile profile;
  profile.downloadMode = 3;
  SimulatorOptions options;
  options.pty = true;
  options.paceBaud = 9600;
  options.paceBitsPerChar = 10;  // 8N1: 1042 us a character
  RunningSimulator sim(profile, Faults{}, options);
  int host = openHostPort(sim->ptyPath());
  ASSERT_GE(host, 0);
  auto start = std::chrono::steady_clock::now();
  send(host, "\r");
  std::string reply;
  ASSERT_TRUE(readUntil(host, reply, "\r\n>")) << reply;
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply, "\r\nUnknown command\r\n>");
  EXPECT_GE(elapsed, std::chrono::microseconds(21 * 10 * 1000000 / 9600)) << "one character in, twenty out";
  close(host);
}

// The loop comes round to the host's byte late: the answer goes out as the byte's time on the line
// allows, not a character time after the loop's lateness.
TEST(PtyLine, AnAnswerIsNotHeldBackForTheLoopsLateness) {
  PtyLine line;
  line.pace(9600, 10);  // 1042 us a character
  int host = openHostPort(line.path());
  ASSERT_GE(host, 0);
  send(host, "?");
  bool answered = false;
  const auto answer = [&](const bVect&) {
    line.write({'!'});
    answered = true;
  };
  // A busy machine may come to the line only once the question is due: it is answered at once then.
  ASSERT_TRUE(eventually([&] {
    line.deliver(answer);
    return answered || line.holdsReceived();
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  line.deliver(answer);
  line.flush();
  ASSERT_TRUE(answered);
  ASSERT_FALSE(line.sending());
  std::string reply;
  EXPECT_TRUE(readUntil(host, reply, "!"));
  close(host);
}

// What the serial layer does for a port opened on the pty's path: it reports the port's line
// requests to the peer attached there.
TEST(PtyLine, SideChannelCarriesModemLinesBreakAndSettings) {
  using platform::serial::LineSignal;
  Profile profile;
  profile.downloadMode = 0;
  SimulatorOptions options;
  options.pty = true;
  RunningSimulator sim(profile, Faults{}, options);
  std::shared_ptr<platform::serial::LinePeer> peer = platform::serial::findLinePeer(sim->ptyPath());
  ASSERT_NE(peer, nullptr);

  peer->record(LineSignal::Dtr, true);
  EXPECT_EQ(sim->inspect([](Controller& c) { return c.state(); }), Controller::State::BootRom);
  peer->record(LineSignal::Dtr, false);
  EXPECT_EQ(sim->inspect([](Controller& c) { return c.state(); }), Controller::State::Run);
  sim->inspect([](Controller& c) {
    EXPECT_EQ(c.transcript().count("DTR on, RTS off"), 1u);
    EXPECT_EQ(c.transcript().count("DTR off, RTS off"), 1u);
  });

  platform::serial::DeviceControlBlock dcb;
  dcb.BaudRate = 19200;
  dcb.Parity = platform::serial::kEvenParity;
  peer->recordSettings(dcb);
  EXPECT_TRUE(eventually([&] { return sim->inspect([](Controller& c) { return c.transcript().contains("line settings 19200 8E1"); }); }));
}

TEST(PtyLine, BreakRequestWakesTheTerminal) {
  Profile profile;
  profile.downloadMode = 2;
  SimulatorOptions options;
  options.pty = true;
  RunningSimulator sim(profile, Faults{}, options);
  int host = openHostPort(sim->ptyPath());
  ASSERT_GE(host, 0);
  // The host has the port open once the loop has seen it; until then the banner would be lost.
  ASSERT_TRUE(eventually([&] { return sim->inspect([](Controller& c) { return c.transcript().contains("port opened"); }); }));
  platform::serial::findLinePeer(sim->ptyPath())->record(platform::serial::LineSignal::Break, true);
  std::string reply;
  EXPECT_TRUE(readUntil(host, reply, "Kelm terminal"));
  close(host);
}

// A mode-2 controller on a pty paced at 8N1 and the given rate, and the host's end of it, open
// once the simulator's loop has seen it opened.
class PacedTerminal {
 public:
  PacedTerminal(uint32_t baud, uint32_t fileEndIdleMs) : sim(profileOf(fileEndIdleMs), Faults{}, optionsAt(baud)) {
    host = openHostPort(sim->ptyPath());
    if (host >= 0) opened = eventually([this] { return said("port opened"); });
  }
  ~PacedTerminal() {
    if (host >= 0) close(host);
  }
  bool said(const std::string& text) {
    return sim->inspect([&text](Controller& c) { return c.transcript().contains(text); });
  }

  RunningSimulator sim;
  int host = -1;
  bool opened = false;

 private:
  static Profile profileOf(uint32_t fileEndIdleMs) {
    Profile profile;
    profile.downloadMode = 2;
    profile.fileEndIdleMs = fileEndIdleMs;
    return profile;
  }
  static SimulatorOptions optionsAt(uint32_t baud) {
    SimulatorOptions options;
    options.pty = true;
    options.paceBaud = baud;
    options.paceBitsPerChar = 10;
    return options;
  }
};

// Linux sets a break only once the bytes written before it have left: the file they belong to is
// whole when the break drops it, and none of them is taken for a command after it. Nor is a byte
// written after it taken for the file: here a host breaks off a file and sends a carriage return,
// and the loop that hands the paced bytes on comes round in time, or only once the break and the
// return are both due.
void breakOffAFile(bool loopLate) {
  PacedTerminal line(9600, Profile{}.fileEndIdleMs);
  ASSERT_TRUE(line.opened);
  send(line.host, "program\r\n");
  std::string reply;
  ASSERT_TRUE(readUntil(line.host, reply, "user space"));
  send(line.host, std::string(300, 'a'));
  ASSERT_TRUE(eventually([&] { return line.said("RX 61"); }));
  platform::serial::findLinePeer(line.sim->ptyPath())->record(platform::serial::LineSignal::Break, true);
  send(line.host, "\r");
  if (loopLate) {
    // The loop takes the return from the line first (it is then held for its time), then waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    line.sim->inspect([](Controller&) { std::this_thread::sleep_for(std::chrono::milliseconds(600)); });
  }
  ASSERT_TRUE(readUntil(line.host, reply, "Unknown command"));
  EXPECT_TRUE(line.said("break aborts the file transfer"));
  const std::string banner = "Kelm terminal\r\n>";
  EXPECT_TRUE(reply.substr(reply.find(banner) + banner.size()).starts_with("\r\nUnknown command")) << "a file byte taken for a command";
  EXPECT_FALSE(line.said("overlong line"));
  EXPECT_TRUE(line.sim->inspect([](Controller& c) { return c.storage().program.empty(); }));
}

TEST(PtyLine, BreakOnAPacedLineFollowsTheBytesWrittenBeforeIt) { breakOffAFile(false); }

TEST(PtyLine, BreakComesBeforeTheBytesWrittenAfterItHoweverLateTheLoop) { breakOffAFile(true); }

// The terminal hears silence only once its own text has left: on a line this slow its echo and
// invitation take 3.9 s, longer than the pause that ends a file, and the file is still awaited
// when the invitation's last byte reaches the host, which then sends it.
TEST(PtyLine, TheTerminalsSilenceStartsWhenItsOwnTextHasLeft) {
  PacedTerminal line(100, 2000);
  ASSERT_TRUE(line.opened);
  send(line.host, "orma\r\n");
  std::string reply;
  ASSERT_TRUE(readUntil(line.host, reply, "orma pages\r\n"));
  ASSERT_FALSE(line.said("bytes received")) << "the file ended while the invitation was on its way";
  send(line.host, "pages");
  EXPECT_TRUE(readUntil(line.host, reply, "*"));
}

}  // namespace
}  // namespace ctrlsim::test
