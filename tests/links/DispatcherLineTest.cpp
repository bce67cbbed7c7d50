// Line settings, modem lines, flow control and line errors of a dispatcher on a FakeDevice.
#include <gtest/gtest.h>

#include "SioTestSupport.h"

namespace ps = platform::serial;

namespace {

// These tests check how a dispatcher turns line settings, flow options and modem calls into device
// state, and how device state comes back as status codes. Each test first calls open, which also
// fixes the starting flow options. A call on the dispatcher is then compared with the fake
// device's control block, recorded line events and written bytes. No thread moves data here, so
// output needs StepWrite, and modem or error changes need StepStatus followed by StepDispatch.
// Waits inside the dispatcher run on the virtual clock, which lets the tests measure them exactly.
class DispatcherLine : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves only this helper, not the test that called it.
  void open(uint32_t flowOpts = 0) { ASSERT_EQ(port.open(4096, flowOpts), 0); }
  uint64_t now() { return clock.clock.monotonicMs(); }
  std::vector<ps::LineEvent> lineEvents() { return port.device->linePeer().events(); }
  // A block on a paced line, handed to the device as the write thread does.
  std::vector<uint8_t> sendPaced(uint32_t count) {
    // Pacing has to be on before StepWrite, so that the bytes stay queued in the device and drain
    // with the clock.
    port.device->setPacing(true);
    std::vector<uint8_t> block = pattern(count);
    EXPECT_EQ(d.PutBlock(block.data(), count), 0);
    port.dispatcher->StepWrite();
    return block;
  }

  // Members are destroyed in reverse order, so the virtual clock outlives the port, and d is bound
  // only once the port exists.
  VirtualClockScope clock;
  FakePort port;
  TSioLinuxDispatcher& d = *port.dispatcher;
};

TEST_F(DispatcherLine, OpenSetsTheRequestedLineAndLevels) {
  open(ipAssertDTR);
  ps::DeviceControlBlock dcb = port.device->state();
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, ps::kNoParity);
  EXPECT_EQ(dcb.StopBits, ps::kOneStopBit);
  EXPECT_TRUE(port.device->linePeer().level(ps::LineSignal::Dtr));
  // Only DTR was asked for at the open, so RTS stays low.
  EXPECT_FALSE(port.device->linePeer().level(ps::LineSignal::Rts));
}

TEST_F(DispatcherLine, UnchangedSettingsNeitherWaitNorTouchTheDevice) {
  open();
  int writes = port.device->setStateCount();
  uint64_t before = now();
  EXPECT_EQ(d.SetLine(19200, 0, 8, 1), 0);
  // Baud 0, parity 5, 9 data bits and 3 stop bits each mean "leave as it is": the call succeeds
  // without a device write.
  EXPECT_EQ(d.SetLine(0, 5, 9, 3), 0);
  EXPECT_EQ(port.device->setStateCount(), writes);
  EXPECT_EQ(now(), before);
}

// The time of 18 characters at the old rate, after the output has drained.
TEST_F(DispatcherLine, RateChangeWaitsForEighteenCharactersAtTheOldRate) {
  struct Case {
    int32_t oldRate;
    uint64_t waitMs;
  };
  // 18 characters of 10 bits are 180 bits, rounded up to whole milliseconds: 9.375 gives 10 at
  // 19200, 1.56 gives 2 at 115200, and 37.5 gives 38 at 4800.
  for (Case c : {Case{19200, 10}, Case{115200, 2}, Case{4800, 38}}) {
    SCOPED_TRACE(c.oldRate);
    FakePort fresh;
    ASSERT_EQ(fresh.open(4096, 0, c.oldRate), 0);
    uint64_t before = now();
    EXPECT_EQ(fresh.dispatcher->ChangeBaud(38400), 0);
    EXPECT_EQ(now() - before, c.waitMs);
    EXPECT_EQ(fresh.device->state().BaudRate, 38400u);
  }
}

TEST_F(DispatcherLine, RateChangeWaitsUntilQueuedOutputIsOnTheWire) {
  open();
  std::vector<uint8_t> block = sendPaced(192);
  // Without bytes still queued at this point, the wait measured below would prove nothing.
  ASSERT_GT(port.device->outputQueued(), 0u);
  uint64_t before = now();
  EXPECT_EQ(d.ChangeBaud(115200), 0);
  // 192 characters of 10 bits at 19200 bit/s take 100 ms on the line.
  EXPECT_GE(now() - before, 100u);
  EXPECT_EQ(port.device->outputQueued(), 0u);
  EXPECT_EQ(port.device->takeWritten(), block);
  EXPECT_EQ(port.device->state().BaudRate, 115200u);
}

