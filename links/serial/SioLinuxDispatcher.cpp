#include "links/serial/SioLinuxDispatcher.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "links/serial/SioErrorCodes.h"
#include "platform/serial/SerialErrors.h"

namespace ps = platform::serial;
using Varnu::Str;

namespace {

// A read takes what the device holds up to this: in a flood the kernel refills its buffer while a
// read copies out of it, and a read with room takes those bytes in the same call.
constexpr uint32_t kReadSize = 65536;
constexpr uint32_t kThreadStartWaitMs = 3000;
constexpr uint32_t kFlushAckWaitMs = 5000;
constexpr uint32_t kReadWaitMs = 50;
constexpr uint32_t kDeviceWaitMs = 100;
constexpr int32_t kDispatchStopTicks = 36;
// Every monitored event but received characters, which the read thread sees on its own.
constexpr uint32_t kStatusEvents = 0x21F8;

std::string portName(const Str& comName) {
  std::string name = comName.toAnsi();
  if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
  return name;
}

// The queue gets the bytes read, not the reader's buffer: a trickle of small reads holds no more
// memory than its bytes. Without memory for the copy the buffer itself goes.
std::unique_ptr<TDataBuffer> takeRead(std::unique_ptr<TDataBuffer>& Item, int32_t Count) {
  try {
    auto read = std::make_unique<TDataBuffer>(Count);
    std::memcpy(read->Data(), Item->Data(), static_cast<size_t>(Count));
    return read;
  } catch (const std::exception&) {
    return std::move(Item);
  }
}

}  // namespace

// The opening thread's inbox keeps the watch while the dispatcher may be gone: the watch calls the
// dispatcher only until it is retired, and retiring waits for a call in progress.
class TSioLinuxDispatcher::InputWatch : public platform::InboxWatch {
 public:
  explicit InputWatch(TSioLinuxDispatcher& Owner) : Owner(&Owner) {}
  void Retire() {
    std::lock_guard<std::mutex> guard(Lock);
    Owner = nullptr;
  }
  int beginWait() override {
    std::lock_guard<std::mutex> guard(Lock);
    return Owner ? Owner->BeginWatchedWait() : kRetired;
  }
  void readable() override {
    std::lock_guard<std::mutex> guard(Lock);
    if (Owner) Owner->ReadWatched();
  }
  void endWait() override {
    std::lock_guard<std::mutex> guard(Lock);
    if (Owner) Owner->EndWatchedWait();
  }

 private:
  std::mutex Lock;
  TSioLinuxDispatcher* Owner;
};

TSioLinuxDispatcher::TSioLinuxDispatcher(TSioBaseComponent* Owner, TSioDeviceBackend Backend, bool RunThreads)
    : TSioBaseDispatcher(Owner), Backend(std::move(Backend)), RunThreads(RunThreads) {}

TSioLinuxDispatcher::~TSioLinuxDispatcher() {
  if (Watch) Watch->Retire();
  Shutdown();
  for (Thread* thread : {&ComThread, &OutThread, &StatusThread, &DispThread}) {
    if (!thread->thread.joinable()) continue;
    if (thread->thread.get_id() == std::this_thread::get_id())
      thread->thread.detach();
    else
      thread->thread.join();
  }
}

// ---- Device slots ----

int32_t TSioLinuxDispatcher::DeviceEscape(int32_t Func) {
  auto line = device();
  if (!line) return -ps::kErrorInvalidHandle;
  return line->escape(Func);
}

int32_t TSioLinuxDispatcher::DevicePurge(int32_t Queue) {
  auto line = device();
  if (Queue == 1) {
    {
      std::lock_guard<std::mutex> guard(ReadLock);
      if (line) line->purge(false, true);
      ++FlushGeneration;
    }
    FQueue.Clear();
    if (ReaderHeld) QueueRoom.Set();
    return 1;
  }
  if (RunThreads && !OutThread.running) return 0;
  bool writerHoldsBlock;
  {
    std::lock_guard<std::recursive_mutex> guard(OutputSection);
    writerHoldsBlock = HeldOutput() > 0;
    OBufHead = OBufTail = 0;
    OBufFull = false;
  }
  if (line) line->purge(true, false);
  // Only a block in the write thread's hands needs it to let go; otherwise the kernel's purge is
  // all (a Modbus transaction purges before every request).
  if (RunThreads && OutThread.running && writerHoldsBlock) {
    OutFlushEvent->Set();
    if (line) line->wakeWaiters();
    GeneralEvent->Wait(kFlushAckWaitMs);
  }
  InFlight = 0;
  return 1;
}

