// The master over TCP against libmodbus, an independent server on a real loopback socket.
#include <gtest/gtest.h>

#include "framework/Excpt.h"
#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/EnglishTexts.h"
#include "links/modbus/support/TempJobLog.h"
#include "tools/modbuspeer/LibmodbusServer.h"

using MODBUS::TModbusMaster;
using MODBUS::TRegisters;
using modbuspeer::LibmodbusServer;

namespace {

constexpr uint8_t Slave = 1;
constexpr uint16_t Pid = MODBUS::ProtocolIdentifier;

class TcpMaster : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(master.ConnectTCP(Varnu::Str(u"127.0.0.1"), server->port())); }

  // The message of the ModbusException the call raises, or "" when it raises none.
  template <typename Call>
  static std::string raisedMessage(Call call) {
    try {
      call();
    } catch (const ModbusException& error) {
      return error.what();
    }
    return "";
  }

  modbustest::EnglishTexts english;
  modbustest::TempJobLog jobLog;
  std::unique_ptr<LibmodbusServer> server = LibmodbusServer::tcp();
  TModbusMaster master;
};

TEST_F(TcpMaster, ReadsTheServersRegisters) {
  server->setRegisters(0xFDE8, {0x4142, 0x4300, 0xFFFF, 0x0001});
  const TRegisters registers = master.ReadHoldingRegisters(Slave, 0xFDE8, 4, false, 1, Pid);
  EXPECT_EQ(registers, (TRegisters(bVect{0x41, 0x42, 0x43, 0x00, 0xFF, 0xFF, 0x00, 0x01})));
  EXPECT_EQ(master.SuccessesInRow(), 1);
}

TEST_F(TcpMaster, WritesLandInTheServersTable) {
  EXPECT_EQ(master.PresetSingleRegister(Slave, 0xF010, 0xBEEF, 1, Pid), 0xBEEF);
  TRegisters values;
  for (uint16_t value : {0x0102, 0x0304, 0x0506}) values.Add(value);
  master.PresetMultipleRegisters(Slave, 0xF020, 3, values, 2, Pid);
  EXPECT_EQ(server->registers(0xF010, 1), std::vector<uint16_t>{0xBEEF});
  EXPECT_EQ(server->registers(0xF020, 3), (std::vector<uint16_t>{0x0102, 0x0304, 0x0506}));
}

TEST_F(TcpMaster, ExceptionRepliesGiveEmptyReadsOrTheirTextWhenRaising) {
  struct Case {
    uint16_t start;
    int32_t count;
    bool alternativeRead;
    const char* raised;
  };
  const Case cases[] = {
      {0x0000, 1, false, "Error: Illegal data address"},
      {0xF000, 200, false, "Error: Illegal data value"},  // more than a reply can hold
      {0xF000, 1, true, "Error: Illegal function"},        // libmodbus knows no 0x33
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raised);
    master.RaiseErrors = false;
    EXPECT_TRUE(master.ReadHoldingRegisters(Slave, c.start, c.count, c.alternativeRead, 1, Pid).empty());
    master.RaiseErrors = true;
    EXPECT_EQ(raisedMessage([&] { master.ReadHoldingRegisters(Slave, c.start, c.count, c.alternativeRead, 1, Pid); }),
              c.raised);
  }
  // Exception replies are answers: they do not count as failed receptions.
  EXPECT_EQ(master.FailuresInRow(), 0);
}

TEST_F(TcpMaster, RefusedWritesRaiseWhateverRaiseErrorsSays) {
  EXPECT_EQ(raisedMessage([&] { master.PresetSingleRegister(Slave, 0x0010, 1, 1, Pid); }), "Error on response length");
  // 130 values exceed what one request may carry; the byte count is sent in 8 bits (4).
  TRegisters values(bVect(260, 0x11));
  EXPECT_EQ(raisedMessage([&] { master.PresetMultipleRegisters(Slave, 0xF000, 130, values, 2, Pid); }),
            "Error on response length");
  EXPECT_EQ(server->registers(0xF000, 1), std::vector<uint16_t>{0});
}

TEST_F(TcpMaster, ReconnectsAfterTheServerDroppedTheConnection) {
  server->dropConnection();
  // The first transaction may still find the dropped socket open and fail; the next one
  // reconnects.
  master.ReadHoldingRegisters(Slave, 0xF000, 1, false, 1, Pid);
  EXPECT_EQ(master.ReadHoldingRegisters(Slave, 0xF000, 1, false, 2, Pid).size(), 1u);
  const auto lines = jobLog.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Reconnected"), lines.end()) << ::testing::PrintToString(lines);
}

TEST(TcpMasterLink, ConnectingWhereNothingListensFailsAfterLoggingConnected) {
  modbustest::TempJobLog jobLog;
  uint16_t port = 0;
  {
    const auto server = LibmodbusServer::tcp();
    port = server->port();
  }
  TModbusMaster master;
  EXPECT_FALSE(master.ConnectTCP(Varnu::Str(u"127.0.0.1"), port));
  EXPECT_EQ(master.Transport(), MODBUS::ConnectionTcp);
  EXPECT_EQ(jobLog.lines(), std::vector<std::string>{"Connected"});
}

TEST(TcpMasterLink, ATransactionWithoutAReachableServerRaisesUnavailableConnection) {
  modbustest::EnglishTexts english;
  modbustest::TempJobLog jobLog;
  uint16_t port = 0;
  {
    const auto server = LibmodbusServer::tcp();
    port = server->port();
  }
  TModbusMaster master;
  master.ConnectTCP(Varnu::Str(u"127.0.0.1"), port);
  try {
    master.ReadHoldingRegisters(Slave, 0xF000, 1, false, 1, Pid);
    FAIL() << "no exception";
  } catch (const ModbusException& error) {
    EXPECT_STREQ(error.what(), "Unavailable connection");
  }
  EXPECT_EQ(jobLog.lines(), (std::vector<std::string>{"Connected", "Reconnected", "Reconnected Error"}));
}

}  // namespace
