// The dispatcher's port table entry, its two rings, opening and closing.
#include "links/serial/SioDispatcher.h"
#include "links/serial/SioErrorCodes.h"

#include <algorithm>
#include <cstring>

using Varnu::Str;

namespace {

std::vector<TSioBaseDispatcher*>& portTable() {
  static std::vector<TSioBaseDispatcher*> table;
  return table;
}

int32_t registerInPortTable(TSioBaseDispatcher* dispatcher) {
  std::lock_guard<std::recursive_mutex> guard(TSioBaseDispatcher::PortTableLock());
  auto& table = portTable();
  auto empty = std::find(table.begin(), table.end(), nullptr);
  if (empty != table.end()) {
    *empty = dispatcher;
    return static_cast<int32_t>(empty - table.begin());
  }
  table.push_back(dispatcher);
  return static_cast<int32_t>(table.size() - 1);
}

void removeFromPortTable(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(TSioBaseDispatcher::PortTableLock());
  auto& table = portTable();
  table[static_cast<size_t>(handle)] = nullptr;
  while (!table.empty() && table.back() == nullptr) table.pop_back();
}

}  // namespace

std::recursive_mutex& TSioBaseDispatcher::PortTableLock() {
  static std::recursive_mutex lock;
  return lock;
}

TSioBaseDispatcher* TSioBaseDispatcher::PortTableEntry(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(PortTableLock());
  auto& table = portTable();
  if (handle < 0 || static_cast<size_t>(handle) >= table.size()) return nullptr;
  return table[static_cast<size_t>(handle)];
}

TSioBaseDispatcher::TSioBaseDispatcher(TSioBaseComponent* Owner) : fOwner(Owner) {
  fHandle = registerInPortTable(this);
}

// The device layer's destructor has already stopped the threads (Shutdown): they use its
// members, which are gone by now.
TSioBaseDispatcher::~TSioBaseDispatcher() { removeFromPortTable(fHandle); }

void TSioBaseDispatcher::Shutdown() {
  if (ClosePending)
    ReleaseBuffers();
  else
    DonePort();
  while (ActiveThreads > 0) {
    if (PumpOneMessage() == 0) platform::waitForMessage(1);
  }
}

std::shared_ptr<platform::serial::SerialDevice> TSioBaseDispatcher::device() const {
  std::lock_guard<std::mutex> guard(DeviceLock);
  return Device;
}

void TSioBaseDispatcher::setDevice(std::shared_ptr<platform::serial::SerialDevice> device) {
  std::lock_guard<std::mutex> guard(DeviceLock);
  Device = std::move(device);
}

// ---- Ring arithmetic (callers hold DispSection) ----

uint32_t TSioBaseDispatcher::RingCount() const {
  if (DBufHead == DBufTail) return DispatchFull ? DispatchBufferSize : 0;
  if (DBufTail < DBufHead) return DBufHead - DBufTail;
  return DBufHead + DispatchBufferSize - DBufTail;
}

int32_t TSioBaseDispatcher::PeekAt(uint32_t n, uint8_t& C) const {
  if (n == 0 || RingCount() < n) return ecBufferIsEmpty;
  C = DBuffer[(DBufTail + n - 1) % DispatchBufferSize];
  return ecOK;
}

void TSioBaseDispatcher::MoveTail(uint32_t NewTail) {
  DBufTail = NewTail;
  if (!DispatchFull) return;
  DispatchFull = false;
  TailMoved.Set();
}

int32_t TSioBaseDispatcher::CopyFromDispatchBuffer(uint8_t* Block, uint32_t Offset, uint32_t Len, uint32_t& NewTail) {
  if (RingCount() < Offset || RingCount() - Offset < Len) return ecBufferIsEmpty;
  if (Len == 0) return 0;
  uint32_t start = (DBufTail + Offset) % DispatchBufferSize;
  uint32_t first = std::min(Len, DispatchBufferSize - start);
  std::memcpy(Block, DBuffer.data() + start, first);
  std::memcpy(Block + first, DBuffer.data(), Len - first);
  NewTail = (start + Len) % DispatchBufferSize;
  return static_cast<int32_t>(Len);
}

// ---- Reading ----

bool TSioBaseDispatcher::CallerIsNotified() const {
  if (!InAvailMessage) return false;
  return std::this_thread::get_id() == NotifyingThread || platform::servingSendFrom(NotifyingThread);
}

uint32_t TSioBaseDispatcher::ReadAhead() const {
  if (!InAvailMessage) return 0;
  return CallerIsNotified() ? GetCount : std::max(GetCount, MaxGetCount);
}