int32_t TSioLinuxDispatcher::DeviceErrors(TComStat& Stat) {
  auto line = device();
  int32_t errors = line ? static_cast<int32_t>(line->takeErrors(Stat)) : 0;
  // What the device still holds counts too: a block is only gone when it is on the line.
  Stat.outQue += HeldOutput();
  return errors;
}

int32_t TSioLinuxDispatcher::DeviceEventMask(int32_t) { return 0; }

int32_t TSioLinuxDispatcher::DeviceGetState(TDCB& DCB) {
  auto line = device();
  return line ? line->getState(DCB) : -1;
}

int32_t TSioLinuxDispatcher::DeviceSetState(TDCB& DCB) {
  auto line = device();
  if (!line) return -ps::kErrorInvalidHandle;
  int32_t result = line->setState(DCB);
  if (result < 0) LastWinError = -result;
  return result;
}

TDataBuffer* TSioLinuxDispatcher::FreshDataHead() {
  for (;;) {
    TIOBuffer* item = FQueue.Peek();
    auto* data = dynamic_cast<TDataBuffer*>(item);
    if (!data) {
      if (item) item->SetInUse(false);
      return nullptr;
    }
    if (data->Generation == FlushGeneration) return data;
    FQueue.Pop();
  }
}

bool TSioLinuxDispatcher::QueueOverInputSize() const {
  return FQueue.BytesQueued() > static_cast<int32_t>(std::min<uint32_t>(InQue, INT32_MAX));
}

int32_t TSioLinuxDispatcher::DeviceRead(uint8_t* Buf, uint32_t Count) {
  uint32_t copied = 0;
  while (copied < Count) {
    TDataBuffer* data = FreshDataHead();
    if (!data) break;
    uint32_t take = std::min(Count - copied, static_cast<uint32_t>(data->BytesUsed - data->BytesRead));
    std::memcpy(Buf + copied, data->Data() + data->BytesRead, take);
    data->BytesRead += static_cast<int32_t>(take);
    copied += take;
    if (data->BytesRead >= data->BytesUsed) {
      FQueue.Pop();
      if (ReaderHeld) QueueRoom.Set();
    } else {
      data->SetInUse(false);
    }
  }
  return static_cast<int32_t>(copied);
}

// With the ring empty and no block in the write thread's hands, the bytes go to the device at
// once: handing them to the write thread would cost two thread switches. What the device does
// not take now goes through the ring as before, and so does a failure, which the write thread
// then reports.
uint32_t TSioLinuxDispatcher::WriteDirect(const uint8_t* Buf, uint32_t Count) {
  if (!RunThreads || HeldOutput() > 0) return 0;
  auto line = device();
  int written = line ? line->write(Buf, Count) : 0;
  return written > 0 ? static_cast<uint32_t>(written) : 0;
}

int32_t TSioLinuxDispatcher::DeviceWrite(const uint8_t* Buf, uint32_t Count) {
  std::lock_guard<std::recursive_mutex> guard(OutputSection);
  uint32_t direct = WriteDirect(Buf, Count);
  uint32_t rest = Count - direct;
  if (rest == 0) {
    OutputLeftAt = platform::clock().monotonicMs();
    return static_cast<int32_t>(Count);
  }
  uint32_t first = std::min(rest, OutQue - OBufHead);
  std::memcpy(OBuffer.data() + OBufHead, Buf + direct, first);
  std::memcpy(OBuffer.data(), Buf + direct + first, rest - first);
  OBufHead = (OBufHead + rest) % OutQue;
  OutputEvent->Set();
  return static_cast<int32_t>(Count);
}

bool TSioLinuxDispatcher::DeviceWaitEvent(uint32_t& Mask) {
  Mask = 0;
  return true;
}

// The kernel sizes a tty's queues itself.
bool TSioLinuxDispatcher::DeviceSetupQueues(uint32_t, uint32_t) { return true; }

uint32_t TSioLinuxDispatcher::OutputUsed() {
  std::lock_guard<std::recursive_mutex> guard(OutputSection);
  if (OBufFull) return OutQue;
  if (OBufHead >= OBufTail) return OBufHead - OBufTail;
  return OBufHead + OutQue - OBufTail;
}

