// The RTU link: opening, reception and the adaptive reply timeout, on the virtual clock, with a
// port whose replies arrive at chosen moments after each request.
#include <gtest/gtest.h>

#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/EnglishTexts.h"
#include "links/modbus/support/FakeRtuPort.h"
#include "links/modbus/support/PeerAddress.h"
#include "links/modbus/support/RaisedMessage.h"
#include "support/RecordingDialogs.h"
#include "support/TempProgramLog.h"

using MODBUS::TModbusMaster;
using modbustest::FakeRtuPort;
using modbustest::raisedMessage;
using modbustest::Slave;

namespace {

bVect rtuFrame(bVect pdu) {
  TModbusMaster::AppendCRC(pdu);
  return pdu;
}

const bVect registerReadReply = rtuFrame({Slave, 0x03, 0x02, 0x12, 0x34});

class RtuTiming : public ::testing::Test {
 protected:
  RtuTiming() { platform::setClock(&clock); }
  ~RtuTiming() override {
    master.reset();
    platform::setClock(nullptr);
  }

  // The master on a port that answers with the arrivals the script gives.
  TModbusMaster& open(FakeRtuPort::Script script) {
    master = std::make_unique<TModbusMaster>(std::make_unique<FakeRtuPort>(std::move(script), record));
    EXPECT_TRUE(master->OpenCom(3, 19200, 2, 1, true));
    return *master;
  }
  static FakeRtuPort::Script answering(std::vector<FakeRtuPort::Arrival> arrivals) {
    return [arrivals](const bVect&) { return arrivals; };
  }
  bVect transact() { return master->function(Slave, 0x03, {0x00, 0x10, 0x00, 0x01}, 1, 0); }
  // How long the transaction took on the virtual clock.
  uint64_t timedTransaction() {
    const uint64_t start = clock.monotonicMs();
    transact();
    return clock.monotonicMs() - start;
  }

