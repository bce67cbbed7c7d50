/*
 * Passes buffers between threads in arrival order; Push, Peek, Pop and Clear work on the list and
 * its byte count under one lock. Push adds an item and may wake a waiter. A consumer either
 * borrows the head through Peek, which flags it in use, or takes ownership through Pop. The flag
 * stops a second Peek from handing out the same item and stops Clear from freeing it under the
 * borrower.
 */
#include "links/serial/IOQueue.h"

#include <new>
#include <stdexcept>

namespace {

std::unique_ptr<uint8_t[]> allocateStorage(int32_t size) {
  try {
    return std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size > 0 ? size : 0));
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("Insufficient memory to allocate I/O buffer.");
  }
}

}  // namespace

TDataBuffer::TDataBuffer(int32_t size) : TIOBuffer(size), FData(allocateStorage(size)) {}

TLogBuffer::TLogBuffer(TDispatchType type, TDispatchSubType subType, uint32_t time, uint32_t data,
                       const uint8_t* buffer, int32_t bufferLength)
    : TIOBuffer(bufferLength > 0 ? bufferLength : 0), FType(type), FSubType(subType), FTime(time), FData(data) {
  if (bufferLength > 0) FBuffer.assign(buffer, buffer + bufferLength);
}

void TIOQueue::Push(std::unique_ptr<TIOBuffer> item, bool wake) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    // The size is read before the move, which leaves item null.
    FBytesQueued += item->Size();
    FItems.push_back(std::move(item));
  }
  if (wake) FEvent.Set();
}

TIOBuffer* TIOQueue::Peek() {
  std::lock_guard<std::mutex> guard(FLock);
  if (FItems.empty() || FItems.front()->InUse()) return nullptr;
  FItems.front()->SetInUse(true);
  return FItems.front().get();
}

std::unique_ptr<TIOBuffer> TIOQueue::Pop() {
  std::lock_guard<std::mutex> guard(FLock);
  if (FItems.empty()) return nullptr;
  std::unique_ptr<TIOBuffer> item = std::move(FItems.front());
  FItems.pop_front();
  FBytesQueued -= item->Size();
  return item;
}

TWaitResult TIOQueue::WaitForBuffer(uint32_t timeoutMs) {
  if (Count() > 0) return wrSignaled;
  // Wake() ends this wait too, so wrSignaled can come with an empty queue.
  return FEvent.Wait(timeoutMs) ? wrSignaled : wrTimeout;
}

void TIOQueue::Clear() {
  std::lock_guard<std::mutex> guard(FLock);
  std::deque<std::unique_ptr<TIOBuffer>> kept;
  for (auto& item : FItems) {
    if (item->InUse())
      kept.push_back(std::move(item));
    else
      FBytesQueued -= item->Size();
  }
  FItems.swap(kept);
}

int TIOQueue::Count() const {
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<int>(FItems.size());
}
