// Notifications of received data to several handlers, and the ring accounting around them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "SioPortSupport.h"
#include "SioTestSupport.h"
#include "links/serial/SioErrorCodes.h"
#include "support/Unprivileged.h"

namespace {

// An event handler that runs a test's function for each notification.
struct Handler {
  std::function<void(uint32_t msg, uint32_t wParam)> onNotify;
  void Notify(uint32_t msg, uint32_t wParam, int32_t) {
    if (onNotify) onNotify(msg, wParam);
  }
  TSioNotifyEvent event() { return TSioNotifyEvent::Of<Handler, &Handler::Notify>(this); }
};

std::string take(TSioBaseDispatcher& d, uint32_t count) {
  std::string bytes(count, '\0');
  EXPECT_EQ(d.GetBlock(reinterpret_cast<uint8_t*>(bytes.data()), count), static_cast<int32_t>(count));
  return bytes;
}

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(port.open(), 0);
    d.ChangeLengthTrigger(1);
    d.RegisterEventTriggerHandler(first.event());
  }

  VirtualClockScope clock;
  FakePort port;
  TSioLinuxDispatcher& d = *port.dispatcher;
  Handler first;
  Handler second;
};

TEST_F(Delivery, EveryHandlerSeesTheSameBytes) {
  std::string a, b;
  first.onNotify = [&](uint32_t, uint32_t) { a = take(d, 3); };
  Handler other;
  other.onNotify = [&](uint32_t, uint32_t) { b = take(d, 3); };
  d.RegisterEventTriggerHandler(other.event());
  port.receive(bytesOf("abcdef"));
  EXPECT_EQ(a, "abc");
  EXPECT_EQ(b, "abc");
  EXPECT_EQ(d.InBuffUsed(), 3u);
  EXPECT_EQ(take(d, 3), "def");
}

TEST_F(Delivery, TailMovesByTheMostAnyHandlerTookAndUnreadBytesWaitForNewOnes) {
  int notifications = 0;
  uint32_t announced = 0;
  first.onNotify = [&](uint32_t, uint32_t count) {
    ++notifications;
    announced = count;
    take(d, std::min<uint32_t>(count, 2));
  };
  second.onNotify = [&](uint32_t, uint32_t count) { take(d, std::min<uint32_t>(count, 5)); };
  d.RegisterEventTriggerHandler(second.event());
  port.receive(bytesOf("123456"));
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(announced, 6u);
  EXPECT_EQ(d.InBuffUsed(), 1u);

  // No new byte, no new notification, though a byte is left.
  port.dispatcher->StepDispatch();
  EXPECT_EQ(notifications, 1);

  port.receive(bytesOf("78"));
  EXPECT_EQ(notifications, 2);
  EXPECT_EQ(announced, 3u);
}

// The other thread stands for a job's master that reads while the dispatch thread delivers.
TEST_F(Delivery, AReaderOnAnotherThreadTakesOnlyBytesNoHandlerReadAndNoHandlerSeesThem) {
  std::string a, b, other;
  uint32_t leftForOther = 0;
  first.onNotify = [&](uint32_t, uint32_t) {
    a = take(d, 2);
    std::thread([&] {
      other = take(d, 2);
      leftForOther = d.InBuffUsed();
    }).join();
    a += take(d, 2);
  };
  second.onNotify = [&](uint32_t, uint32_t) { b = take(d, 4); };
  d.RegisterEventTriggerHandler(second.event());
  port.receive(bytesOf("abcdefgh"));
  EXPECT_EQ(other, "cd");
  EXPECT_EQ(leftForOther, 4u);
  EXPECT_EQ(a, "abef");
  EXPECT_EQ(b, "abef");
  EXPECT_EQ(d.InBuffUsed(), 2u);
  EXPECT_EQ(take(d, 2), "gh");
}

TEST_F(Delivery, FlushInsideANotificationDiscardsEverythingWhenItEnds) {
  first.onNotify = [&](uint32_t, uint32_t) {
    take(d, 1);
    d.FlushInBuffer();
  };
  port.receive(bytesOf("abcdef"));
  EXPECT_EQ(d.InBuffUsed(), 0u);
}