  modbustest::EnglishTexts english;
  platform::VirtualClock clock{1000};
  std::shared_ptr<FakeRtuPort::Record> record = std::make_shared<FakeRtuPort::Record>();
  std::unique_ptr<TModbusMaster> master;
};

TEST_F(RtuTiming, RequestsCarryTheirCrcLowByteFirst) {
  open(answering({{5, registerReadReply}}));
  master->ReadHoldingRegisters(Slave, 0x0010, 1, false, 7, 9);
  // Transaction and protocol ids are TCP's only.
  EXPECT_EQ(record->sent, std::vector<bVect>{bVect({Slave, 0x03, 0x00, 0x10, 0x00, 0x01, 0x85, 0xCF})});
}

TEST_F(RtuTiming, ReplyPiecesAreGatheredUntilTheyEndInAValidCrc) {
  open(answering({{5, bVect(registerReadReply.begin(), registerReadReply.begin() + 3)}, {25, bVect(registerReadReply.begin() + 3, registerReadReply.end())}}));
  EXPECT_EQ(transact(), (bVect{0x02, 0x12, 0x34}));
  EXPECT_EQ(clock.monotonicMs() - 1000, 25u);  // accepted as the last piece arrived, not a poll later
}

// The seventh byte of this echo completes a valid CRC over the five before it.
TEST_F(RtuTiming, AnEchoIsWholeOnlyAtItsLengthNotAtTheFirstValidCrc) {
  const bVect echo = rtuFrame({0x07, 0x06, 0xFF, 0x94, 0x00, 0xCF});
  ASSERT_EQ(echo.back(), 0x00);
  open(answering({{5, bVect(echo.begin(), echo.end() - 1)}, {6, bVect{echo.back()}}}));
  EXPECT_EQ(master->PresetSingleRegister(0x07, 0xFF94, 0x00CF, 1, 0), 0x00CF);
  EXPECT_EQ(master->SuccessesInRow(), 1);
}

TEST_F(RtuTiming, AFourByteReplyIsASuccessWithoutData) {
  open(answering({{5, rtuFrame({Slave, 0x03})}}));
  EXPECT_TRUE(transact().empty());
  EXPECT_EQ(master->SuccessesInRow(), 1);
}

TEST_F(RtuTiming, BytesOfTheLastPollCountBeforeTheTimeoutIsDeclared) {
  open(answering({{105, registerReadReply}}));  // after the 100 ms timeout, within the poll that ends it
  EXPECT_FALSE(transact().empty());
  EXPECT_EQ(master->FailuresInRow(), 0);
}

// Each read is answered after the ms given, with its register's address as the value.
FakeRtuPort::Script ownValuesAfter(uint32_t ms) {
  return [ms](const bVect& frame) {
    return std::vector<FakeRtuPort::Arrival>{{ms, rtuFrame({Slave, 0x03, 0x02, frame[2], frame[3]})}};
  };
}

// An RTU reply names no register: one that comes after its read gave up, here while the next
// read waits for its own, must not pass for the next read's. The line is given as long again for
// it to come, and it is dropped before the next request goes out.
TEST_F(RtuTiming, AReplyThatComesAfterItsReadGaveUpIsNotTakenForTheNextRead) {
  open(ownValuesAfter(150));
  EXPECT_TRUE(master->ReadHoldingRegisters(Slave, 0x0010, 1, false, 1, 0).empty());
  EXPECT_TRUE(master->ReadHoldingRegisters(Slave, 0x0020, 1, false, 2, 0).empty());
  EXPECT_EQ(master->FailuresInRow(), 2);
}

// The remote job's readers open the port again for every attempt: the next master on the line.
TEST_F(RtuTiming, ALateReplyIsNotTakenByTheNextMasterOnThePortEither) {
  open(ownValuesAfter(150));
  EXPECT_TRUE(master->ReadHoldingRegisters(Slave, 0x0010, 1, false, 1, 0).empty());
  open(ownValuesAfter(150));
  EXPECT_TRUE(master->ReadHoldingRegisters(Slave, 0x0020, 1, false, 2, 0).empty());
}

TEST_F(RtuTiming, AReplyThatNeverComesCostsTheNextReadOneMoreTimeout) {
  open(answering({}));
  const uint64_t alone = timedTransaction();
  EXPECT_EQ(timedTransaction(), 2 * alone);
  EXPECT_EQ(master->FailuresInRow(), 2);
}

TEST_F(RtuTiming, AStopRequestEndsTheWaitAtItsNextPollAsAFailedRead) {
  open(answering({}));
  const uint64_t start = clock.monotonicMs();
  master->SetStopRequest([&] { return clock.monotonicMs() - start >= 30; });
  EXPECT_EQ(timedTransaction(), 30u) << "the 100 ms reply timeout is not waited out";
  EXPECT_EQ(master->FailuresInRow(), 0) << "a stopped wait is no reply timeout for the timeout to adapt to";
}

TEST_F(RtuTiming, NoiseInFrontOfAFrameKeepsTheCrcFailingUntilTheTimeout) {
  bVect noisy{0x00};
  noisy << registerReadReply;
  open(answering({{5, noisy}}));
  // Polled every 10 ms from the noise's arrival on, until more than 100 ms have gone by.
  const uint64_t elapsed = timedTransaction();
  EXPECT_GT(elapsed, 100u);
  EXPECT_LE(elapsed, 110u);
  EXPECT_EQ(master->FailuresInRow(), 1);
}

TEST_F(RtuTiming, TheTimeoutGrowsByFiveFromTheThirdFailureInARowUpToTheCeiling) {
  open(answering({}));
  std::vector<int32_t> timeouts;
  for (int failure = 1; failure <= 4; ++failure) {
    transact();
    timeouts.push_back(master->Timeout());
  }
  EXPECT_EQ(timeouts, (std::vector<int32_t>{100, 100, 105, 110}));
  while (master->Timeout() < 1000) transact();
  EXPECT_EQ(master->FailuresInRow(), 2 + (1000 - 100) / 5);
  transact();
  EXPECT_EQ(master->Timeout(), 1000);
}

TEST_F(RtuTiming, OnlyFailuresThatDidNotLengthenTheTimeoutRaise) {
  open(answering({}));
  master->RaiseErrors = true;
  for (int failure = 1; failure <= 2; ++failure) {
    SCOPED_TRACE(failure);
    EXPECT_EQ(raisedMessage([&] { transact(); }), "Null response or timeout expired!");
  }
  EXPECT_TRUE(transact().empty());
  EXPECT_EQ(master->Timeout(), 105);
}

TEST_F(RtuTiming, AfterFiftySuccessesTheTimeoutFallsBackByOnePerTenTowardsTheFloor) {
  bool silent = false;
  open([&](const bVect&) { return silent ? std::vector<FakeRtuPort::Arrival>{} : std::vector<FakeRtuPort::Arrival>{{5, registerReadReply}}; });
  for (int i = 0; i < 50; ++i) transact();
  EXPECT_EQ(master->TimeoutFloor(), 100);
  silent = true;
  for (int i = 0; i < 4; ++i) transact();
  EXPECT_EQ(master->Timeout(), 110);
  silent = false;
  for (int i = 0; i < 9; ++i) transact();
  EXPECT_EQ(master->Timeout(), 110);
  transact();
  EXPECT_EQ(master->Timeout(), 109);
  EXPECT_EQ(master->SuccessesInRow(), 0);
  for (int i = 0; i < 90; ++i) transact();
  EXPECT_EQ(master->Timeout(), 100);  // never below the floor
  EXPECT_EQ(master->TimeoutFloor(), 100);
}

TEST_F(RtuTiming, TheCeilingIsSharedAndNeverBelowOneSecond) {
  open(answering({}));
  TModbusMaster other(std::make_unique<FakeRtuPort>(answering({}), std::make_shared<FakeRtuPort::Record>()));
  master->SetTimeout(998);
  EXPECT_EQ(TModbusMaster::TimeoutCeiling(), 1000);
  other.SetTimeout(3000);
  for (int i = 0; i < 3; ++i) transact();
  EXPECT_EQ(master->Timeout(), 1003);  // above this master's own ceiling: the other one set it
  other.SetTimeout(500);
  EXPECT_EQ(TModbusMaster::TimeoutCeiling(), 1000);
  transact();
  EXPECT_EQ(master->Timeout(), 1003);
  // OpenCom starts the serial timeout again and keeps what was learned.
  EXPECT_TRUE(master->OpenCom(3, 19200, 2, 1, true));
  EXPECT_EQ(master->Timeout(), 100);
  EXPECT_EQ(master->FailuresInRow(), 4);
}

TEST_F(RtuTiming, AClosedPortOrAFailedFlushRaiseWhateverRaiseErrorsSays) {
  open(answering({}));
  record->failFlush = true;
  EXPECT_EQ(raisedMessage([&] { transact(); }), "Clear Buffers Error");
  EXPECT_TRUE(master->CloseCom());
  EXPECT_EQ(raisedMessage([&] { transact(); }), "Port Not opened");
}

TEST_F(RtuTiming, OpeningAnOpenPortReopensItWithTheNewSettings) {
  open(answering({}));
  EXPECT_TRUE(master->OpenCom(4, 9600, 0, 2, false));
  EXPECT_EQ(record->opens, 2);
  ASSERT_EQ(record->configured.size(), 2u);
  const MODBUS::RtuLineSettings& last = record->configured.back();
  EXPECT_EQ(last.comNumber, 4);
  EXPECT_EQ(last.baudRate, 9600);
  EXPECT_EQ(last.parityCode, 0);
  EXPECT_EQ(last.stopBits, 2);
  EXPECT_FALSE(last.noHardwareFlow);
  EXPECT_EQ(master->Transport(), MODBUS::ConnectionSerial);
  EXPECT_FALSE(record->dtrAtOpen);
  EXPECT_FALSE(record->rtsAtOpen);
}

TEST_F(RtuTiming, APortThatCannotBeOpenedIsLoggedAndReportedByFalse) {
  testsupport::TempProgramLog programLog;
  record->failOpen = true;
  master = std::make_unique<TModbusMaster>(std::make_unique<FakeRtuPort>(answering({}), record));
  master->SetTimeout(700);
  EXPECT_FALSE(master->OpenCom(9, 19200, 2, 1, true));
  EXPECT_EQ(master->Transport(), MODBUS::ConnectionSerial);
  EXPECT_EQ(master->Timeout(), 100);
  const auto entries = programLog.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("ModbusMaster"), std::string::npos);
  EXPECT_NE(entries[0].find("TModbusMaster::OpenCom:"), std::string::npos);
  EXPECT_NE(entries[0].find("Exception COM port open: The port does not exist"), std::string::npos);
}

TEST_F(RtuTiming, APortThatCannotBeClosedIsNotReopened) {
  testsupport::RecordingDialogs dialogs;
  open(answering({}));
  record->failClose = true;
  EXPECT_FALSE(master->OpenCom(5, 9600, 0, 1, true));
  EXPECT_EQ(record->opens, 1);
  EXPECT_TRUE(master->IsOpen());
  using Box = testsupport::RecordingDialogs::Box;
  EXPECT_EQ(dialogs.shown(), (std::vector<testsupport::RecordingDialogs::Shown>{{Box::Error, Varnu::Str(u"Cannot close COM port!")}}));
  record->failClose = false;
}

}  // namespace