uint32_t TSioLinuxDispatcher::HeldOutput() {
  std::lock_guard<std::recursive_mutex> guard(OutputSection);
  return OutputUsed() + InFlight;
}

// Bytes move from the ring to the write thread's hands to the device: counted in that order, a
// byte that moves on meanwhile is counted twice for a moment, but never missed.
uint32_t TSioLinuxDispatcher::OutputPending() {
  uint32_t held = HeldOutput();
  auto line = device();
  return held + (line ? line->outputQueued() : 0);
}

uint64_t TSioLinuxDispatcher::OutputLeftMs() { return HeldOutput() > 0 ? 0 : OutputLeftAt.load(); }

uint32_t TSioLinuxDispatcher::QueuedInput() {
  TDataBuffer* data = FreshDataHead();
  if (!data) return 0;
  uint32_t unread = static_cast<uint32_t>(data->BytesUsed - data->BytesRead);
  data->SetInUse(false);
  return unread;
}

int32_t TSioLinuxDispatcher::OpenCom(const Str& ComName, uint32_t, uint32_t) {
  TSioOpenRequest request;
  if (!DTRAuto) request.dtr = DTRState;
  if (!RTSAuto) request.rts = RTSState;
  std::shared_ptr<ps::SerialDevice> opened;
  int error = Backend.Open ? Backend.Open(portName(ComName), request, opened) : ps::kErrorFileNotFound;
  if (error != 0 || !opened) {
    LastWinError = error != 0 ? error : ps::kErrorFileNotFound;
    return -1;
  }
  setDevice(std::move(opened));
  CidEx = fHandle + 1;
  return CidEx;
}

bool TSioLinuxDispatcher::CheckPort(const Str& ComName) { return Backend.Exists && Backend.Exists(portName(ComName)); }

// The port's own threads move every byte and event: there is nothing for the caller to run, and
// giving up the processor here only costs a loaded machine's caller a turn of the scheduler.
int32_t TSioLinuxDispatcher::ProcessCommunications() { return 0; }

// ---- Threads ----

// A thread the system refuses (the process at its limit of threads) fails the open; the close
// that follows must not wait for it to end.
void TSioLinuxDispatcher::Start(Thread& thread, const std::function<void()>& body) {
  if (thread.thread.joinable()) thread.thread.join();
  thread.running = true;
  try {
    thread.thread = std::thread(body);
  } catch (...) {
    thread.running = false;
    throw;
  }
  GeneralEvent->Wait(kThreadStartWaitMs);
}

void TSioLinuxDispatcher::StartThreads() {
  {
    std::lock_guard<std::recursive_mutex> guard(DataSection);
    if (DispActive) throw std::runtime_error("Dispatcher already started.");
    DispActive = true;
    KillThreads = false;
  }
  if (!RunThreads) return;
  Start(ComThread, [this] { ReadThreadBody(); });
  Start(DispThread, [this] {
    DispThreadId = std::this_thread::get_id();
    DispatchThreadBody(DispThread.running);
  });
  Start(OutThread, [this] { WriteThreadBody(); });
  Start(StatusThread, [this] { StatusThreadBody(); });
}

void TSioLinuxDispatcher::StopThreads() {
  if (DispActive) CloseCom();
}

// A port read through waits (a Modbus master) keeps the read thread off the device between them,
// or every reply would wake it beside the waiter. Without handlers it returns to the device only
// after a whole wait period without a waiting reader; with them, as soon as the last one leaves.
// The opening thread's watched waits hold it off for a wait period too.
bool TSioLinuxDispatcher::DirectReadingInUse() {
  uint64_t waits = DirectWaits;
  uint64_t watched = WatchedWaits;
  bool recent = (waits != SeenDirectWaits && !HandlerServiceNeeded) || watched != SeenWatchedWaits;
  SeenDirectWaits = waits;
  SeenWatchedWaits = watched;
  return DirectReaders > 0 || recent;
}

