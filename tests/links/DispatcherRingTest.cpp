// The dispatcher's receive ring and output ring, driven step by step on a FakeDevice.
#include <gtest/gtest.h>

#include "SioTestSupport.h"
#include "links/serial/SioErrorCodes.h"

namespace {

// Bytes are pushed through the receive and output rings by hand to check their counts, wrapping,
// refusals and flushes. The output ring is opened with only 64 bytes so that it fills and wraps
// quickly, while the receive ring holds 8192. Received bytes reach the ring through the dispatch
// step, and queued output reaches the device through StepWrite. The tests at the end cover a
// failed open and the port table without this fixture.
class DispatcherRing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(port.open(64), 0); }

  VirtualClockScope clock;
  FakePort port;
  TSioLinuxDispatcher& d = *port.dispatcher;
};

TEST_F(DispatcherRing, EmptyRingDeliversNothingAndChangesNothing) {
  uint8_t byte = 0;
  uint8_t block[1];
  EXPECT_EQ(d.InBuffUsed(), 0u);
  EXPECT_EQ(d.InBuffFree(), 8192u);
  EXPECT_FALSE(d.CharReady());
  EXPECT_EQ(d.GetChar(byte), ecBufferIsEmpty);
  EXPECT_EQ(d.GetBlock(block, 1), ecBufferIsEmpty);
  // PeekChar counts positions from 1, so this asks for the next unread byte.
  EXPECT_EQ(d.PeekChar(byte, 1), ecBufferIsEmpty);
  EXPECT_EQ(d.InBuffFree(), 8192u);
}

TEST_F(DispatcherRing, FullRingHoldsExactly8192AndOneReadClearsFull) {
  std::vector<uint8_t> sent = pattern(8192 + 300);
  port.receive(sent);
  EXPECT_EQ(d.InBuffUsed(), 8192u);
  EXPECT_EQ(d.InBuffFree(), 0u);
  EXPECT_TRUE(d.CharReady());
  uint8_t byte = 0;
  ASSERT_EQ(d.GetChar(byte), 0);
  EXPECT_EQ(byte, sent[0]);
  // After a single read from a full ring the counts must be 8191 and 1, not those of an empty or
  // still full ring.
  EXPECT_EQ(d.InBuffUsed(), 8191u);
  EXPECT_EQ(d.InBuffFree(), 1u);

  // The rest waits in the input queue and arrives once there is room, in order.
  std::vector<uint8_t> rest(8191);
  ASSERT_EQ(d.GetBlock(rest.data(), 8191), 8191);
  // The 300 bytes that found no room move into the ring only when a dispatch step runs after the
  // reads.
  port.dispatcher->StepDispatch();
  EXPECT_EQ(d.InBuffUsed(), 300u);
  std::vector<uint8_t> tail(300);
  ASSERT_EQ(d.GetBlock(tail.data(), 300), 300);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), sent.begin() + 8192));
}

TEST_F(DispatcherRing, BlockWrappingPastTheEndComesBackInOrder) {
  std::vector<uint8_t> first = pattern(8000, 1);
  // Filling and reading 8000 bytes moves the ring position, so that the next 500 bytes split into
  // 192 before the end and 308 from the start.
  port.receive(first);
  std::vector<uint8_t> sink(8000);
  ASSERT_EQ(d.GetBlock(sink.data(), 8000), 8000);
  std::vector<uint8_t> wrapping = pattern(500, 9);
  port.receive(wrapping);
  std::vector<uint8_t> got(500);
  uint8_t peeked = 0;
  // Position 200 lies past the 192 bytes before the wrap, so the peek has to wrap as well.
  ASSERT_EQ(d.PeekChar(peeked, 200), 0);
  EXPECT_EQ(peeked, wrapping[199]);
  ASSERT_EQ(d.PeekBlock(got.data(), 500), 500);
  EXPECT_EQ(got, wrapping);
  // Peeking consumed nothing, so the same 500 bytes are read again.
  ASSERT_EQ(d.GetBlock(got.data(), 500), 500);
  EXPECT_EQ(got, wrapping);
  EXPECT_EQ(d.InBuffUsed(), 0u);
}

TEST_F(DispatcherRing, ShortReadIsRefusedWhole) {
  port.receive(bytesOf("abc"));
  uint8_t block[4] = {};
  // A read is all or nothing: asking for 4 of 3 bytes gives the empty code and leaves the 3 in
  // place.
  EXPECT_EQ(d.GetBlock(block, 4), ecBufferIsEmpty);
  EXPECT_EQ(d.InBuffUsed(), 3u);
  ASSERT_EQ(d.GetBlock(block, 3), 3);
  EXPECT_EQ(std::string(block, block + 3), "abc");
}

