// Our master and libmodbus's client send the same operations to a peer that records the bytes:
// the requests must be identical, transaction ids included.
#include <gtest/gtest.h>

#include <modbus/modbus.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "links/SioPortSupport.h"
#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/PeerAddress.h"
#include "links/modbus/support/ScriptedTcpPeer.h"
#include "links/modbus/support/TempJobLog.h"

using modbustest::ScriptedTcpPeer;
using modbustest::Slave;

namespace {

const std::vector<uint16_t> writtenValues = {0x0102, 0xA0B0, 0xFFFF};

// The requests each side sends: a read of 8 registers, a write of one, a write of 3.
constexpr std::size_t Operations = 3;

void libmodbusOperations(modbus_t* client) {
  modbus_set_slave(client, Slave);
  uint16_t read[8];
  EXPECT_EQ(modbus_read_registers(client, 0xFDE8, 8, read), 8);
  EXPECT_EQ(modbus_write_register(client, 0xF010, 0x1234), 1);
  EXPECT_EQ(modbus_write_registers(client, 0xF020, 3, writtenValues.data()), 3);
}

// libmodbus numbers its requests from 1, as the program's callers do.
void ourOperations(MODBUS::TModbusMaster& master) {
  EXPECT_EQ(master.ReadHoldingRegisters(Slave, 0xFDE8, 8, false, 1, MODBUS::ProtocolIdentifier).size(), 8u);
  EXPECT_EQ(master.PresetSingleRegister(Slave, 0xF010, 0x1234, 2, MODBUS::ProtocolIdentifier), 0x1234);
  MODBUS::TRegisters values;
  for (const uint16_t value : writtenValues) values.Add(value);
  master.PresetMultipleRegisters(Slave, 0xF020, 3, values, 3, MODBUS::ProtocolIdentifier);
}

void answer(ScriptedTcpPeer::Connection& connection, const bVect& request, int) {
  connection.send(ScriptedTcpPeer::cannedReply(request));
}

std::vector<bVect> libmodbusRequests() {
  ScriptedTcpPeer peer(answer);
  modbus_t* client = modbus_new_tcp("127.0.0.1", peer.port());
  EXPECT_EQ(modbus_connect(client), 0);
  libmodbusOperations(client);
  modbus_close(client);
  modbus_free(client);
  return peer.requests();
}

std::vector<bVect> ourRequests() {
  modbustest::TempJobLog jobLog;
  ScriptedTcpPeer peer(answer);
  MODBUS::TModbusMaster master;
  EXPECT_TRUE(master.ConnectTCP(Varnu::Str(u"127.0.0.1"), peer.port()));
  ourOperations(master);
  return peer.requests();
}

// What a compliant RTU slave answers: the canned TCP reply with its header traded for a CRC.
bVect cannedRtuReply(const bVect& request) {
  bVect asTcp(request.size() + 4);
  asTcp[5] = static_cast<unsigned char>(request.size() - 2);
  std::copy(request.begin(), request.end() - 2, asTcp.begin() + 6);
  const bVect reply = ScriptedTcpPeer::cannedReply(asTcp);
  bVect frame(reply.begin() + 6, reply.end());
  MODBUS::TModbusMaster::AppendCRC(frame);
  return frame;
}

// Each request is answered at once (libmodbus reads one frame at a time, by its own timing).
std::vector<bVect> answerRtuRequests(int fd, std::size_t count) {
  std::vector<bVect> requests;
  bVect pending;
  while (requests.size() < count) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 5000) <= 0) break;
    unsigned char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.insert(pending.end(), buffer, buffer + n);
    if (!MODBUS::TModbusMaster::CheckCRC(pending)) continue;
    const bVect reply = cannedRtuReply(pending);
    if (::write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
    requests.push_back(pending);
    pending.clear();
  }
  return requests;
}

std::vector<bVect> libmodbusRtuRequests() {
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::vector<bVect> requests;
  std::thread slave([&] { requests = answerRtuRequests(pair[1], Operations); });
  modbus_t* client = modbus_new_rtu("/dev/null", 19200, 'E', 8, 1);
  modbus_set_socket(client, pair[0]);
  libmodbusOperations(client);
  slave.join();
  modbus_set_socket(client, -1);
  modbus_free(client);
  ::close(pair[0]);
  ::close(pair[1]);
  return requests;
}

// Ours through the program's serial-port component: the bytes as they leave it on the line.
std::vector<bVect> ourRtuRequests() {
  constexpr int32_t ComNumber = 9;
  PtyPair pty;
  RegistryScope registry("COM" + std::to_string(ComNumber) + " = \"" + pty.slavePath() + "\"\n");
  MODBUS::TModbusMaster master;
  EXPECT_TRUE(master.OpenCom(ComNumber, 19200, 2, 1, true));
  // The far end reads as hung up until the port holds the line open: answer only from then on.
  std::vector<bVect> requests;
  std::thread slave([&] { requests = answerRtuRequests(pty.master(), Operations); });
  ourOperations(master);
  slave.join();
  return requests;
}

TEST(GoldenFrames, RtuRequestsMatchLibmodbusByteForByte) {
  const std::vector<bVect> theirs = libmodbusRtuRequests();
  ASSERT_EQ(theirs.size(), Operations);
  EXPECT_EQ(ourRtuRequests(), theirs);
}

TEST(GoldenFrames, TcpRequestsMatchLibmodbusByteForByte) {
  const std::vector<bVect> theirs = libmodbusRequests();
  ASSERT_EQ(theirs.size(), Operations);
  EXPECT_EQ(ourRequests(), theirs);
}

}  // namespace
