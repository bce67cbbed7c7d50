// Our master and libmodbus's client send the same operations to a peer that records the bytes:
// the requests must be identical, transaction ids included.
#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/ScriptedTcpPeer.h"
#include "links/modbus/support/TempJobLog.h"

using modbustest::ScriptedTcpPeer;

namespace {

constexpr uint8_t Slave = 1;
const std::vector<uint16_t> writtenValues = {0x0102, 0xA0B0, 0xFFFF};

void answer(ScriptedTcpPeer::Connection& connection, const bVect& request, int) {
  connection.send(ScriptedTcpPeer::cannedReply(request));
}

std::vector<bVect> libmodbusRequests() {
  ScriptedTcpPeer peer(answer);
  modbus_t* client = modbus_new_tcp("127.0.0.1", peer.port());
  EXPECT_EQ(modbus_connect(client), 0);
  modbus_set_slave(client, Slave);
  uint16_t read[8];
  EXPECT_EQ(modbus_read_registers(client, 0xFDE8, 8, read), 8);
  EXPECT_EQ(modbus_write_register(client, 0xF010, 0x1234), 1);
  EXPECT_EQ(modbus_write_registers(client, 0xF020, 3, writtenValues.data()), 3);
  modbus_close(client);
  modbus_free(client);
  return peer.requests();
}

std::vector<bVect> ourRequests() {
  modbustest::TempJobLog jobLog;
  ScriptedTcpPeer peer(answer);
  MODBUS::TModbusMaster master;
  EXPECT_TRUE(master.ConnectTCP(Varnu::Str(u"127.0.0.1"), peer.port()));
  // libmodbus numbers its requests from 1, as the program's callers do.
  EXPECT_EQ(master.ReadHoldingRegisters(Slave, 0xFDE8, 8, false, 1, MODBUS::ProtocolIdentifier).size(), 8u);
  EXPECT_EQ(master.PresetSingleRegister(Slave, 0xF010, 0x1234, 2, MODBUS::ProtocolIdentifier), 0x1234);
  MODBUS::TRegisters values;
  for (const uint16_t value : writtenValues) values.Add(value);
  master.PresetMultipleRegisters(Slave, 0xF020, 3, values, 3, MODBUS::ProtocolIdentifier);
  return peer.requests();
}

TEST(GoldenFrames, TcpRequestsMatchLibmodbusByteForByte) {
  const std::vector<bVect> theirs = libmodbusRequests();
  ASSERT_EQ(theirs.size(), 3u);
  EXPECT_EQ(ourRequests(), theirs);
}

}  // namespace
