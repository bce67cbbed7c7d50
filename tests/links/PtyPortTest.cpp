// The whole stack over real pseudo-terminal pairs: a port opened by "COMn" through the port map
// of the registry file, the Linux device layer and its threads. The pty master is the far end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "SioPortSupport.h"
#include "SioTestSupport.h"
#include "links/serial/SioErrors.h"
#include "links/serial/SioSelectPort.h"

namespace {

class PtyPort : public ::testing::Test {
 protected:
  PtyPort() : registry("COM7 = \"" + pty.slavePath() + "\"\n") {}
  void SetUp() override {
    port.SetAutoOpen(false);
    port.SetComNumber(7);
  }

  PtyPair pty;
  RegistryScope registry;
  TSioComPort port;
};

std::string patternText(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes = pattern(size, seed);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(PtyPort, AMegabyteEachWayAt921600ArrivesWhole) {
  std::string inbound = patternText(1 << 20, 3);
  std::string outbound = patternText(1 << 20, 5);
  std::string received;
  received.reserve(inbound.size());
  port.SetInSize(56000);
  port.SetBaud(921600);
  port.SetOnTriggerAvail([&](TSioCustomComPort& cp, uint16_t count) {
    size_t at = received.size();
    received.resize(at + count);
    cp.GetBlock(received.data() + at, count);
  });
  port.SetOpen(true);
  int32_t baud = 0;
  uint16_t parity, dataBits, stopBits;
  port.Dispatcher()->GetLine(baud, parity, dataBits, stopBits);
  EXPECT_EQ(baud, 921600);

  std::thread farWriter([&] { pty.writeAll(inbound); });
  std::string farReceived;
  std::thread farReader([&] { farReceived = pty.read(outbound.size(), 60000); });
  size_t sent = 0;
  ASSERT_TRUE(pumpUntil(
      [&] {
        while (sent < outbound.size() && port.OutBuffFree() >= 1024) {
          port.PutBlock(outbound.data() + sent, 1024);
          sent += 1024;
        }
        return sent == outbound.size() && received.size() >= inbound.size();
      },
      60000));
  farWriter.join();
  farReader.join();
  EXPECT_EQ(received.size(), inbound.size());
  EXPECT_TRUE(received == inbound);
  EXPECT_EQ(farReceived.size(), outbound.size());
  EXPECT_TRUE(farReceived == outbound);
}

TEST_F(PtyPort, RawModeLeavesControlBytesAlone) {
  const std::string special("\x00\x0D\x0A\x11\x13\xFF\x1A\x7F", 8);
  std::string received;
  port.SetOnTriggerAvail([&](TSioCustomComPort& cp, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) received += cp.GetChar();
  });
  port.SetOpen(true);
  pty.writeAll(special);
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= special.size(); }));
  EXPECT_EQ(received, special);
  port.PutString(special);
  EXPECT_EQ(pty.read(special.size()), special);
}

// A caller without event handlers (the Modbus RTU link) sleeps until its reply lands in the ring.
TEST_F(PtyPort, AWaitForInputWakesWhenBytesArriveAndEndsEmptyWithout) {
  EXPECT_FALSE(port.WaitForInput(10));  // closed
  port.SetOpen(true);
  EXPECT_FALSE(port.WaitForInput(20));
  std::thread farWriter([&] { pty.writeAll("reply"); });
  EXPECT_TRUE(port.WaitForInput(30000));
  farWriter.join();
  EXPECT_GT(port.InBuffUsed(), 0u);
}

// The read thread keeps off the device while a port is read through waits, and comes back to it
// for bytes that arrive when nobody waits.
TEST_F(PtyPort, BytesThatArriveAfterTheLastWaitStillReachTheRing) {
  port.SetOpen(true);
  pty.writeAll("reply");
  ASSERT_TRUE(port.WaitForInput(30000));
  ASSERT_TRUE(pumpUntil([&] {
    port.WaitForInput(10);
    return port.InBuffUsed() == 5;
  }));
  char reply[5];
  port.GetBlock(reply, 5);
  EXPECT_EQ(std::string(reply, 5), "reply");
  pty.writeAll("late");
  EXPECT_TRUE(pumpUntil([&] { return port.InBuffUsed() == 4; }));
}