TEST_F(DispatcherLine, ChangeBaudKeepsParityDataAndStopBits) {
  open();
  // Each value differs from the 8 data bits, no parity and 1 stop bit of the open, so a fall back
  // to those would show.
  ASSERT_EQ(d.SetLine(9600, 2, 7, 2), 0);
  ASSERT_EQ(d.ChangeBaud(57600), 0);
  int32_t baud;
  uint16_t parity, dataBits, stopBits;
  d.GetLine(baud, parity, dataBits, stopBits);
  EXPECT_EQ(baud, 57600);
  EXPECT_EQ(parity, 2);
  EXPECT_EQ(dataBits, 7);
  EXPECT_EQ(stopBits, 2);
}

TEST_F(DispatcherLine, FiveDataBitsGiveOneAndAHalfStopBits) {
  open();
  // A request for 2 stop bits becomes one and a half when there are 5 data bits. Baud 0 and parity
  // 5 leave those two settings alone.
  ASSERT_EQ(d.SetLine(0, 5, 5, 2), 0);
  EXPECT_EQ(port.device->state().StopBits, ps::kOne5StopBits);
  EXPECT_EQ(port.device->state().ByteSize, 5);
}

TEST_F(DispatcherLine, DtrAndRtsAreRefusedWhileFlowControlOwnsThem) {
  open(ipAutoDTR | ipAutoRTS);
  // The count is taken after the open, so events recorded by the open itself do not matter.
  size_t recorded = lineEvents().size();
  EXPECT_EQ(d.SetDtr(true), 1);
  EXPECT_EQ(d.SetRts(true), 1);
  EXPECT_EQ(d.SetModem(true, true), 1);
  EXPECT_EQ(lineEvents().size(), recorded);
}

TEST_F(DispatcherLine, SetModemStopsAtTheFirstRefusal) {
  open(ipAutoDTR);
  EXPECT_EQ(d.SetModem(true, true), 1);
  // SetModem handles DTR first and returns its refusal, so RTS is not reached. The SetRts call
  // below succeeds, which shows RTS itself was free to change.
  EXPECT_FALSE(port.device->linePeer().level(ps::LineSignal::Rts));
  EXPECT_EQ(d.SetRts(true), 0);
  EXPECT_TRUE(port.device->linePeer().level(ps::LineSignal::Rts));
}

TEST_F(DispatcherLine, LineChangesAreRecordedWithTheirTime) {
  open();
  clock.clock.advanceMs(500);
  EXPECT_EQ(d.SetDtr(true), 0);
  clock.clock.advanceMs(50);
  EXPECT_EQ(d.SetBreak(true), 0);
  std::vector<uint8_t> block = bytesOf("during break");
  ASSERT_EQ(d.PutBlock(block.data(), static_cast<uint32_t>(block.size())), 0);
  port.dispatcher->StepWrite();
  // A break on the line does not hold back the write step: the bytes still reach the device.
  EXPECT_EQ(port.device->takeWritten(), block);
  std::vector<ps::LineEvent> events = lineEvents();
  // This guards the unsigned size() - 2 below from wrapping when too few events were recorded.
  ASSERT_GE(events.size(), 2u);
  ps::LineEvent dtr = events[events.size() - 2];
  ps::LineEvent brk = events.back();
  EXPECT_EQ(dtr.signal, ps::LineSignal::Dtr);
  EXPECT_TRUE(dtr.on);
  EXPECT_EQ(brk.signal, ps::LineSignal::Break);
  EXPECT_EQ(brk.timeMs - dtr.timeMs, 50u);
}

// A block goes out at 19200 bit/s in 10 bit times a byte: 3000 bytes take 1563 ms on the line.
TEST_F(DispatcherLine, OutputCountsHoldWhatTheDeviceHasNotSentYet) {
  open();
  sendPaced(3000);
  EXPECT_EQ(d.OutBuffUsed(), 3000u);
  EXPECT_EQ(d.OutBuffFree(), 1096u);
  // At 1920 bytes a second about 1080 of the 3000 bytes are left after one second. The next 600 ms
  // pass the 1563 ms mark.
  clock.clock.advanceMs(1000);
  EXPECT_GT(d.OutBuffUsed(), 0u);
  EXPECT_LT(d.OutBuffUsed(), 3000u);
  clock.clock.advanceMs(600);
  EXPECT_EQ(d.OutBuffUsed(), 0u);
  EXPECT_EQ(d.OutBuffFree(), 4096u);
}