void TSioLinuxDispatcher::ReadThreadBody() {
  ThreadStarted();
  int32_t result = 0;
  while (!KillThreads && result == 0) {
    if (DirectReadingInUse()) {
      ReadersGone.Wait(kReadWaitMs);
      continue;
    }
    auto line = device();
    ps::WaitResult ready = line ? line->waitReadable(kReadWaitMs) : ps::WaitResult::Failed;
    if (KillThreads) break;
    if (ready == ps::WaitResult::Failed) {
      LastWinError = ps::kErrorGenFailure;
      result = ecDeviceReadError;
    } else if (ready == ps::WaitResult::Ready && QueueOverInputSize()) {
      // The opening thread is not taking its bytes: the kernel keeps the rest, as a full input
      // queue does, instead of this queue growing without bound.
      ReaderHeld = true;
      QueueRoom.Wait(kReadWaitMs);
      ReaderHeld = false;
    } else if (ready == ps::WaitResult::Ready && DirectReaders > 0) {
      ReadersGone.Wait(kReadWaitMs);
    } else if (ready == ps::WaitResult::Ready) {
      result = ReadAvailable(true);
    }
  }
  if (result != 0) KillThreads = true;
  HeldItem.reset();
  if (auto line = device()) line->wakeWaiters();
  ThreadGone(result, ComThread.running, false);
}

// Reads are announced together: once a ring's worth is queued, and when the device is empty or the
// reads stop. In a flood the next bytes are often there by the time a read is queued; one
// announcement a read would wake the opening thread for each of them.
int32_t TSioLinuxDispatcher::ReadAvailable(bool Bounded) {
  uint32_t unannounced = 0;
  int32_t result = ReadUntilEmpty(HeldItem, Reader::Thread, Bounded, unannounced);
  if (unannounced > 0) AnnounceInput();
  return result;
}

int32_t TSioLinuxDispatcher::ReadUntilEmpty(std::unique_ptr<TDataBuffer>& Item, Reader Who, bool Bounded,
                                            uint32_t& Unannounced) {
  for (bool first = true;; first = false) {
    int32_t count = 0;
    int32_t result = ReadInto(Item, Who, Bounded, count);
    if (result != 0 || count == 0) return result;
    Unannounced += static_cast<uint32_t>(count);
    // A short first read is most likely a whole reply that someone waits for: it is announced
    // before the device is asked again.
    bool lone = first && count < static_cast<int32_t>(kReadSize);
    if (lone || Unannounced >= DispatchBufferSize) {
      AnnounceInput();
      Unannounced = 0;
    }
  }
}

int32_t TSioLinuxDispatcher::ReadInto(std::unique_ptr<TDataBuffer>& Item, Reader Who, bool Bounded, int32_t& Count) {
  Count = 0;
  try {
    if (!Item) Item = std::make_unique<TDataBuffer>(kReadSize);
  } catch (const std::exception&) {
    return ecNoMemory;
  }
  if (Bounded && QueueOverInputSize()) return 0;
  int32_t count = ReadOnce(Item, Who);
  if (count < 0) {
    LastWinError = -count;
    return ecDeviceReadError;
  }
  Count = count;
  return 0;
}

// A waiting reader moves what it reads into the ring itself: it wakes the dispatch thread only
// for input that needs a cycle.
int32_t TSioLinuxDispatcher::ReadOnce(std::unique_ptr<TDataBuffer>& Item, Reader Who) {
  auto line = device();
  bool wakeDispatch = Who == Reader::Waiter && InputNeedsCycle();
  std::lock_guard<std::mutex> guard(ReadLock);
  if (Who == Reader::Thread && DirectReaders > 0) return 0;
  int count = line ? line->read(Item->Data(), kReadSize) : -ps::kErrorGenFailure;
  if (count <= 0) return count;
  std::unique_ptr<TDataBuffer> read = takeRead(Item, count);
  read->Generation = FlushGeneration;
  read->BytesUsed = count;
  FQueue.Push(std::move(read), wakeDispatch);
  InputArrived.notify();
  return count;
}

// A reader waiting for a reply polls the device itself and reads what comes: it wakes with the
// bytes, not after the read thread has taken them and woken it. The read thread stands aside
// meanwhile; the waiter looks at the ring once more after it is counted, because a read the read
// thread was making then is queued by the time the count is taken. What the waiter queued and
// could not move into a full ring is left to the dispatch thread.
bool TSioLinuxDispatcher::AwaitInput(uint32_t TimeoutMs, const std::function<bool()>& Ready) {
  if (!RunThreads) return TSioBaseDispatcher::AwaitInput(TimeoutMs, Ready);
  std::unique_ptr<TDataBuffer> item;
  bool counted = false;
  bool failed = false;
  auto block = [&](uint32_t ms) {
    if (counted) return ReadWhileWaiting(item, ms, failed);
    std::lock_guard<std::mutex> guard(ReadLock);
    ++DirectReaders;
    ++DirectWaits;
    counted = true;
  };
  AtScopeEnd leave([&] {
    if (counted && --DirectReaders == 0 && HandlerServiceNeeded) ReadersGone.Set();
    if (FQueue.Count() > 0) FQueue.Wake();
  });
  return platform::clock().waitOn(block, TimeoutMs, Ready);
}

