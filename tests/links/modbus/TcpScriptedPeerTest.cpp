// The master over TCP against a raw peer of ours that sends what no compliant server sends:
// replies in pieces, noise, cut-off and late replies, silence, and a connection that closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/EnglishTexts.h"
#include "links/modbus/support/PeerAddress.h"
#include "links/modbus/support/RaisedMessage.h"
#include "links/modbus/support/ScriptedTcpPeer.h"
#include "links/modbus/support/TempJobLog.h"

using MODBUS::TModbusMaster;
using MODBUS::TRegisters;
using modbustest::ScriptedTcpPeer;
using modbustest::raisedMessage;
using Lines = std::vector<std::string>;
using modbustest::Slave;
using modbustest::Pid;

namespace {

// For reads whose reply comes: only a hang waits this long, however slowly a loaded machine runs
// the peer's thread (one late reply in a thousand reads under a sanitizer was a read time-out).
constexpr int32_t RepliesComeWithinMs = 10000;
// For tests that wait out a silence, several times.
constexpr int32_t ReadTimeoutMs = 150;

// A read reply holding 0x1234 0x5678.
bVect readReply(uint16_t transactionId) {
  return ScriptedTcpPeer::reply(transactionId, bVect{Slave, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78});
}

const TRegisters expectedRegisters(bVect{0x12, 0x34, 0x56, 0x78});

class TcpPeer : public ::testing::Test {
 protected:
  void start(ScriptedTcpPeer::Script script, int32_t timeoutMs = RepliesComeWithinMs) {
    peer = std::make_unique<ScriptedTcpPeer>(std::move(script));
    master.SetTimeout(timeoutMs);
    ASSERT_TRUE(master.ConnectTCP(Varnu::Str(u"127.0.0.1"), peer->port()));
  }
  // After a read that waited out the short timeout.
  void repliesComeFromNowOn() { master.SetTimeout(RepliesComeWithinMs); }
  TRegisters read(uint16_t transactionId) {
    return master.ReadHoldingRegisters(Slave, 0x0100, 2, false, transactionId, Pid);
  }

