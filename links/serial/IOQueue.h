#pragma once
// Locked first-in-first-out queues that carry received data, communication events and
// dispatch-log entries between the threads of a port.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "links/serial/SioEvent.h"
#include "links/serial/SioLogTypes.h"

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TIOBuffer {
 public:
  virtual ~TIOBuffer() = default;
  // A consumer holds the head item while it copies from it.
  bool InUse() const { return FInUse.load(); }
  void SetInUse(bool inUse) { FInUse.store(inUse); }
  int32_t Size() const { return FDataSize; }

 protected:
  explicit TIOBuffer(int32_t size) : FDataSize(size) {}

 private:
  std::atomic<bool> FInUse{false};
  int32_t FDataSize;
};

class TDataBuffer : public TIOBuffer {
 public:
  // Raises "Insufficient memory to allocate I/O buffer." when the storage cannot be had.
  explicit TDataBuffer(int32_t size);
  uint8_t* Data() { return FData.get(); }
  int32_t BytesUsed = 0;
  int32_t BytesRead = 0;
  // The input flushes that had happened when the bytes were read from the device.
  uint64_t Generation = 0;

 private:
  // Left uninitialised: a read fills what it uses.
  std::unique_ptr<uint8_t[]> FData;
};

class TStatusBuffer : public TIOBuffer {
 public:
  explicit TStatusBuffer(uint32_t status) : TIOBuffer(0), Status(status) {}
  uint32_t Status;
};

class TLogBuffer : public TIOBuffer {
 public:
  TLogBuffer(TDispatchType type, TDispatchSubType subType, uint32_t time, uint32_t data, const uint8_t* buffer,
             int32_t bufferLength);
  TDispatchType drType() const { return FType; }
  TDispatchSubType drSubType() const { return FSubType; }
  uint32_t drTime() const { return FTime; }
  uint32_t drData() const { return FData; }
  const uint8_t* drBuffer() const { return FBuffer.empty() ? nullptr : FBuffer.data(); }
  int32_t drMoreData() const { return Size(); }

 private:
  TDispatchType FType;
  TDispatchSubType FSubType;
  uint32_t FTime;
  uint32_t FData;
  std::vector<uint8_t> FBuffer;
};

class TIOQueue {
 public:
  TIOQueue() = default;
  TIOQueue(const TIOQueue&) = delete;
  TIOQueue& operator=(const TIOQueue&) = delete;

  // Without wake, a waiter is not woken for the item: the pusher has someone else take it.
  void Push(std::unique_ptr<TIOBuffer> item, bool wake = true);
  // The head item, flagged in use and still listed; nullptr when empty or already in use.
  TIOBuffer* Peek();
  // Removes the head item whether in use or not; nullptr when empty.
  std::unique_ptr<TIOBuffer> Pop();
  TWaitResult WaitForBuffer(uint32_t timeoutMs);
  // Waits for Wake() alone, whatever is queued: for a taker that is told when items are its own.
  TWaitResult WaitForWake(uint32_t timeoutMs) { return FEvent.Wait(timeoutMs) ? wrSignaled : wrTimeout; }
  // Ends a wait at once without an item (the port is closing), or hands the items to the waiter.
  void Wake() { FEvent.Set(); }
  // Frees every item not in use.
  void Clear();
  int32_t BytesQueued() const { return FBytesQueued.load(); }
  int Count() const;

 private:
  mutable std::mutex FLock;
  SioEvent FEvent{false};
  std::deque<std::unique_ptr<TIOBuffer>> FItems;
  std::atomic<int32_t> FBytesQueued{0};
};