// A wire slower than the port believes: 576 bytes set out at 921600 bit/s take about 100 ms at
// 57600 (a character's time rounded up to whole microseconds).
TEST_F(DispatcherLine, AFixedPacingRateHoldsWhateverRateThePortSets) {
  open();
  EXPECT_EQ(d.ChangeBaud(921600), 0);
  port.device->setPacing(true, 57600);
  std::vector<uint8_t> block = pattern(576);
  EXPECT_EQ(d.PutBlock(block.data(), 576), 0);
  port.dispatcher->StepWrite();
  clock.clock.advanceMs(99);
  // At 921600 bit/s the block would be gone after about 6 ms, so bytes left at 99 ms show that the
  // fixed rate is in force.
  EXPECT_GT(d.OutBuffUsed(), 0u);
  clock.clock.advanceMs(2);
  EXPECT_EQ(d.OutBuffUsed(), 0u);
  EXPECT_EQ(port.device->takeWritten(), block);
}

TEST_F(DispatcherLine, ABreakFollowsTheBytesQueuedBeforeIt) {
  open();
  sendPaced(960);
  uint64_t start = clock.clock.monotonicMs();
  EXPECT_EQ(d.SetBreak(true), 0);
  ps::LineEvent brk = lineEvents().back();
  EXPECT_EQ(brk.signal, ps::LineSignal::Break);
  // 960 bytes of 10 bits at 19200 bit/s need 500 ms, and SetBreak waits for them before it raises
  // the break.
  EXPECT_GE(brk.timeMs - start, 500u);
  EXPECT_EQ(port.device->takeWritten().size(), 960u);
}

// A break of n ticks lasts more than n and at most n + 1 ticks of 55 ms, by where in a tick it starts.
TEST_F(DispatcherLine, SendBreakHoldsTheBreakForItsTicks) {
  open();
  d.SendBreak(3, false);
  std::vector<ps::LineEvent> events = lineEvents();
  ASSERT_GE(events.size(), 2u);
  ps::LineEvent on = events[events.size() - 2];
  ps::LineEvent off = events.back();
  EXPECT_EQ(on.signal, ps::LineSignal::Break);
  EXPECT_TRUE(on.on);
  EXPECT_EQ(off.signal, ps::LineSignal::Break);
  EXPECT_FALSE(off.on);
  // For 3 ticks that is more than 165 ms and at most 220 ms.
  EXPECT_GT(off.timeMs - on.timeMs, 3u * 55);
  EXPECT_LE(off.timeMs - on.timeMs, 4u * 55);
}

// With RS-485 the driver turns the transceiver round with RTS: flow control then owns RTS.
TEST_F(DispatcherLine, Rs485HandsRtsToTheDriversToggle) {
  open(ipAssertRTS);
  d.SetRS485Mode(true);
  ASSERT_EQ(d.HWFlowOptions(0, 0, 0), 0);
  EXPECT_EQ(port.device->state().fRtsControl, ps::kRtsControlToggle);
  EXPECT_EQ(d.SetRts(false), 1);
  EXPECT_EQ(d.SetDtr(true), 0);
  EXPECT_TRUE(port.device->linePeer().level(ps::LineSignal::Dtr));

  d.SetRS485Mode(false);
  ASSERT_EQ(d.HWFlowOptions(0, 0, 0), 0);
  // RTS comes back enabled because it was asserted at the open and the SetRts in between was
  // refused.
  EXPECT_EQ(port.device->state().fRtsControl, ps::kRtsControlEnable);
  EXPECT_EQ(d.SetRts(false), 0);
}

TEST_F(DispatcherLine, HardwareFlowOptionsCheckTheirLimits) {
  open();
  int writes = port.device->setStateCount();
  // The first level may not lie below the second, nor, as in the next call, above the buffer size.
  // A refused call writes nothing to the device.
  EXPECT_EQ(d.HWFlowOptions(100, 200, hfUseRTS), -1002);
  EXPECT_EQ(d.HWFlowOptions(5000, 100, hfUseRTS), -1002);
  EXPECT_EQ(port.device->setStateCount(), writes);
  EXPECT_EQ(d.HWFlowState(), 1);
  ASSERT_EQ(d.HWFlowOptions(3686, 409, hfUseRTS | hfRequireCTS), 0);
  ps::DeviceControlBlock dcb = port.device->state();
  EXPECT_EQ(dcb.fRtsControl, ps::kRtsControlHandshake);
  EXPECT_TRUE(dcb.fOutxCtsFlow);
  // The device counts the upper limit as free space, so a level of 3686 used bytes becomes 410
  // free bytes.
  EXPECT_EQ(dcb.XoffLim, 4096 - 3686);
  EXPECT_EQ(dcb.XonLim, 409);
  EXPECT_EQ(d.SetRts(false), 1);
  port.device->setFlowHolds({true, false, false, false, 0, 0});
  EXPECT_EQ(d.HWFlowState(), 4);
}