bool TSioBaseDispatcher::CharReady() {
  std::lock_guard<std::recursive_mutex> guard(DispSection);
  return !DBuffer.empty() && RingCount() > ReadAhead();
}

uint32_t TSioBaseDispatcher::InBuffUsed() {
  std::lock_guard<std::recursive_mutex> guard(DispSection);
  return RingCount() - ReadAhead();
}

// The waiter moves what the read thread queued into the ring itself, rather than wait for the
// dispatch thread to wake and do it: one thread switch less between a reply's arrival and its
// reader. The dispatch thread still checks the triggers over those bytes.
bool TSioBaseDispatcher::WaitForInput(uint32_t TimeoutMs) {
  return AwaitInput(TimeoutMs, [this] {
    if (InBuffUsed() == 0) FillDispatchBuffer();
    return InBuffUsed() > 0;
  });
}

bool TSioBaseDispatcher::AwaitInput(uint32_t TimeoutMs, const std::function<bool()>& Ready) {
  return platform::clock().waitFor(InputArrived, TimeoutMs, Ready);
}

uint32_t TSioBaseDispatcher::InBuffFree() {
  std::lock_guard<std::recursive_mutex> guard(DispSection);
  return DispatchBufferSize - RingCount() + ReadAhead();
}

int32_t TSioBaseDispatcher::PeekChar(uint8_t& C, uint32_t Count) {
  std::lock_guard<std::recursive_mutex> guard(DispSection);
  return PeekAt(Count + ReadAhead(), C);
}

int32_t TSioBaseDispatcher::GetChar(uint8_t& C) {
  int32_t result = TakeBlock(&C, 1);
  if (result < 0) return result;
  TraceBytes('R', &C, 1);
  return ecOK;
}

int32_t TSioBaseDispatcher::PeekBlock(uint8_t* Block, uint32_t Len) {
  std::lock_guard<std::recursive_mutex> guard(DispSection);
  uint32_t newTail;
  return CopyFromDispatchBuffer(Block, ReadAhead(), Len, newTail);
}

int32_t TSioBaseDispatcher::GetBlock(uint8_t* Block, uint32_t Len) {
  int32_t result = TakeBlock(Block, Len);
  if (result > 0) TraceBytes('R', Block, Len);
  return result;
}

// A reader on another thread while a notification is being delivered (a job's master waiting
// for its reply) consumes for real: were its bytes only counted like a handler's, the next
// handler or the end of the delivery would forget them and the reader would get them again.
int32_t TSioBaseDispatcher::TakeBlock(uint8_t* Block, uint32_t Len) {
  std::lock_guard<std::recursive_mutex> guard(DispSection);
  uint32_t ahead = ReadAhead();
  uint32_t newTail;
  int32_t result = CopyFromDispatchBuffer(Block, ahead, Len, newTail);
  if (result <= 0) return result;
  if (CallerIsNotified())
    GetCount += Len;
  else if (ahead == 0)
    MoveTail(newTail);
  else
    RemovePastReadAhead(ahead, Len);
  return result;
}

// The bytes the handlers have read slide up over those the other reader took, so the handlers
// find theirs at the same offsets from the new tail; scan positions follow the bytes they name.
void TSioBaseDispatcher::RemovePastReadAhead(uint32_t Ahead, uint32_t Len) {
  for (uint32_t i = Ahead; i-- > 0;)
    DBuffer[(DBufTail + Len + i) % DispatchBufferSize] = DBuffer[(DBufTail + i) % DispatchBufferSize];
  uint64_t tail = TailCount();
  auto follow = [&](uint64_t position) {
    return position < tail + Ahead ? position + Len : std::max<uint64_t>(position, tail + Ahead + Len);
  };
  std::lock_guard<std::recursive_mutex> data(DataSection);
  LastTailData = follow(std::max(LastTailData, tail));
  if (NotifyTail >= tail) NotifyTail = follow(NotifyTail);
  MoveTail((DBufTail + Len) % DispatchBufferSize);
}

void TSioBaseDispatcher::TraceBytes(char Kind, const uint8_t* Bytes, uint32_t Count) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (!TracingOn) return;
  for (uint32_t i = 0; i < Count; ++i) AddTraceEntry(Kind, Bytes[i]);
}

// ---- Writing ----

int32_t TSioBaseDispatcher::PutChar(uint8_t C) { return PutBlock(&C, 1); }

