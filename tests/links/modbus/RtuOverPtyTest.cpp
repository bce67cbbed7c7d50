// What only the RTU link does, through the program's serial-port component on a pseudo-terminal:
// the line it opens, a slave address nobody answers, a device that vanishes and a port it cannot
// open.
#include <gtest/gtest.h>

#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/EnglishTexts.h"
#include "links/modbus/support/PeerAddress.h"
#include "links/modbus/support/RaisedMessage.h"
#include "links/modbus/support/ServedLink.h"
#include "platform/serial/LinePeer.h"
#include "support/TempProgramLog.h"

using MODBUS::TModbusMaster;
using modbustest::Link;
using modbustest::ServedLink;
using modbustest::raisedMessage;
using modbustest::Slave;
namespace ps = platform::serial;

namespace {

class RtuOverPty : public ::testing::Test {
 protected:
  RtuOverPty() { ps::attachLinePeer(link.devicePath(), line); }
  ~RtuOverPty() override { ps::detachLinePeer(link.devicePath()); }

  modbustest::EnglishTexts english;
  ServedLink link{Link::Rtu};
  // What the port asks of the line, which a pseudo-terminal cannot carry.
  std::shared_ptr<ps::LinePeer> line = std::make_shared<ps::LinePeer>();
  TModbusMaster master;
};

TEST_F(RtuOverPty, OpenComSetsTheLineAndKeepsDtrAndRtsDropped) {
  struct Case {
    int32_t parityCode;
    int16_t stopBits;
    uint8_t parity;
    uint8_t stopBitsCode;
  };
  const Case cases[] = {
      {2, 1, ps::kEvenParity, ps::kOneStopBit},  {0, 2, ps::kNoParity, ps::kTwoStopBits},
      {1, 1, ps::kOddParity, ps::kOneStopBit},   {3, 1, ps::kMarkParity, ps::kOneStopBit},
      {4, 1, ps::kSpaceParity, ps::kOneStopBit}, {7, 1, ps::kNoParity, ps::kOneStopBit},
  };
  // Each OpenCom closes the port it finds open and opens it again with its own settings.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parityCode);
    ASSERT_TRUE(master.OpenCom(ServedLink::ComNumber, 19200, c.parityCode, c.stopBits, true));
    const std::vector<ps::DeviceControlBlock> log = line->settingsLog();
    ASSERT_FALSE(log.empty());
    const ps::DeviceControlBlock& settings = log.back();
    EXPECT_EQ(settings.BaudRate, 19200u);
    EXPECT_EQ(settings.ByteSize, 8);
    EXPECT_EQ(settings.Parity, c.parity);
    EXPECT_EQ(settings.StopBits, c.stopBitsCode);
  }
  for (const ps::LineEvent& event : line->events()) EXPECT_FALSE(event.on);
  EXPECT_EQ(master.ReadHoldingRegisters(Slave, 0xF000, 1, false, 1, 0).size(), 1u);
}

// libmodbus then takes the next frame on the line for the other slave's reply and drops it, as on
// a shared bus: nothing is asked of slave 1 after this.
TEST_F(RtuOverPty, AnotherSlavesAddressGoesUnansweredLikeASilentLine) {
  ASSERT_TRUE(link.open(master));
  constexpr uint8_t OtherSlave = 2;
  EXPECT_TRUE(master.ReadHoldingRegisters(OtherSlave, 0xF000, 1, false, 1, 0).empty());
  EXPECT_EQ(master.FailuresInRow(), 1);
  master.RaiseErrors = true;
  EXPECT_EQ(raisedMessage([&] { master.ReadHoldingRegisters(OtherSlave, 0xF000, 1, false, 2, 0); }),
            "Null response or timeout expired!");
  EXPECT_EQ(link.server().answered(), 0);
}

TEST_F(RtuOverPty, AVanishedDeviceFailsEveryTransactionWithoutHangingThePort) {
  ASSERT_TRUE(link.open(master));
  ASSERT_EQ(master.ReadHoldingRegisters(Slave, 0xF000, 1, false, 1, 0).size(), 1u);
  link.unplug();
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_TRUE(master.ReadHoldingRegisters(Slave, 0xF000, 1, false, 2, 0).empty());
  EXPECT_EQ(raisedMessage([&] { master.PresetSingleRegister(Slave, 0xF010, 1, 3, 0); }),
            "Error on response length");
  EXPECT_TRUE(master.CloseCom());
}

TEST_F(RtuOverPty, AComNameBoundToNothingIsLoggedAndReportedByFalse) {
  testsupport::TempProgramLog programLog;
  // Past the automatic names and not in the test's registry file.
  EXPECT_FALSE(master.OpenCom(99, 19200, 2, 1, true));
  EXPECT_FALSE(master.IsOpen());
  const auto entries = programLog.entries();
  ASSERT_EQ(entries.size(), 1u);
  // The component's own message follows the master's text.
  EXPECT_NE(entries[0].find("\tModbusMaster\tTModbusMaster::OpenCom:"), std::string::npos) << entries[0];
  EXPECT_NE(entries[0].find("\tException COM port open: ie_BadId"), std::string::npos) << entries[0];
}

}  // namespace