// A device that failed or closed answers every poll at once: the rest of the wait is on the
// signal, as without a direct reader.
void TSioLinuxDispatcher::ReadWhileWaiting(std::unique_ptr<TDataBuffer>& Item, uint32_t TimeoutMs, bool& Failed) {
  auto line = device();
  if (Failed || !line) {
    Failed = true;
    uint64_t seen = InputArrived.generation();
    InputArrived.waitChange(seen, std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs));
    return;
  }
  ps::WaitResult ready = line->waitReadable(TimeoutMs);
  Failed = ready == ps::WaitResult::Failed;
  if (ready != ps::WaitResult::Ready) return;
  if (!Item) Item = std::make_unique<TDataBuffer>(kReadSize);
  if (ReadOnce(Item, Reader::Waiter) < 0) Failed = true;
}

// The opening thread takes input itself only while the component's window is the only handler: the
// cycle that input asks for runs on that thread then anyway (RunPostedCycle). A full queue is left
// to the read thread, which waits for room instead of the device staying readable to every wait.
void TSioLinuxDispatcher::AcceptDataCycles(platform::WindowHandle Window) {
  TSioBaseDispatcher::AcceptDataCycles(Window);
  if (Watch) Watch->Retire();
  Watch.reset();
  if (Window == 0 || !RunThreads) return;
  Watch = std::make_shared<InputWatch>(*this);
  platform::watchInbox(Watch);
}

int TSioLinuxDispatcher::BeginWatchedWait() {
  if (KillThreads || ClosePending || !DispActive || WatchFailed || !CyclesPosted() || QueueOverInputSize())
    return platform::InboxWatch::kNothing;
  auto line = device();
  int descriptor = line ? line->inputDescriptor() : -1;
  if (descriptor < 0) return platform::InboxWatch::kNothing;
  std::lock_guard<std::mutex> guard(ReadLock);
  ++DirectReaders;
  ++WatchedWaits;
  return descriptor;
}

// One read a wake, as a plain read loop makes: the cycle runs before the device is asked again, and
// the next wake's read takes what came meanwhile. Reading on until the device is empty holds a
// flood's bytes back from the handler while the kernel's buffer is refilled read by read.
void TSioLinuxDispatcher::ReadWatched() {
  int32_t count = 0;
  int32_t result = ReadInto(WatchItem, Reader::Watcher, true, count);
  if (count > 0) AnnounceInput();
  if (result != 0) WatchFailed = true;
}

void TSioLinuxDispatcher::EndWatchedWait() {
  if (--DirectReaders == 0 && WatchFailed) ReadersGone.Set();
}

void TSioLinuxDispatcher::StatusThreadBody() {
  ThreadStarted();
  int32_t result = 0;
  while (!KillThreads && result == 0) result = ReadStatusEvent(kDeviceWaitMs);
  if (result != 0) KillThreads = true;
  if (auto line = device()) line->wakeWaiters();
  ThreadGone(result, StatusThread.running, false);
}

int32_t TSioLinuxDispatcher::ReadStatusEvent(uint32_t timeoutMs) {
  auto line = device();
  int64_t events = line ? line->waitEvent(timeoutMs) : -ps::kErrorGenFailure;
  if (KillThreads) return 0;
  if (events < 0) {
    LastWinError = static_cast<int32_t>(-events);
    return ecDeviceReadError;
  }
  if (events & kStatusEvents) {
    try {
      FQueue.Push(std::make_unique<TStatusBuffer>(static_cast<uint32_t>(events)));
    } catch (const std::exception&) {
      return ecNoMemory;
    }
  }
  return 0;
}

void TSioLinuxDispatcher::WriteThreadBody() {
  ThreadStarted();
  int32_t result = 0;
  while (!KillThreads && result == 0) {
    int which = SioEvent::WaitAny({&*OutputEvent, &*OutFlushEvent}, kDeviceWaitMs);
    if (which == 0 && !KillThreads) result = DrainOutput();
    if (which == 1) GeneralEvent->Set();
  }
  if (result != 0) KillThreads = true;
  if (auto line = device()) line->wakeWaiters();
  ThreadGone(result, OutThread.running, false);
}