TEST_F(DispatcherRing, PutBlockFillsExactlyAndRefusesWithoutRoom) {
  std::vector<uint8_t> block = pattern(64);
  EXPECT_EQ(d.PutBlock(block.data(), 0), 0);
  ASSERT_EQ(d.PutBlock(block.data(), 64), 0);
  EXPECT_EQ(d.OutBuffFree(), 0u);
  EXPECT_EQ(d.OutBuffUsed(), 64u);
  EXPECT_EQ(d.PutBlock(block.data(), 1), ecOutputBufferTooSmall);
  port.dispatcher->StepWrite();
  EXPECT_EQ(port.device->takeWritten(), block);

  // Refused means nothing queued.
  ASSERT_EQ(d.PutBlock(block.data(), 60), 0);
  // 60 + 5 exceeds the 64 bytes of the ring, so no part of the block may be queued.
  EXPECT_EQ(d.PutBlock(block.data(), 5), ecOutputBufferTooSmall);
  EXPECT_EQ(d.OutBuffUsed(), 60u);
  port.dispatcher->StepWrite();
  EXPECT_EQ(port.device->takeWritten().size(), 60u);
}

TEST_F(DispatcherRing, OutputWrapsAroundTheRingInOrder) {
  std::vector<uint8_t> first = pattern(50, 3);
  ASSERT_EQ(d.PutBlock(first.data(), 50), 0);
  // This step frees the first 50 bytes. Without it only 14 would be free and the next 40 would be
  // refused; with it they wrap, 14 at the end and 26 at the start.
  port.dispatcher->StepWrite();
  std::vector<uint8_t> second = pattern(40, 5);
  ASSERT_EQ(d.PutBlock(second.data(), 40), 0);
  port.dispatcher->StepWrite();
  std::vector<uint8_t> all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(port.device->takeWritten(), all);
}

TEST_F(DispatcherRing, FlushesDiscardReceivedAndUnsentBytes) {
  port.receive(bytesOf("stale"));
  std::vector<uint8_t> block = pattern(30);
  ASSERT_EQ(d.PutBlock(block.data(), 30), 0);
  // These bytes have not been read from the device yet. The later StepRead shows that flushing the
  // input discards them too.
  port.device->feed(bytesOf("queued in the device"));

  EXPECT_GT(d.FlushInBuffer(), 0);
  EXPECT_EQ(d.InBuffUsed(), 0u);
  port.dispatcher->StepRead();
  port.dispatcher->StepDispatch();
  EXPECT_EQ(d.InBuffUsed(), 0u);

  EXPECT_GT(d.FlushOutBuffer(), 0);
  EXPECT_EQ(d.OutBuffUsed(), 0u);
  port.dispatcher->StepWrite();
  EXPECT_TRUE(port.device->takeWritten().empty());
}

TEST_F(DispatcherRing, DataPointersTakeIndexOneToThree) {
  int value = 0;
  void* read = nullptr;
  EXPECT_EQ(d.SetDataPointer(&value, 3), 0);
  EXPECT_EQ(d.GetDataPointer(read, 3), 0);
  EXPECT_EQ(read, &value);
  // Index 0 and index 4 lie just outside the range and are refused with -1002.
  EXPECT_EQ(d.SetDataPointer(&value, 0), -1002);
  EXPECT_EQ(d.GetDataPointer(read, 4), -1002);
}

TEST(DispatcherOpen, MissingPortGivesFileNotFoundAndLeavesNothingOpen) {
  VirtualClockScope clock;
  FakePort port;
  EXPECT_EQ(port.dispatcher->InitPort(u"\\\\.\\COM9", 19200, 0, 8, 1, 4096, 4096, 0), -2);
  EXPECT_FALSE(port.dispatcher->Active());
  EXPECT_EQ(port.dispatcher->ComHandle(), -1);
  // A failed open leaves the receive ring empty, with its full size free.
  EXPECT_EQ(port.dispatcher->InBuffFree(), 8192u);
}

TEST(DispatcherOpen, PortTableReusesTheFirstFreeSlot) {
  VirtualClockScope clock;
  auto a = std::make_unique<FakePort>();
  auto b = std::make_unique<FakePort>();
  int32_t first = a->dispatcher->Handle();
  EXPECT_EQ(TSioBaseDispatcher::PortTableEntry(first), a->dispatcher.get());
  EXPECT_EQ(TSioBaseDispatcher::PortTableEntry(b->dispatcher->Handle()), b->dispatcher.get());
  // Destroying the dispatcher clears its table entry, and the next one takes that slot although b
  // still holds a later one.
  a.reset();
  EXPECT_EQ(TSioBaseDispatcher::PortTableEntry(first), nullptr);
  FakePort c;
  EXPECT_EQ(c.dispatcher->Handle(), first);
}

}  // namespace