// The close flushes the input: the rest of the notification reads nothing, from buffers that stay
// until the handler returns.
TEST_F(Delivery, ClosingInsideAHandlerStopsTheDeliveryAndItsReadsFindNothing) {
  bool secondCalled = false;
  int32_t readInside = 0;
  first.onNotify = [&](uint32_t, uint32_t) {
    d.DonePort();
    uint8_t byte;
    readInside = d.GetChar(byte);
  };
  second.onNotify = [&](uint32_t, uint32_t) { secondCalled = true; };
  d.RegisterEventTriggerHandler(second.event());
  port.receive(bytesOf("xy"));
  EXPECT_EQ(readInside, ecBufferIsEmpty);
  EXPECT_FALSE(secondCalled);
  EXPECT_FALSE(port.device->isOpen());
}

int procCalls = 0;
void countingProc(uint32_t, uint32_t, int32_t) { ++procCalls; }

TEST_F(Delivery, RemovingAHandlerInsideANotificationTakesEffectAfterIt) {
  procCalls = 0;
  first.onNotify = [&](uint32_t, uint32_t count) {
    d.DeregisterProcTriggerHandler(countingProc);
    take(d, count);
  };
  d.RegisterProcTriggerHandler(countingProc);
  port.receive(bytesOf("a"));
  port.receive(bytesOf("b"));
  EXPECT_EQ(procCalls, 0);
}

// Handlers are told apart by their code, as the library compares method pointers: two objects
// of one class are one handler to it.
TEST_F(Delivery, DeregisteringAMethodRemovesTheFirstHandlerWithItsCode) {
  int secondCalls = 0;
  second.onNotify = [&](uint32_t, uint32_t count) {
    ++secondCalls;
    take(d, count);
  };
  d.RegisterEventTriggerHandler(second.event());
  d.DeregisterEventTriggerHandler(second.event());
  port.receive(bytesOf("a"));
  EXPECT_EQ(secondCalls, 1);
}

TEST_F(Delivery, ARingFilledExactlyIsStillAnnounced) {
  uint32_t announced = 0;
  first.onNotify = [&](uint32_t, uint32_t count) { announced = count; };
  port.receive(pattern(8192));
  EXPECT_EQ(announced, 8192u);
  EXPECT_EQ(d.InBuffFree(), 0u);
}

TEST_F(Delivery, OnlyTheComponentWindowWithoutItsPortHandlerGetsNothing) {
  d.DeregisterEventTriggerHandler(first.event());
  int calls = 0;
  platform::WindowHandle window = platform::createWindow([&](uint32_t, uint32_t, int32_t) {
    ++calls;
    return 0;
  });
  d.RegisterWndTriggerHandler(window);
  d.UpdateHandlerFlags(fuDisablePort);
  port.receive(bytesOf("a"));
  EXPECT_EQ(calls, 0);
  d.UpdateHandlerFlags(fuEnablePort);
  port.receive(bytesOf("b"));
  EXPECT_EQ(calls, 1);
  platform::destroyWindow(window);
}

// The threads of a port on a FakeDevice: bytes both ways, handlers on the dispatch thread.
TEST(DispatcherThreads, BytesTravelBothWaysInOrder) {
  FakePort port(true);
  TSioBaseDispatcher& d = *port.dispatcher;
  ASSERT_EQ(port.open(1024), 0);
  d.ChangeLengthTrigger(1);
  std::mutex lock;
  std::string received;
  Handler handler;
  handler.onNotify = [&](uint32_t, uint32_t count) {
    std::string bytes = take(d, count);
    std::lock_guard<std::mutex> guard(lock);
    received += bytes;
  };
  d.RegisterEventTriggerHandler(handler.event());

  std::vector<uint8_t> inbound = pattern(100000, 1);
  std::thread farEnd([&] {
    for (size_t at = 0; at < inbound.size(); at += 777)
      port.device->feed(
          std::vector<uint8_t>(inbound.begin() + at, inbound.begin() + std::min(at + 777, inbound.size())));
  });
  std::vector<uint8_t> outbound = pattern(100000, 2);
  for (size_t at = 0; at < outbound.size();) {
    uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(300, outbound.size() - at));
    if (d.OutBuffFree() < chunk) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(d.PutBlock(outbound.data() + at, chunk), 0);
    at += chunk;
  }
  farEnd.join();
  ASSERT_TRUE(port.device->waitWritten(outbound.size(), kHangMs));
  EXPECT_TRUE(port.device->takeWritten() == outbound);
  for (int i = 0; i < 10000; ++i) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (received.size() >= inbound.size()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(received.size(), inbound.size());
  EXPECT_TRUE(received == std::string(inbound.begin(), inbound.end()));
}

