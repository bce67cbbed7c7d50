// The controller listens at the settings of its current state; what a host sends under others
// is garbled on a real UART, so it is dropped and noted. In modes 2 and 3 the Modbus slave shares
// the line with the terminal and stays silent on frames for other slaves.
#include "SimFixture.h"

namespace ctrlsim::test {
namespace {

class LineSettingsTest : public SimTest {};

TEST_F(LineSettingsTest, KernelFramesAtTheBootRomRateGetNoAnswer) {
  Profile profile;
  profile.downloadMode = 0;
  profile.line.bootRom = "9600 8N1";
  profile.line.kernel = "57600 8N1";
  start(profile).lineSettings("9600 8N1");
  sim->setModemLines(true, false);
  EXPECT_EQ(exchange({0x18}), bVect{0x11});
  exchange({0x00, 0x80, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x2E});
  exchange({0x40, 0x00, 0x00, 0x00, 0x00});
  ASSERT_EQ(sim->state(), Controller::State::Kernel);

  bVect transferUnit{0xFE, 0x07, 0x1B, 0x00};
  EXPECT_EQ(exchange(transferUnit), bVect{}) << "the job forgot to switch to the kernel's rate";
  EXPECT_TRUE(sim->transcript().contains("dropped 4 bytes sent at 9600 8N1: the controller listens at 57600 8N1"));
  sim->lineSettings("57600 8N1");
  EXPECT_EQ(exchange(transferUnit).size(), 4u);
}

TEST_F(LineSettingsTest, TerminalAndModbusEachAtTheirOwnSettings) {
  Profile profile;
  profile.downloadMode = 2;
  start(profile).lineSettings("19200 8E1");
  bVect identify = withModbusCrc({0x01, 0x03, 0xFF, 0x41, 0x00, 0x01});
  EXPECT_EQ(exchange(identify).size(), 7u);
  EXPECT_EQ(exchange(text("CRCE\r\n")), bVect{}) << "terminal text at the Modbus settings is no command";
  sim->lineSettings("921600 8N1");
  EXPECT_EQ(asString(exchange(text("CRCE\r\n"))), "CRCE\r\n00000000\r\n>");
  sim->lineSettings("115200 8N1");
  EXPECT_EQ(exchange(text("CRCE\r\n")), bVect{});
  EXPECT_TRUE(sim->transcript().contains("the controller listens at 19200 8E1 or 19200 8E1 or 921600 8N1"));
}

// Frames for another slave, a printable address among them, and broadcasts are dropped whole:
// the terminal never sees them, so it never answers "Unknown command" on the bus.
TEST_F(LineSettingsTest, FramesForOtherSlavesAreDroppedWhole) {
  Profile profile;
  profile.downloadMode = 3;
  struct Case {
    const char* line;  // empty: the host's settings are not known
    uint8_t slave;
  };
  for (Case c : {Case{"19200 8E1", 0x41}, Case{"19200 8E1", 0x00}, Case{"", 0x00}, Case{"", 0x05}}) {
    SCOPED_TRACE(std::string(c.line) + " slave " + std::to_string(c.slave));
    start(profile);
    if (*c.line) sim->lineSettings(c.line);
    sim->receive(withModbusCrc({c.slave, 0x03, 0xFF, 0x41, 0x00, 0x01}));
    pass(50);
    EXPECT_EQ(wire.take(), bVect{});
    EXPECT_TRUE(sim->transcript().contains("request for slave " + std::to_string(c.slave) + " dropped whole"));
    EXPECT_EQ(exchange(withModbusCrc({0x01, 0x03, 0xFF, 0x41, 0x00, 0x01})).size(), 7u) << "the next frame for this slave";
  }
}

}  // namespace
}  // namespace ctrlsim::test