bool TSioLinuxDispatcher::FlushRequested() {
  if (!OutFlushEvent->Wait(0)) return false;
  GeneralEvent->Set();
  return true;
}

// Writes everything queued at this moment as one block; the ring is free for new output while
// the block goes out.
int32_t TSioLinuxDispatcher::DrainOutput() {
  for (;;) {
    std::vector<uint8_t> block;
    {
      std::lock_guard<std::recursive_mutex> guard(OutputSection);
      uint32_t used = OutputUsed();
      if (used == 0 || OBuffer.empty()) return 0;
      block.resize(used);
      uint32_t first = std::min(used, OutQue - OBufTail);
      std::memcpy(block.data(), OBuffer.data() + OBufTail, first);
      std::memcpy(block.data() + first, OBuffer.data(), used - first);
      OBufHead = OBufTail = 0;
      OBufFull = false;
      InFlight = used;
    }
    int32_t result = WriteBlock(block);
    InFlight = 0;
    if (result != 0) return result;
  }
}

int32_t TSioLinuxDispatcher::WriteBlock(const std::vector<uint8_t>& block) {
  auto line = device();
  size_t done = 0;
  while (done < block.size()) {
    if (KillThreads || FlushRequested()) return 0;
    int written = line ? line->write(block.data() + done, block.size() - done) : -ps::kErrorGenFailure;
    if (written < 0) {
      LastWinError = -written;
      return ecDeviceWriteError;
    }
    done += static_cast<size_t>(written);
    if (done == block.size()) OutputLeftAt = platform::clock().monotonicMs();
    InFlight = static_cast<uint32_t>(block.size() - done);
    if (done < block.size() && line->waitWritable(kDeviceWaitMs) == ps::WaitResult::Failed) {
      LastWinError = ps::kErrorGenFailure;
      return ecDeviceWriteError;
    }
  }
  return 0;
}

// ---- Closing ----

void TSioLinuxDispatcher::WaitGone(Thread& thread) {
  while (thread.running) {
    if (PumpOneMessage() == 0) platform::waitForMessage(1);
  }
}

// The dispatch thread may be waiting for the very thread that closes (a handler that closes
// the port): then it is left to end by itself once the handler returns, and releases the
// buffers as it goes.
void TSioLinuxDispatcher::WaitGoneBounded(Thread& thread) {
  std::thread::id id = DispThreadId.load();
  if (id == std::this_thread::get_id() || platform::servingSendFrom(id)) return;
  for (int round = 0; round < 2 && thread.running; ++round) {
    EventTimer timer;
    StartTickTimer(timer, kDispatchStopTicks);
    while (thread.running && !TickTimerExpired(timer)) {
      if (PumpOneMessage() == 0) platform::waitForMessage(1);
    }
    FQueue.Wake();
  }
}

int32_t TSioLinuxDispatcher::CloseCom() {
  if (CloseComActive.exchange(true)) return 0;
  if (DispActive) {
    KillThreads = true;
    if (auto line = device()) line->wakeWaiters();
    FQueue.Wake();
    QueueRoom.Set();
    ReadersGone.Set();
    if (RunThreads) {
      WaitGone(StatusThread);
      OutFlushEvent->Set();
      WaitGone(OutThread);
      WaitGone(ComThread);
      WaitGoneBounded(DispThread);
    } else {
      DispActive = false;
    }
  }
  // The device is closed even while the dispatch thread is left to end by itself: the next open
  // of the port (a job right after this one) must find it free, and that thread only asks the
  // device for its status, which a closed device answers as well.
  CloseDevice();
  CloseComActive = false;
  return 0;
}

void TSioLinuxDispatcher::CloseDevice() {
  auto line = device();
  if (!line) return;
  line->close();
  setDevice(nullptr);
  CidEx = -1;
}

// ---- Steps for tests without threads ----

void TSioLinuxDispatcher::StepRead() { ReadAvailable(false); }

void TSioLinuxDispatcher::StepStatus(uint32_t timeoutMs) { ReadStatusEvent(timeoutMs); }

void TSioLinuxDispatcher::StepWrite() { DrainOutput(); }

void TSioLinuxDispatcher::StepDispatch() {
  do {
    ServiceQueue();
    PollStatusAndTimers();
  } while (FQueue.Count() > 0 && InBuffFree() > 0 && !ClosePending);
}