  modbustest::EnglishTexts english;
  modbustest::TempJobLog jobLog;
  TModbusMaster master;
  std::unique_ptr<ScriptedTcpPeer> peer;
};

TEST_F(TcpPeer, AReplyInPiecesIsReadWhole) {
  start([](ScriptedTcpPeer::Connection& connection, const bVect& request, int) {
    const bVect reply = readReply(ScriptedTcpPeer::transactionId(request));
    connection.send(bVect(reply.begin(), reply.begin() + 9));
    // The tail comes only once the master has taken in the head and waits on, as on a slow
    // network.
    EXPECT_TRUE(connection.awaitClientRead());
    connection.send(bVect(reply.begin() + 9, reply.end()));
  });
  EXPECT_EQ(read(1), expectedRegisters);
  EXPECT_EQ(jobLog.lines(), Lines{"Connected"});
}

TEST_F(TcpPeer, NoiseBeforeAFrameFailsTheReadAndStartsAfresh) {
  start([](ScriptedTcpPeer::Connection& connection, const bVect& request, int number) {
    bVect bytes;
    if (number == 0) bytes = {0xAA, 0xBB, 0xCC};
    connection.send(bytes << readReply(ScriptedTcpPeer::transactionId(request)));
  });
  EXPECT_TRUE(read(1).empty());
  EXPECT_EQ(read(2), expectedRegisters);
  EXPECT_EQ(jobLog.lines(), (Lines{"Connected", "Bad frame length 256", "Disconnected", "Reconnected"}));
}

TEST_F(TcpPeer, AReplyCutOffBeforeItsHeaderEndsIsAReadTimeout) {
  start([](ScriptedTcpPeer::Connection& connection, const bVect& request, int number) {
    const bVect reply = readReply(ScriptedTcpPeer::transactionId(request));
    connection.send(number == 0 ? bVect(reply.begin(), reply.begin() + 4) : reply);
  }, ReadTimeoutMs);
  EXPECT_TRUE(read(1).empty());
  repliesComeFromNowOn();
  EXPECT_EQ(read(2), expectedRegisters);
  EXPECT_EQ(jobLog.lines(), (Lines{"Connected", "EIdReadTimeout"}));
}

TEST_F(TcpPeer, ABodyThatNeverArrivesDropsTheConnection) {
  start([](ScriptedTcpPeer::Connection& connection, const bVect& request, int number) {
    const bVect reply = readReply(ScriptedTcpPeer::transactionId(request));
    connection.send(number == 0 ? bVect(reply.begin(), reply.begin() + 9) : reply);
  }, ReadTimeoutMs);
  EXPECT_TRUE(read(1).empty());
  repliesComeFromNowOn();
  EXPECT_EQ(read(2), expectedRegisters);
  EXPECT_EQ(jobLog.lines(), (Lines{"Connected", "EIdReadTimeout", "Disconnected", "Reconnected"}));
}

TEST_F(TcpPeer, ALateReplyToAnEarlierRequestIsDiscarded) {
  start([](ScriptedTcpPeer::Connection& connection, const bVect& request, int number) {
    if (number == 0) return;
    bVect late = readReply(1);
    connection.send(late << readReply(ScriptedTcpPeer::transactionId(request)));
  }, ReadTimeoutMs);
  EXPECT_TRUE(read(1).empty());
  repliesComeFromNowOn();
  EXPECT_EQ(read(2), expectedRegisters);
  EXPECT_EQ(jobLog.lines(),
            (Lines{"Connected", "EIdReadTimeout", "Discarded reply of transaction 1 (expected 2)"}));
}

// A frame behind a reply, with the next request's id, must not pass for that request's reply;
// and a peer that closed behind it is found before the request goes out, not after.
class BytesBehindAReply : public TcpPeer, public ::testing::WithParamInterface<bool> {};

TEST_P(BytesBehindAReply, AreDroppedBeforeTheNextRequest) {
  const bool peerCloses = GetParam();
  // The peer's thread may still set it once this body has returned: it lives as long as the script.
  auto delivered = std::make_shared<std::atomic<bool>>(false);
  start([peerCloses, delivered](ScriptedTcpPeer::Connection& connection, const bVect& request, int number) {
    bVect bytes = readReply(ScriptedTcpPeer::transactionId(request));
    if (number == 0) bytes << ScriptedTcpPeer::reply(2, bVect{Slave, 0x03, 0x04, 0x0B, 0xAD, 0x0B, 0xAD});
    connection.send(bytes);
    if (number == 0 && peerCloses) {
      EXPECT_TRUE(connection.closeOnceDelivered());
    }
    *delivered = true;
  });
  EXPECT_EQ(read(1), expectedRegisters);
  for (int waitedMs = 0; !*delivered && waitedMs < 10000; ++waitedMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(read(2), expectedRegisters);
  const Lines expectedLog = peerCloses ? Lines{"Connected", "Reconnected"} : Lines{"Connected"};
  EXPECT_EQ(jobLog.lines(), expectedLog);
}

INSTANTIATE_TEST_SUITE_P(TcpPeer, BytesBehindAReply, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThenAClose" : "Alone"; });

TEST_F(TcpPeer, ASilentServerIsDisconnectedFromAfterFiveReadTimeoutsInARow) {
  start([](ScriptedTcpPeer::Connection&, const bVect&, int) {}, ReadTimeoutMs);
  for (uint16_t id = 1; id <= 6; ++id) EXPECT_TRUE(read(id).empty());
  EXPECT_EQ(jobLog.lines(), (Lines{"Connected", "EIdReadTimeout", "EIdReadTimeout", "EIdReadTimeout", "EIdReadTimeout",
                                   "EIdReadTimeout", "Disconnected", "Reconnected", "EIdReadTimeout", "Disconnected"}));
  EXPECT_EQ(master.ReadTimeoutsInRow(), 6);
  // Read time-outs are no failed receptions: the adaptive timeout is the serial line's.
  EXPECT_EQ(master.FailuresInRow(), 0);
  EXPECT_EQ(master.Timeout(), ReadTimeoutMs);
}

TEST_F(TcpPeer, APeerThatClosesIsASocketError) {
  start([](ScriptedTcpPeer::Connection& connection, const bVect& request, int number) {
    if (number == 0) return connection.close();
    connection.send(readReply(ScriptedTcpPeer::transactionId(request)));
  });
  EXPECT_TRUE(read(1).empty());
  EXPECT_EQ(read(2), expectedRegisters);
  EXPECT_EQ(jobLog.lines(), (Lines{"Connected", "EIdSocketError", "Disconnected", "Reconnected"}));
}

TEST_F(TcpPeer, IdentifiersGoOutUnchangedAndTheProtocolIdIsNotChecked) {
  start([](ScriptedTcpPeer::Connection& connection, const bVect& request, int) {
    bVect reply = readReply(ScriptedTcpPeer::transactionId(request));
    reply[2] = 0x77;
    connection.send(reply);
  });
  EXPECT_EQ(master.ReadHoldingRegisters(Slave, 0xFDE8, 0x10002, false, 0x1234, 0x5678), expectedRegisters);
  const bVect sent{0x12, 0x34, 0x56, 0x78, 0x00, 0x06, Slave, 0x03, 0xFD, 0xE8, 0x00, 0x02};
  EXPECT_EQ(peer->requests(), std::vector<bVect>{sent});
}

TEST_F(TcpPeer, RepliesThatAreNoGoodAnswerGiveEmptyReadsOrTheirTextWhenRaising) {
  struct Case {
    bVect pdu;
    const char* raised;
  };
  const std::vector<Case> cases = {
      {{Slave, 0x03, 0x04, 0x12, 0x34}, ""},  // byte count disagrees: a failed read, never raised
      {{2, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78}, "Error on device address field"},
      {{Slave, 0x04, 0x04, 0x12, 0x34, 0x56, 0x78}, "Error on function field"},
      {{Slave, 0x83, 0x0B}, "Unknown error"},
      {{Slave, 0x83}, "Unknown error"},  // ends before the exception code
      {{Slave, 0x83, 0x00}, "Unknown error"},
      {{Slave, 0x83, 0x04}, "Error: Slave device failure"},
  };
  std::atomic<std::size_t> next = 0;
  start([&](ScriptedTcpPeer::Connection& connection, const bVect& request, int) {
    connection.send(ScriptedTcpPeer::replyTo(request, cases[next].pdu));
  });
  master.RaiseErrors = true;
  for (; next < cases.size(); ++next) {
    const Case& c = cases[next];
    SCOPED_TRACE(c.raised);
    EXPECT_EQ(raisedMessage([&] { EXPECT_TRUE(read(1).empty()); }), c.raised);
  }
  EXPECT_EQ(master.SuccessesInRow(), 1);  // the reply with the wrong byte count was an answer all the same
}

TEST_F(TcpPeer, AReadReplyWithAnOddNumberOfBytesEndsInAHalfRegister) {
  start([](ScriptedTcpPeer::Connection& connection, const bVect& request, int) {
    connection.send(ScriptedTcpPeer::replyTo(request, {Slave, 0x03, 0x03, 0x12, 0x34, 0x56}));
  });
  EXPECT_EQ(read(1), TRegisters(bVect{0x12, 0x34, 0x56, 0x00}));
}

TEST_F(TcpPeer, PresetsCheckTheEchoedAddressAndQuantity) {
  struct Case {
    bVect pdu;
    const char* raised;
  };
  const std::vector<Case> cases = {
      {{Slave, 0x10, 0x01, 0x00, 0x00, 0x02}, ""},
      {{Slave, 0x10, 0x01, 0x01, 0x00, 0x02}, "Error on response address"},
      {{Slave, 0x10, 0x01, 0x00, 0x00, 0x03}, "Error on quantity"},
      {{Slave, 0x10, 0x01, 0x00, 0x00}, "Error on response length"},
  };
  std::atomic<std::size_t> next = 0;
  start([&](ScriptedTcpPeer::Connection& connection, const bVect& request, int) {
    connection.send(ScriptedTcpPeer::replyTo(request, cases[next].pdu));
  });
  for (; next < cases.size(); ++next) {
    SCOPED_TRACE(cases[next].raised);
    const auto preset = [&] { master.PresetMultipleRegisters(Slave, 0x0100, 2, TRegisters(bVect{1, 2, 3, 4}), 1, Pid); };
    EXPECT_EQ(raisedMessage(preset), cases[next].raised);
  }
}

TEST_F(TcpPeer, SuccessesTeachTheFloorAfterFiftyAndWrapAtAThousand) {
  start([](ScriptedTcpPeer::Connection& connection, const bVect& request, int) {
    connection.send(ScriptedTcpPeer::cannedReply(request));
  });
  for (int i = 1; i <= 49; ++i) read(1);
  EXPECT_EQ(master.TimeoutFloor(), 0);
  read(1);
  EXPECT_EQ(master.TimeoutFloor(), RepliesComeWithinMs);
  for (int i = 51; i <= 999; ++i) read(1);
  EXPECT_EQ(master.SuccessesInRow(), 999);
  read(1);
  EXPECT_EQ(master.SuccessesInRow(), 0);
}

}  // namespace