TEST_F(DispatcherLine, SoftwareFlowTransmitSideLeavesReceiveSideAlone) {
  open();
  ASSERT_EQ(d.SWFlowChars(1, 2), 0);
  ASSERT_EQ(d.SWFlowEnable(0, 0, sfTransmitFlow), 0);
  ps::DeviceControlBlock dcb = port.device->state();
  EXPECT_TRUE(dcb.fOutX);
  EXPECT_FALSE(dcb.fInX);
  // Enabling sets the usual XON and XOFF characters, even after SWFlowChars was given 1 and 2.
  EXPECT_EQ(dcb.XonChar, 0x11);
  EXPECT_EQ(dcb.XoffChar, 0x13);
  port.device->setFlowHolds({false, false, true, false, 0, 0});
  EXPECT_EQ(d.SWFlowState(), 6);
  ASSERT_EQ(d.SWFlowDisable(), 0);
  // The device still reports its hold, but with flow control disabled the state reads 1 again.
  EXPECT_EQ(d.SWFlowState(), 1);
}

TEST_F(DispatcherLine, ModemDeltasAreReportedOnceAfterAChange) {
  open();
  port.device->linePeer().setInput(ps::kCtsOn, true);
  port.dispatcher->StepStatus();
  port.dispatcher->StepDispatch();
  EXPECT_TRUE(d.CheckDeltaCTS());
  // Reading a delta clears it, while the level read by CheckCTS stays.
  EXPECT_FALSE(d.CheckDeltaCTS());
  EXPECT_TRUE(d.CheckCTS());
  EXPECT_FALSE(d.CheckDSR());

  port.device->linePeer().setInput(ps::kRlsdOn, true);
  port.device->linePeer().setInput(ps::kCtsOn, false);
  port.dispatcher->StepStatus();
  port.dispatcher->StepDispatch();
  uint8_t status = d.GetModemStatus();
  // 0x80 is the carrier level, 0x08 its change and 0x01 the change of CTS. The CTS level bit 0x10
  // is absent because CTS went low. Reading clears the changes and leaves the level.
  EXPECT_EQ(status, 0x80 | 0x08 | 0x01);
  EXPECT_EQ(d.GetModemStatus(), 0x80);
}

TEST_F(DispatcherLine, LineErrorsComeOneAtATimeAndBreakStaysUntilRead) {
  open();
  port.device->injectErrors(ps::kCeOverrun | ps::kCeRxParity | ps::kCeBreak);
  port.dispatcher->StepStatus();
  port.dispatcher->StepDispatch();
  EXPECT_EQ(d.GetLineError(), 2);
  // The first read also used up the parity error injected with the overrun. Break, code 9, repeats
  // until CheckLineBreak takes it.
  EXPECT_EQ(d.GetLineError(), 9);
  EXPECT_EQ(d.GetLineError(), 9);
  EXPECT_TRUE(d.CheckLineBreak());
  EXPECT_FALSE(d.CheckLineBreak());
  EXPECT_EQ(d.GetLineError(), 0);

  port.device->injectErrors(ps::kCeFrame);
  port.dispatcher->StepStatus();
  port.dispatcher->StepDispatch();
  EXPECT_EQ(d.GetLineError(), 4);
  EXPECT_EQ(d.GetLineError(), 0);
}

TEST(BaudValue, IndexCodesMapToRates) {
  EXPECT_EQ(TSioBaseDispatcher::BaudValue(0xFEFF), 115200u);
  EXPECT_EQ(TSioBaseDispatcher::BaudValue(0xFF18), 19200u);
  EXPECT_EQ(TSioBaseDispatcher::BaudValue(0xFF1F), 56000u);
  // A value that is not a known index code comes back unchanged, as does a plain rate.
  EXPECT_EQ(TSioBaseDispatcher::BaudValue(0xFF19), 0xFF19u);
  EXPECT_EQ(TSioBaseDispatcher::BaudValue(921600), 921600u);
}

}  // namespace
