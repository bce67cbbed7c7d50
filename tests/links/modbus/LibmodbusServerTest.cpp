// The master against libmodbus, an independent server, over a real loopback socket and over RTU
// on a pseudo-terminal through the program's serial-port component.
#include <gtest/gtest.h>

#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/EnglishTexts.h"
#include "links/modbus/support/PeerAddress.h"
#include "links/modbus/support/RaisedMessage.h"
#include "links/modbus/support/ServedLink.h"
#include "links/modbus/support/TempJobLog.h"

using MODBUS::TModbusMaster;
using MODBUS::TRegisters;
using modbustest::Link;
using modbustest::ServedLink;
using modbustest::raisedMessage;
using modbustest::Slave;
using modbustest::Pid;

namespace {

class AgainstLibmodbus : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override { ASSERT_TRUE(link.open(master)); }

  modbustest::EnglishTexts english;
  modbustest::TempJobLog jobLog;
  ServedLink link{GetParam()};
  TModbusMaster master;
};

TEST_P(AgainstLibmodbus, ReadsTheServersRegisters) {
  link.server().setRegisters(0xFDE8, {0x4142, 0x4300, 0xFFFF, 0x0001});
  const TRegisters registers = master.ReadHoldingRegisters(Slave, 0xFDE8, 4, false, 1, Pid);
  EXPECT_EQ(registers, (TRegisters(bVect{0x41, 0x42, 0x43, 0x00, 0xFF, 0xFF, 0x00, 0x01})));
  EXPECT_EQ(master.SuccessesInRow(), 1);
}

TEST_P(AgainstLibmodbus, WritesLandInTheServersTable) {
  EXPECT_EQ(master.PresetSingleRegister(Slave, 0xF010, 0xBEEF, 1, Pid), 0xBEEF);
  TRegisters values;
  for (uint16_t value : {0x0102, 0x0304, 0x0506}) values.Add(value);
  master.PresetMultipleRegisters(Slave, 0xF020, 3, values, 2, Pid);
  EXPECT_EQ(link.server().registers(0xF010, 1), std::vector<uint16_t>{0xBEEF});
  EXPECT_EQ(link.server().registers(0xF020, 3), (std::vector<uint16_t>{0x0102, 0x0304, 0x0506}));
}

TEST_P(AgainstLibmodbus, ExceptionRepliesGiveEmptyReadsOrTheirTextWhenRaising) {
  struct Case {
    uint16_t start;
    int32_t count;
    const char* raised;
  };
  const Case cases[] = {
      {0x0000, 1, "Error: Illegal data address"},
      {0xF000, 200, "Error: Illegal data value"},  // more than a reply can hold
  };
  // libmodbus holds back its refusal of a count out of range for its own response timeout
  // (500 ms), longer than the serial reply timeout after OpenCom.
  master.SetTimeout(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raised);
    master.RaiseErrors = false;
    EXPECT_TRUE(master.ReadHoldingRegisters(Slave, c.start, c.count, false, 1, Pid).empty());
    master.RaiseErrors = true;
    EXPECT_EQ(raisedMessage([&] { master.ReadHoldingRegisters(Slave, c.start, c.count, false, 1, Pid); }), c.raised);
  }
  // Exception replies are answers: they do not count as failed receptions.
  EXPECT_EQ(master.FailuresInRow(), 0);
  EXPECT_EQ(link.server().answered(), 4);
}

TEST_P(AgainstLibmodbus, RefusedWritesRaiseWhateverRaiseErrorsSays) {
  EXPECT_EQ(raisedMessage([&] { master.PresetSingleRegister(Slave, 0x0010, 1, 1, Pid); }), "Error on response length");
  // 130 values exceed what one request may carry; the byte count is sent in 8 bits (4).
  TRegisters values(bVect(260, 0x11));
  EXPECT_EQ(raisedMessage([&] { master.PresetMultipleRegisters(Slave, 0xF000, 130, values, 2, Pid); }),
            "Error on response length");
  EXPECT_EQ(link.server().registers(0xF000, 1), std::vector<uint16_t>{0});
}

INSTANTIATE_TEST_SUITE_P(Links, AgainstLibmodbus, ::testing::Values(Link::Tcp, Link::Rtu), modbustest::linkName);

}  // namespace