// Input that comes in small reads while nobody takes it: the port takes it in up to its input size
// in bytes, however large the reads' buffer, before it leaves the rest to the device.
TEST(DispatcherThreads, SmallReadsCountByTheirBytesTowardTheInputSize) {
  FakePort port(true);
  TSioBaseDispatcher& d = *port.dispatcher;
  ASSERT_EQ(port.open(), 0);
  std::vector<uint8_t> sent = pattern(DispatchBufferSize, 3);
  port.device->feed(sent);
  ASSERT_TRUE(pumpUntil([&] { return d.InBuffUsed() == DispatchBufferSize; }));
  auto deviceHolds = [&] {
    platform::serial::CommStatus status;
    port.device->takeErrors(status);
    return status.inQue;
  };
  for (uint8_t i = 0; i < 100; ++i) {
    port.device->feed(std::vector<uint8_t>{i});
    sent.push_back(i);
    ASSERT_TRUE(pumpUntil([&] { return deviceHolds() == 0; })) << "byte " << int(i) << " left in the device";
  }
  std::vector<uint8_t> received(sent.size());
  for (size_t got = 0; got < sent.size();) {
    ASSERT_TRUE(pumpUntil([&] { return d.InBuffUsed() > 0; }));
    uint32_t count = std::min<uint32_t>(d.InBuffUsed(), static_cast<uint32_t>(sent.size() - got));
    ASSERT_EQ(d.GetBlock(received.data() + got, count), static_cast<int32_t>(count));
    got += count;
  }
  EXPECT_TRUE(received == sent);
}

// A device that fails in any way stops all the port's threads and reads as a device failure.
TEST(DispatcherThreads, AFailingDeviceStopsEveryThreadAndReportsTheFailure) {
  struct Case {
    const char* name;
    std::function<void(platform::serial::FakeDevice&)> fail;
  };
  const Case cases[] = {
      {"vanished", [](platform::serial::FakeDevice& device) { device.vanish(); }},
      {"reads fail", [](platform::serial::FakeDevice& device) { device.failReads(true); }},
      {"writes fail", [](platform::serial::FakeDevice& device) { device.failWrites(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort port(true);
    TSioBaseDispatcher& d = *port.dispatcher;
    ASSERT_EQ(port.open(), 0);
    c.fail(*port.device);
    d.PutChar('x');
    EXPECT_TRUE(pumpUntil([&] { return !d.Active(); }));
    EXPECT_EQ(d.ActiveThreadCount(), 0);
    EXPECT_EQ(d.GetLineError(), 10);
    EXPECT_EQ(d.GetLineError(), 0);
  }
}

// A process at its limit of threads (a loaded machine, a cap on the user's processes) cannot
// start the port's threads: the open fails with the system's reason, and the close that follows
// frees the device at once instead of waiting for ever for a thread that never started.
TEST(DispatcherThreads, AThreadTheSystemRefusesFailsTheOpenAndTheCloseStillEnds) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "threads started in a child of a threaded process are beyond ThreadSanitizer";
#endif
  enum Outcome { Refused = 0, NoLimit = 1, Opened = 2, DeviceLeftOpen = 3 };
  // Root is exempt from the limit: the child runs as a user without root rights.
  const int outcome = testsupport::runUnprivileged([] {
    alarm(20);  // a close that waits for ever ends the child by the signal
    const rlimit none{1, 1};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) return NoLimit;
    auto port = std::make_unique<FakePort>(true);
    try {
      port->open();
      return Opened;
    } catch (const std::system_error&) {
    }
    const std::shared_ptr<platform::serial::FakeDevice> device = port->device;
    port.reset();
    return device->isOpen() ? DeviceLeftOpen : Refused;
  });
  EXPECT_EQ(outcome, Refused) << "1: no limit could be set; 2: the threads started; 3: the device stayed open; "
                                 "255: the child did not end by itself";
}

}  // namespace
