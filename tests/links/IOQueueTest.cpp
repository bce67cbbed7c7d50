// The locked queues and the events between a port's threads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "links/serial/IOQueue.h"
#include "links/serial/SioEvent.h"

namespace {

// Checks the queue of owned buffers and the events that the port's threads wait on, mostly from a
// single thread. Items go in through Push, are lent out by Peek under an in-use mark and leave
// through Pop, while the byte count follows their sizes. The event tests pin down which signal a
// wait consumes, and the last test covers a log record with and without bytes.
std::unique_ptr<TDataBuffer> dataItem(int32_t size) { return std::make_unique<TDataBuffer>(size); }

TEST(IOQueue, PeekHandsTheHeadOutOnce) {
  TIOQueue queue;
  EXPECT_EQ(queue.Peek(), nullptr);
  queue.Push(dataItem(10));
  queue.Push(std::make_unique<TStatusBuffer>(0x08));
  TIOBuffer* head = queue.Peek();
  ASSERT_NE(head, nullptr);
  EXPECT_TRUE(head->InUse());
  EXPECT_EQ(queue.Peek(), nullptr);
  // While the mark stands, Peek returns null even though a status item waits behind the head: it
  // never skips ahead. Dropping the mark offers the same item again, since Peek doesn't remove it.
  head->SetInUse(false);
  EXPECT_EQ(queue.Peek(), head);
}

TEST(IOQueue, PopCountsBytesAndAnEmptyPopChangesNothing) {
  TIOQueue queue;
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_EQ(queue.BytesQueued(), 0);
  queue.Push(dataItem(256));
  queue.Push(dataItem(100));
  EXPECT_EQ(queue.BytesQueued(), 356);
  std::unique_ptr<TIOBuffer> first = queue.Pop();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Size(), 256);
  EXPECT_EQ(queue.BytesQueued(), 100);
}

TEST(IOQueue, ClearKeepsTheItemInUse) {
  TIOQueue queue;
  queue.Push(dataItem(50));
  queue.Push(dataItem(70));
  queue.Push(std::make_unique<TStatusBuffer>(1));
  TIOBuffer* head = queue.Peek();
  queue.Clear();
  // Only the marked head (50 bytes) survives; the 70 bytes and the status item go. The pointer
  // from Peek therefore stays valid across Clear, and a later Pop hands over that item.
  EXPECT_EQ(queue.Count(), 1);
  EXPECT_EQ(queue.BytesQueued(), 50);
  EXPECT_EQ(queue.Pop().get(), head);
}

TEST(IOQueue, WaitReturnsAtOnceWhenAnItemIsQueued) {
  TIOQueue queue;
  queue.Push(std::make_unique<TStatusBuffer>(1));
  // An hour: a wait that ran on would outlast the test's bound, which ends it as hung.
  EXPECT_EQ(queue.WaitForBuffer(3600000), wrSignaled);
}

TEST(IOQueue, WaitTimesOutOnAnEmptyQueueUnlessSomethingArrives) {
  TIOQueue queue;
  EXPECT_EQ(queue.WaitForBuffer(5), wrTimeout);
  std::thread pusher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.Push(std::make_unique<TStatusBuffer>(1));
  });
  EXPECT_EQ(queue.WaitForBuffer(10000), wrSignaled);
  // The thread uses the queue by reference, so it must end before the queue leaves scope.
  pusher.join();
}

// A look without a wait (the write thread's before every write) takes what a wait would take.
TEST(SioEvent, ALookWithoutAWaitTakesAnAutoResetEventOnceAndLeavesAManualOneSet) {
  struct Case {
    bool manualReset;
    bool set;
    bool firstLook;
    bool secondLook;
  };
  for (const Case& c : {Case{false, true, true, false}, Case{true, true, true, true}, Case{false, false, false, false}}) {
    SioEvent event(c.manualReset);
    if (c.set) event.Set();
    EXPECT_EQ(event.Wait(0), c.firstLook);
    EXPECT_EQ(event.Wait(0), c.secondLook);
  }
}

TEST(SioEvent, WaitAnyNamesTheFirstSignalledEventOfTheGroup) {
  auto group = std::make_shared<SioEventGroup>();
  SioEvent output(false, group), flush(false, group);
  EXPECT_EQ(SioEvent::WaitAny({&output, &flush}, 0), -1);
  flush.Set();
  EXPECT_EQ(SioEvent::WaitAny({&output, &flush}, 0), 1);
  EXPECT_EQ(SioEvent::WaitAny({&output, &flush}, 0), -1);
  output.Set();
  flush.Set();
  // With both set, the lower index wins and only that event is reset. Flush stays signalled, so
  // the next call returns 1.
  EXPECT_EQ(SioEvent::WaitAny({&output, &flush}, 1000), 0);
  EXPECT_EQ(SioEvent::WaitAny({&output, &flush}, 1000), 1);
}

TEST(LogBuffer, WithoutBytesHasNoBufferAndNoSize) {
  TLogBuffer empty(dtDispatch, dstReadCom, 5, 0, nullptr, 0);
  EXPECT_EQ(empty.drBuffer(), nullptr);
  EXPECT_EQ(empty.drMoreData(), 0);
  const uint8_t bytes[] = {1, 2, 3};
  TLogBuffer full(dtUser, dstNone, 9, 7, bytes, 3);
  // The record holds its own copy of the bytes, at another address than the caller's array.
  ASSERT_NE(full.drBuffer(), bytes);
  EXPECT_EQ(full.drBuffer()[2], 3);
  EXPECT_EQ(full.Size(), 3);
}

}  // namespace