int32_t TSioBaseDispatcher::PutString(const std::string& S) {
  return PutBlock(reinterpret_cast<const uint8_t*>(S.data()), static_cast<uint32_t>(S.size()));
}

int32_t TSioBaseDispatcher::PutBlock(const uint8_t* Block, uint32_t Len) {
  if (Len == 0) return ecOK;
  int32_t result = ecOK;
  int32_t written;
  {
    std::lock_guard<std::recursive_mutex> guard(OutputSection);
    // A port whose device failed has released its ring but keeps its sizes: the caller learns of
    // the failure here rather than from a full buffer.
    if (OBuffer.empty() && OutQue > 0) return ecDeviceWriteError;
    uint32_t free = OutQue - OutputUsed();
    if (Len > free) return ecOutputBufferTooSmall;
    if (Len == free) OBufFull = true;
    written = DeviceWrite(Block, Len);
    OutSentPending = true;
  }
  if (written <= 0) {
    result = ecPutBlockFail;
    // A failed write may report its error as a negative count: log no more of the block than it holds.
    written = std::min(-written, static_cast<int32_t>(Len));
    std::lock_guard<std::recursive_mutex> guard(DataSection);
    LastError = DeviceErrors(ComStatus);
  }
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  AddDispatchEntry(dtDispatch, dstWriteCom, static_cast<uint32_t>(written), Block, static_cast<uint32_t>(written));
  TraceBytes('T', Block, static_cast<uint32_t>(written));
  return result;
}

// Locks are taken in one order: DispSection, DataSection, OutputSection.
void TSioBaseDispatcher::RefreshComStatus() {
  TComStat status;
  int32_t errors = DeviceErrors(status);
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  ComStatus = status;
  LastError = LastError | (errors & 0x1F);
}

// Only the output queues are asked: the full status costs the device a lock its writer needs
// (a caller waiting for room asks in a loop), and line errors reach LastError through the
// status events anyway.
uint32_t TSioBaseDispatcher::OutBuffUsed() { return OutputPending(); }

// The block the write thread is handing to the device counts as used, so the count can pass
// the ring's size for a moment: the free space never goes below zero.
uint32_t TSioBaseDispatcher::OutBuffFree() { return OutQue - std::min(OutQue, OutBuffUsed()); }

int32_t TSioBaseDispatcher::FlushOutBuffer() { return DevicePurge(0); }

// A notification on its way when the flush comes reads nothing of what the flush discarded, in
// any of its handlers: the job that flushed before sending a frame must not take a stale byte
// for the reply.
int32_t TSioBaseDispatcher::FlushInBuffer() {
  std::lock_guard<std::recursive_mutex> guard(DispSection);
  int32_t result = DevicePurge(1);
  if (InAvailMessage) {
    MaxGetCount = GetCount = RingCount();
    NotificationFlushed = true;
  } else {
    MoveTail(DBufHead);
    GetCount = 0;
  }
  if (DispatchFull) MoveTail(DBufTail);
  Undelivered.clear();
  // Discarded bytes are not scanned for data triggers any more.
  LastTailData = ReceivedCount;
  ResetDataTriggerStates();
  return result;
}

// ---- Options and user data ----

void TSioBaseDispatcher::OptionsOn(uint32_t Options) { Flags |= Options; }
void TSioBaseDispatcher::OptionsOff(uint32_t Options) { Flags &= ~Options; }
bool TSioBaseDispatcher::OptionsAreOn(uint32_t Options) const { return (Flags & Options) == Options; }

int32_t TSioBaseDispatcher::SetDataPointer(void* P, int Index) {
  if (Index < 1 || Index > 3) return ecBadArgument;
  DataPointers[Index - 1] = P;
  return ecOK;
}

int32_t TSioBaseDispatcher::GetDataPointer(void*& P, int Index) const {
  if (Index < 1 || Index > 3) return ecBadArgument;
  P = DataPointers[Index - 1];
  return ecOK;
}

// ---- Opening and closing ----

int32_t TSioBaseDispatcher::SetCommBuffers(uint32_t InSize, uint32_t OutSize) {
  return DeviceSetupQueues(InSize, OutSize) ? ecOK : -LastWinError;
}

void TSioBaseDispatcher::BufferSizes(uint32_t& InSize, uint32_t& OutSize) const {
  InSize = InQue;
  OutSize = OutQue;
}

void TSioBaseDispatcher::PrepareOpen() {
  RingFlag = false;
  fEventBusy = false;
  DeletePending = false;
  GeneralEvent.emplace(false, Events);
  OutputEvent.emplace(false, Events);
  OutFlushEvent.emplace(false, Events);
}

