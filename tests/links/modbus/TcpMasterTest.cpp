// What only the TCP link does against libmodbus on a real loopback socket: connecting,
// reconnecting, and the job-log lines of both.
#include <gtest/gtest.h>

#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/EnglishTexts.h"
#include "links/modbus/support/PeerAddress.h"
#include "links/modbus/support/RaisedMessage.h"
#include "links/modbus/support/TempJobLog.h"
#include "tools/modbuspeer/LibmodbusServer.h"

using MODBUS::TModbusMaster;
using modbuspeer::LibmodbusServer;
using modbustest::raisedMessage;
using modbustest::Slave;
using modbustest::Pid;

namespace {

// A loopback port a server listened on a moment ago: nothing listens there now.
uint16_t abandonedPort() { return LibmodbusServer::tcp()->port(); }

class TcpMaster : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(master.ConnectTCP(Varnu::Str(u"127.0.0.1"), server->port())); }

  modbustest::EnglishTexts english;
  modbustest::TempJobLog jobLog;
  std::unique_ptr<LibmodbusServer> server = LibmodbusServer::tcp();
  TModbusMaster master;
};

// Over RTU libmodbus cannot even frame a request with a function it does not know.
TEST_F(TcpMaster, TheAlternativeReadIsRefusedAsAnIllegalFunction) {
  EXPECT_TRUE(master.ReadHoldingRegisters(Slave, 0xF000, 1, true, 1, Pid).empty());
  master.RaiseErrors = true;
  EXPECT_EQ(raisedMessage([&] { master.ReadHoldingRegisters(Slave, 0xF000, 1, true, 2, Pid); }),
            "Error: Illegal function");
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
  TModbusMaster master;
  EXPECT_FALSE(master.ConnectTCP(Varnu::Str(u"127.0.0.1"), abandonedPort()));
  EXPECT_EQ(master.Transport(), MODBUS::ConnectionTcp);
  EXPECT_EQ(jobLog.lines(), std::vector<std::string>{"Connected"});
}

TEST(TcpMasterLink, ATransactionWithoutAReachableServerRaisesUnavailableConnection) {
  modbustest::EnglishTexts english;
  modbustest::TempJobLog jobLog;
  TModbusMaster master;
  master.ConnectTCP(Varnu::Str(u"127.0.0.1"), abandonedPort());
  EXPECT_EQ(raisedMessage([&] { master.ReadHoldingRegisters(Slave, 0xF000, 1, false, 1, Pid); }),
            "Unavailable connection");
  EXPECT_EQ(jobLog.lines(), (std::vector<std::string>{"Connected", "Reconnected", "Reconnected Error"}));
}

}  // namespace