TEST_F(PtyPort, ASecondOpenIsInUseAndAMissingPortDoesNotExist) {
  port.SetOpen(true);
  TSioComPort second;
  second.SetComNumber(7);
  try {
    second.SetOpen(true);
    FAIL();
  } catch (const EAlreadyOpen& e) {
    EXPECT_STREQ(e.what(), "ie_Open - device already open");
  }
  EXPECT_FALSE(second.Open());
  TSioComPort missing;
  missing.SetComNumber(49);
  EXPECT_THROW(missing.SetOpen(true), EBadId);
  EXPECT_FALSE(missing.Open());
  missing.SetAutoOpen(false);
  EXPECT_EQ(missing.Dispatcher(), nullptr);
}

TEST_F(PtyPort, TheProbeCountsPortsInUseWithoutOpeningThem) {
  EXPECT_FALSE(ProbeComPort(0));
  EXPECT_TRUE(ProbeComPort(7));
  port.SetOpen(true);
  EXPECT_TRUE(ProbeComPort(7));
  EXPECT_FALSE(ProbeComPort(48));
}

TEST_F(PtyPort, ClosingTheFarEndIsADeviceFailureThatStopsTheThreads) {
  std::vector<uint16_t> errors;
  port.SetOnTriggerLineError([&](TSioCustomComPort&, uint16_t error, bool) { errors.push_back(error); });
  port.SetOpen(true);
  uint16_t trigger = port.AddStatusTrigger(stLine);
  port.SetStatusTrigger(trigger, 0x0F, true);
  TSioBaseDispatcher* dispatcher = port.Dispatcher();
  pty.closeMaster();
  ASSERT_TRUE(pumpUntil([&] { return !errors.empty() && !dispatcher->Active(); }));
  EXPECT_EQ(errors.front(), 10);
  EXPECT_EQ(dispatcher->ActiveThreadCount(), 0);
  port.SetOpen(false);
  EXPECT_EQ(port.State(), psClosed);
}

TEST_F(PtyPort, CloseNeverWaitsForAStalledFarEnd) {
  // Nobody reads the master, and a second opener of the pty fills the kernel's queue toward it
  // first: the write thread cannot hand over a single byte of the port's output.
  int filler = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  std::string block(4096, 'w');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  port.SetOpen(true);
  port.PutBlock(block.data(), static_cast<uint16_t>(block.size()));
  // A close that waited for the output to go would wait for ever: the test's bound ends it as hung.
  port.SetOpen(false);
  EXPECT_FALSE(port.Open());
  ::close(filler);
}

// The dispatch thread waits for the handler that closes the port (another window takes its
// notifications too, so it delivers them itself): the port is free for the next open as soon as
// the close returns, although that thread ends only after the handler.
TEST_F(PtyPort, AClosedPortIsFreeAtOnceEvenForAHandlerTheDispatchThreadWaitsFor) {
  TSioComPort next;
  next.SetAutoOpen(false);
  next.SetComNumber(7);
  bool closed = false;
  std::string refusal;
  port.SetOnTriggerAvail([&](TSioCustomComPort& cp, uint16_t) {
    if (closed) return;
    closed = true;
    cp.SetOpen(false);
    try {
      next.SetOpen(true);
    } catch (const std::exception& e) {
      refusal = e.what();
    }
  });
  port.SetOpen(true);
  platform::WindowHandle other = platform::createWindow([](uint32_t, uint32_t, int32_t) -> intptr_t { return 0; });
  port.Dispatcher()->RegisterWndTriggerHandler(other);
  pty.writeAll("x");
  ASSERT_TRUE(pumpUntil([&] { return closed; }));
  EXPECT_EQ(refusal, "");
  EXPECT_TRUE(next.Open());
  EXPECT_TRUE(pumpUntil([&] { return port.State() == psClosed; }));
  platform::destroyWindow(other);
}

}  // namespace