void TSioBaseDispatcher::AllocateReceiveRing(uint32_t InSize, uint32_t OutSize) {
  std::lock_guard<std::recursive_mutex> disp(DispSection);
  DBuffer.assign(DispatchBufferSize, 0);
  InQue = InSize;
  OutQue = OutSize;
  LastError = 0;
  ClosePending = false;
  DispatchFull = false;
  GetCount = 0;
}

void TSioBaseDispatcher::AllocateRings(uint32_t InSize, uint32_t OutSize) {
  std::lock_guard<std::recursive_mutex> disp(DispSection);
  std::lock_guard<std::recursive_mutex> output(OutputSection);
  AllocateReceiveRing(InSize, OutSize);
  OBuffer.assign(OutSize, 0);
  OBufHead = OBufTail = 0;
  OBufFull = false;
  OutSentPending = false;
  RS485Mode = false;
  BaseAddress = 0;
}

void TSioBaseDispatcher::ResetReception() {
  std::lock_guard<std::recursive_mutex> disp(DispSection);
  std::lock_guard<std::recursive_mutex> data(DataSection);
  LastTailData = 0;
  RemoveAllTriggers();
  Undelivered.clear();
  DBufHead = DBufTail = 0;
  ReceivedCount = NotifyTail = 0;
  ResetStatusHits();
  InAvailMessage = false;
  ModemStatus = 0;
}

int32_t TSioBaseDispatcher::InitPort(const Str& AComName, int32_t Baud, uint16_t Parity, uint16_t DataBits,
                                     uint16_t StopBits, uint32_t InSize, uint32_t OutSize, uint32_t FlowOpts) {
  PrepareOpen();
  // The device layer sets the requested levels at once after opening the device: Linux raises
  // both lines on open, a pulse on the lines that select a controller's programming mode.
  DTRAuto = FlagSet(FlowOpts, ipAutoDTR);
  RTSAuto = FlagSet(FlowOpts, ipAutoRTS);
  DTRState = FlagSet(FlowOpts, ipAssertDTR);
  RTSState = FlagSet(FlowOpts, ipAssertRTS);

  int32_t handle = OpenCom(AComName, InSize, OutSize);
  if (handle < 0) {
    int32_t result = handle == ecOutOfMemory ? ecOutOfMemory : -LastWinError;
    DonePort();
    return result;
  }
  CidEx = handle;
  int32_t result = SetCommBuffers(InSize, OutSize);
  if (result != ecOK) {
    DonePort();
    return result;
  }
  AllocateRings(InSize, OutSize);
  {
    std::lock_guard<std::recursive_mutex> guard(DataSection);
    DeviceGetState(DCB);
  }
  if (!DTRAuto) SetDtr(DTRState);
  if (!RTSAuto) SetRts(RTSState);
  ResetReception();
  ReadModemStatus(0xF0);
  LastBaud = 115200;
  result = SetLine(Baud, Parity, DataBits, StopBits);
  if (result != ecOK) {
    DonePort();
    return result;
  }
  RefreshComStatus();
  {
    std::lock_guard<std::recursive_mutex> guard(DataSection);
    AbortTracing();
    TimeBase = MsClock();
    AbortDispatchLogging();
    DLoggingMax = 0;
  }
  StartThreads();
  return ecOK;
}

void TSioBaseDispatcher::InitSocket(uint32_t InSize, uint32_t OutSize) {
  PrepareOpen();
  AllocateReceiveRing(InSize, OutSize);
  ResetReception();
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  TimeBase = MsClock();
}

void TSioBaseDispatcher::DonePort() {
  if (CidEx >= 0) {
    FlushOutBuffer();
    FlushInBuffer();
    CloseCom();
  }
  if (fEventBusy)
    ClosePending = true;
  else
    ReleaseBuffers();
}

void TSioBaseDispatcher::ReleaseBuffers() {
  DoDonePortPrim = false;
  if (DispActive) StopThreads();
  std::lock_guard<std::recursive_mutex> disp(DispSection);
  std::lock_guard<std::recursive_mutex> data(DataSection);
  std::lock_guard<std::recursive_mutex> output(OutputSection);
  OBuffer.clear();
  OBuffer.shrink_to_fit();
  OBufHead = OBufTail = 0;
  OBufFull = false;
  DBuffer.clear();
  DBuffer.shrink_to_fit();
  DBufHead = DBufTail = 0;
  DispatchFull = false;
}
