#pragma once
// The per-port engine of the serial library: the port table entry, the 8192-byte receive ring
// and the output ring, line and modem control, triggers and their delivery, the trace and the
// dispatch log. Everything that touches the device is a virtual slot that the device layer
// (TSioLinuxDispatcher) fills.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "framework/Str.h"
#include "links/serial/IOQueue.h"
#include "links/serial/SioEvent.h"
#include "links/serial/SioTriggerTypes.h"
#include "links/serial/SioUtil.h"
#include "platform/Clock.h"
#include "platform/Inbox.h"
#include "platform/serial/SerialDevice.h"

using TDCB = platform::serial::DeviceControlBlock;
using TComStat = platform::serial::CommStatus;

constexpr uint32_t DispatchBufferSize = 8192;

constexpr uint32_t TriggerAvailMessage = 0x7E01;
constexpr uint32_t TriggerDataMessage = 0x7E02;
constexpr uint32_t TriggerTimerMessage = 0x7E03;
constexpr uint32_t TriggerStatusMessage = 0x7E04;
// Asks the component's window to run a data cycle (RunPostedCycle) on the opening thread.
constexpr uint32_t DispatchCycleMessage = 0x7E05;

// InitPort flow options.
constexpr uint32_t ipAssertDTR = 0x01;
constexpr uint32_t ipAssertRTS = 0x02;
constexpr uint32_t ipAutoDTR = 0x10;
constexpr uint32_t ipAutoRTS = 0x20;

// Hardware flow options.
constexpr uint32_t hfUseDTR = 1;
constexpr uint32_t hfUseRTS = 2;
constexpr uint32_t hfRequireDSR = 4;
constexpr uint32_t hfRequireCTS = 8;
// Software flow options.
constexpr uint32_t sfTransmitFlow = 1;
constexpr uint32_t sfReceiveFlow = 2;

enum TApHandlerFlagUpdate { fuKeepPort, fuEnablePort, fuDisablePort };

using TSioNotifyProc = void (*)(uint32_t Msg, uint32_t wParam, int32_t lParam);

// An object method: identified by its code, as handlers are deregistered.
struct TSioNotifyEvent {
  void* Data = nullptr;
  void (*Code)(void* data, uint32_t Msg, uint32_t wParam, int32_t lParam) = nullptr;

  template <class T, void (T::*Method)(uint32_t, uint32_t, int32_t)>
  static TSioNotifyEvent Of(T* object) {
    return {object, [](void* data, uint32_t msg, uint32_t wParam, int32_t lParam) {
              (static_cast<T*>(data)->*Method)(msg, wParam, lParam);
            }};
  }
};

class TSioBaseDispatcher {
 public:
  explicit TSioBaseDispatcher(TSioBaseComponent* Owner);
  virtual ~TSioBaseDispatcher();
  TSioBaseDispatcher(const TSioBaseDispatcher&) = delete;
  TSioBaseDispatcher& operator=(const TSioBaseDispatcher&) = delete;

  // Port table. The handle is the dispatcher's index; handlers find it again under the lock.
  static std::recursive_mutex& PortTableLock();
  // nullptr for an empty slot or a handle past the table.
  static TSioBaseDispatcher* PortTableEntry(int32_t handle);

  // Opening and closing.
  int32_t InitPort(const Varnu::Str& AComName, int32_t Baud, uint16_t Parity, uint16_t DataBits, uint16_t StopBits,
                   uint32_t InSize, uint32_t OutSize, uint32_t FlowOpts);
  void InitSocket(uint32_t InSize, uint32_t OutSize);
  void DonePort();
  int32_t SetCommBuffers(uint32_t InSize, uint32_t OutSize);
  void BufferSizes(uint32_t& InSize, uint32_t& OutSize) const;

  // Reading.
  bool CharReady();
  uint32_t InBuffUsed();
  uint32_t InBuffFree();
  int32_t PeekChar(uint8_t& C, uint32_t Count);
  int32_t GetChar(uint8_t& C);
  int32_t PeekBlock(uint8_t* Block, uint32_t Len);
  int32_t GetBlock(uint8_t* Block, uint32_t Len);
  // Waits up to TimeoutMs for received bytes, waking as they land in the ring: a caller
  // without event handlers need not poll.
  bool WaitForInput(uint32_t TimeoutMs);
  // The wait of WaitForInput: until Ready holds, on the program's clock.
  virtual bool AwaitInput(uint32_t TimeoutMs, const std::function<bool()>& Ready);

  // Writing.
  int32_t PutChar(uint8_t C);
  int32_t PutString(const std::string& S);
  int32_t PutBlock(const uint8_t* Block, uint32_t Len);
  uint32_t OutBuffUsed();
  uint32_t OutBuffFree();
  int32_t FlushInBuffer();
  int32_t FlushOutBuffer();

  void OptionsOn(uint32_t Options);
  void OptionsOff(uint32_t Options);
  bool OptionsAreOn(uint32_t Options) const;
  int32_t SetDataPointer(void* P, int Index);
  int32_t GetDataPointer(void*& P, int Index) const;

  // Line, modem and flow control.
  int32_t SetLine(int32_t Baud, uint16_t Parity, uint16_t DataBits, uint16_t StopBits);
  void GetLine(int32_t& Baud, uint16_t& Parity, uint16_t& DataBits, uint16_t& StopBits);
  int32_t ChangeBaud(int32_t NewBaud);
  int32_t SetDtr(bool OnOff);
  int32_t SetRts(bool OnOff);
  int32_t SetModem(bool DTR, bool RTS);
  int32_t SetBreak(bool BreakOn);
  void SendBreak(uint32_t Ticks, bool Yield);
  uint8_t GetModemStatus();
  bool CheckCTS();
  bool CheckDSR();
  bool CheckRI();
  bool CheckDCD();
  bool CheckDeltaCTS();
  bool CheckDeltaDSR();
  bool CheckDeltaRI();
  bool CheckDeltaDCD();
  int32_t GetLineError();
  bool CheckLineBreak();
  int32_t HWFlowOptions(uint16_t BufferFull, uint16_t BufferResume, uint32_t Options);
  int32_t HWFlowState();
  int32_t SWFlowEnable(uint16_t BufferFull, uint16_t BufferResume, uint32_t Options);
  int32_t SWFlowDisable();
  int32_t SWFlowState();
  int32_t SWFlowChars(uint8_t OnChar, uint8_t OffChar);
  int32_t GetFlowOptions(uint32_t& HWOpts, uint32_t& SWOpts, uint8_t& OnChar, uint8_t& OffChar);
  void SetRS485Mode(bool OnOff);
  void SetBaseAddress(uint16_t NewBaseAddress);
  uint16_t GetBaseAddress() const;
  static uint32_t BaudValue(uint32_t code);

  // Triggers.
  int32_t ChangeLengthTrigger(uint32_t Length);
  int32_t AddTimerTrigger();
  int32_t SetTimerTrigger(uint32_t TriggerHandle, int32_t Ticks, bool Activate);
  int32_t ExtendTimer(uint32_t TriggerHandle, int32_t Ticks);
  int32_t TimerTicksRemaining(uint32_t TriggerHandle, int32_t& TicksRemaining);
  int32_t AddDataTriggerLen(const uint8_t* Data, bool IgnoreCase, uint32_t Len);
  int32_t AddDataTrigger(const char* Data, bool IgnoreCase);
  int32_t AddStatusTrigger(uint16_t SType);
  int32_t SetStatusTrigger(uint32_t TriggerHandle, uint32_t Value, bool Activate);
  int32_t RemoveTrigger(uint32_t TriggerHandle);
  void RemoveAllTriggers();
  static uint32_t ClassifyStatusTrigger(uint32_t TriggerHandle) { return TriggerHandle & 7; }
  void SaveTriggers(TTriggerSave& Save);
  void RestoreTriggers(const TTriggerSave& Save);
  static void ClearSaveBuffers(TTriggerSave& Save);

  // Trigger handlers and delivery.
  void RegisterWndTriggerHandler(platform::WindowHandle Window);
  void RegisterProcTriggerHandler(TSioNotifyProc Proc);
  void RegisterEventTriggerHandler(TSioNotifyEvent Event);
  void RegisterSyncEventTriggerHandler(TSioNotifyEvent Event);
  void DeregisterWndTriggerHandler(platform::WindowHandle Window);
  void DeregisterProcTriggerHandler(TSioNotifyProc Proc);
  void DeregisterEventTriggerHandler(TSioNotifyEvent Event);
  void SetEventBusy(bool& WasOn, bool SetOn);

  // Tracing and the dispatch log.
  int32_t InitTracing(uint32_t NumEntries);
  int32_t ClearTracing();
  void StartTracing();
  void StopTracing();
  void AbortTracing();
  void AddTraceEntry(char CurEntry, uint8_t CurCh);
  int32_t DumpTrace(const Varnu::Str& FName, bool InHex, bool AllHex);
  int32_t AppendTrace(const Varnu::Str& FName, bool InHex, bool AllHex);
  void InitDispatchLogging(uint32_t QueueSize);
  void StartDispatchLogging();
  void StopDispatchLogging();
  void ClearDispatchLogging();
  void AbortDispatchLogging();
  void AddDispatchEntry(TDispatchType DT, TDispatchSubType DST, uint32_t Data, const void* Buffer, uint32_t BufferLen);
  void AddStringToLog(const std::string& S);
  int32_t DumpDispatchLog(const Varnu::Str& FName, bool InHex, bool AllHex);
  int32_t AppendDispatchLog(const Varnu::Str& FName, bool InHex, bool AllHex);

  // Device slots, in slot order.
  virtual int32_t DeviceEscape(int32_t Func) = 0;
  virtual int32_t DevicePurge(int32_t Queue) = 0;
  virtual int32_t DeviceErrors(TComStat& Stat) = 0;
  virtual int32_t DeviceEventMask(int32_t Mask) = 0;
  virtual int32_t DeviceGetState(TDCB& DCB) = 0;
  virtual int32_t DeviceRead(uint8_t* Buf, uint32_t Count) = 0;
  virtual int32_t DeviceSetState(TDCB& DCB) = 0;
  virtual int32_t DeviceWrite(const uint8_t* Buf, uint32_t Count) = 0;
  virtual bool DeviceWaitEvent(uint32_t& Mask) = 0;
  virtual bool DeviceSetupQueues(uint32_t InSize, uint32_t OutSize) = 0;
  virtual void ReleaseBuffers();
  virtual void StartThreads() = 0;
  virtual void StopThreads() = 0;
  virtual uint32_t OutputUsed() = 0;
  // Bytes not on the line yet: the output ring's, those on their way to the device, the device's.
  virtual uint32_t OutputPending() = 0;
  // When the port last handed the last of its output to the device (clock milliseconds); 0 while
  // it still holds some.
  virtual uint64_t OutputLeftMs() = 0;
  virtual uint32_t QueuedInput() { return 0; }
  virtual int32_t OpenCom(const Varnu::Str& ComName, uint32_t InQueue, uint32_t OutQueue) = 0;
  virtual int32_t CloseCom() = 0;
  virtual bool CheckPort(const Varnu::Str& ComName) = 0;
  virtual int32_t ProcessCommunications() = 0;
  virtual void SetThreadBoost(uint8_t Boost);
  virtual void UpdateHandlerFlags(TApHandlerFlagUpdate FlagUpdate);

  // Read-only properties.
  bool Active() const { return DispActive.load(); }
  bool Logging() const;
  int32_t ComHandle() const { return CidEx.load(); }
  int32_t Handle() const { return fHandle; }
  TSioBaseComponent* Owner() const { return fOwner; }
  bool EventBusy() const { return fEventBusy.load(); }
  int32_t LastWinErrorValue() const { return LastWinError.load(); }
  int32_t ActiveThreadCount() const { return ActiveThreads.load(); }

  Varnu::Str DeviceName;

  // One dispatch cycle: what the dispatch thread does with each queued item (also the hook
  // through which tests drive the ring without threads).
  void ServiceQueue();
  void PollStatusAndTimers();
  // The data cycle on the opening thread, asked for by DispatchCycleMessage.
  void RunPostedCycle();
  // The component's window runs data cycles for DispatchCycleMessage: while it is the only
  // handler, new input is announced there instead of to the dispatch thread.
  virtual void AcceptDataCycles(platform::WindowHandle Window);

 protected:
  // Closes the port and waits until its threads are gone. The device layer's destructor calls it
  // while the members its threads use still exist.
  void Shutdown();
  // Bookkeeping of the port's threads.
  void ThreadStarted();
  // Reports a thread's end: its failure first, then its running flag is cleared, then (for the
  // dispatch thread of a closed port) the buffers are released, then the count drops.
  void ThreadGone(int32_t ReturnValue, std::atomic<bool>& Running, bool IsDispatchThread);
  // The dispatch thread's body.
  void DispatchThreadBody(std::atomic<bool>& Running);
  void WaitForWork();
  // After input was queued without waking anyone: a data cycle on the opening thread is asked
  // for, or else the dispatch thread woken.
  void AnnounceInput();
  // Whether new input needs a dispatch cycle besides the reader that takes it: handlers to
  // notify, triggers to scan or a log to write.
  bool InputNeedsCycle();
  // Whether input is announced as a data cycle on the opening thread.
  bool CyclesPosted() const { return CycleWindow != 0; }
  void RefreshComStatus();
  void ShowThreadFailure(const std::exception& failure);

  TSioBaseComponent* fOwner;
  int32_t fHandle = -1;
  std::atomic<int32_t> CidEx{-1};
  std::atomic<int32_t> LastError{0};
  uint32_t InQue = 0;
  uint32_t OutQue = 0;
  uint8_t ModemStatus = 0;
  TComStat ComStatus;
  TDCB DCB;
  uint32_t LastBaud = 115200;
  uint32_t Flags = 0;
  bool DTRState = false;
  bool DTRAuto = false;
  bool RTSState = false;
  bool RTSAuto = false;
  bool RS485Mode = false;
  uint16_t BaseAddress = 0;
  std::atomic<bool> PortHandlerInstalled{false};
  std::atomic<bool> HandlerServiceNeeded{false};
  std::atomic<bool> KillThreads{false};
  std::atomic<bool> DispActive{false};
  std::atomic<bool> DoDonePortPrim{false};
  std::atomic<int32_t> ActiveThreads{0};
  std::atomic<bool> CloseComActive{false};
  std::atomic<int32_t> LastWinError{0};
  std::atomic<bool> ClosePending{false};
  std::atomic<bool> fEventBusy{false};
  std::atomic<bool> RingFlag{false};
  uint8_t ThreadBoost = 0;
  void* DataPointers[3] = {nullptr, nullptr, nullptr};
  uint32_t TimeBase = 0;

  std::recursive_mutex DataSection;
  std::recursive_mutex OutputSection;
  std::recursive_mutex DispSection;
  platform::Signal InputArrived;
  // Set whenever the ring's tail moves: a dispatch thread facing a full ring waits for it.
  SioEvent TailMoved{false};

  // Setting any event of the group wakes every waiter in it, the write thread among them: only
  // the write thread's two events and the rare acknowledgements belong here.
  std::shared_ptr<SioEventGroup> Events = std::make_shared<SioEventGroup>();
  std::optional<SioEvent> GeneralEvent, OutputEvent, OutFlushEvent;

  TIOQueue FQueue;

  // Output ring (OutputSection).
  std::vector<uint8_t> OBuffer;
  uint32_t OBufHead = 0;
  uint32_t OBufTail = 0;
  bool OBufFull = false;
  std::atomic<bool> OutSentPending{false};

  // The device behind CidEx while one is open (nullptr otherwise).
  std::shared_ptr<platform::serial::SerialDevice> device() const;
  void setDevice(std::shared_ptr<platform::serial::SerialDevice> device);

 private:
  struct WndHandler;
  struct ProcHandler;
  struct EventHandler;
  struct Delivery {
    uint32_t Msg;
    uint32_t wParam;
    uint32_t Data;
  };

  // Opening.
  void PrepareOpen();
  // A socket device layer has the dispatch ring only; a port adds the output ring.
  void AllocateReceiveRing(uint32_t InSize, uint32_t OutSize);
  void AllocateRings(uint32_t InSize, uint32_t OutSize);
  void ResetReception();

  // Ring.
  uint32_t RingCount() const;
  int32_t PeekAt(uint32_t n, uint8_t& C) const;
  int32_t CopyFromDispatchBuffer(uint8_t* Block, uint32_t Offset, uint32_t Len, uint32_t& NewTail);
  void TraceBytes(char Kind, const uint8_t* Bytes, uint32_t Count);
  void FillDispatchBuffer();
  uint32_t ReadIntoRing(uint32_t Count);
  // The stream position of the tail (see ReceivedCount).
  uint64_t TailCount() const { return ReceivedCount - RingCount(); }
  // Whether the caller is the handler a data notification is being delivered to: the dispatch
  // thread, or a thread running a call the dispatch thread sent it and waits for.
  bool CallerIsNotified() const;
  // Bytes past the tail that the caller does not see: for the notified handler those it has read
  // (they leave the ring only when the delivery ends); for any other thread those the handlers
  // have read so far.
  uint32_t ReadAhead() const;
  // Takes bytes out of the caller's view: read-ahead for the notified handler, for good otherwise.
  int32_t TakeBlock(uint8_t* Block, uint32_t Len);
  void RemovePastReadAhead(uint32_t Ahead, uint32_t Len);
  void MoveTail(uint32_t NewTail);

  // Line control.
  TDCB WorkingLineState(int32_t Baud, uint16_t Parity, uint16_t DataBits, uint16_t StopBits);
  void WaitOutputDrain();
  bool WaitOutputSent();
  int32_t ApplyLineState(TDCB& NewDCB);
  uint8_t ReadModemStatus(uint8_t KeepMask);
  void UpdateModemDeltas();
  bool CheckModemBit(uint8_t LineBit, uint8_t KeepMask);
  bool CheckDeltaBit(uint8_t DeltaBit);
  int32_t ChangeDCB(const std::function<void(TDCB&)>& Change);

  // Triggers.
  uint32_t NewTriggerHandle();
  int32_t FindTrigger(uint32_t TriggerHandle, bool Remove);
  TTimerTrigger* FindTimerTrigger(uint32_t TriggerHandle);
  // Stops at a delivery whose handler did not take it; Delivered counts those before it.
  bool DeliverAll(const std::vector<Delivery>& deliveries, size_t& Delivered);
  std::vector<Delivery> ScanDataTriggers();
  // The data notifications withdrawn last time, each availability count cut to what is left.
  std::vector<Delivery> TakeUndelivered();
  bool CheckDataTriggers();
  bool CheckStatusTriggers();
  bool CheckTimerTriggers();
  bool RunStatusTriggerLoop();
  void ResetStatusHits();
  bool GlobalStatHitNow();
  void ResetDataTriggerStates();
  std::optional<Delivery> FireStatusTrigger(uint32_t OutFree, uint32_t OutUsed);

  // Delivery.
  bool NotifyHandlers(uint32_t Msg, uint32_t wParam, uint32_t Data);
  bool OtherHandlersPresent() const;
  void RemoveDeletedHandlers();
  void RefreshCycleWindow();
  bool PostCycle();
  bool DispatchRingFull();
  // The dispatch cycle runs on one thread at a time: the dispatch thread's, or the opening one's.
  bool TakeDispatchRole() { return !Dispatching.exchange(true); }
  void ReleaseDispatchRole();
  void AdvanceAfterNotification(uint32_t Msg, uint32_t wParam, bool& Result);

  // Trace and log files.
  int32_t WriteTrace(const Varnu::Str& FName, bool InHex, bool AllHex, bool Append);
  int32_t WriteDispatchLog(const Varnu::Str& FName, bool InHex, bool AllHex, bool Append);

  // Dispatch ring (DispSection).
  std::vector<uint8_t> DBuffer;
  uint32_t DBufHead = 0;
  // Bytes put into the ring since the port opened: the head as a stream position. Scan and
  // notification positions are stream positions too, so a ring that fills up exactly (head back
  // at the same index) still shows its new bytes.
  uint64_t ReceivedCount = 0;
  uint32_t DBufTail = 0;
  bool DispatchFull = false;
  bool InAvailMessage = false;
  std::thread::id NotifyingThread;
  uint32_t GetCount = 0;
  uint32_t MaxGetCount = 0;
  // A flush during a notification: its handlers read nothing more.
  bool NotificationFlushed = false;
  // A window handler did not take the last notification in time (the sender withdrew it).
  bool DeliveryWithdrawn = false;
  // Data notifications that were withdrawn, for the next dispatch cycle.
  std::vector<Delivery> Undelivered;

  // Triggers (DataSection; LastTailData and NotifyTail also under DispSection).
  std::vector<TTimerTrigger> TimerTriggers;
  std::vector<TDataTrigger> DataTriggers;
  std::vector<TStatusTrigger> StatusTriggers;
  uint64_t LastTailData = 0;
  uint32_t LenTrigger = 0;
  bool GlobalStatHit = false;
  uint64_t NotifyTail = 0;
  uint32_t TriggerCounter = 1;

  // Handlers (DataSection).
  std::vector<std::shared_ptr<WndHandler>> WndTriggerHandlers;
  std::vector<std::shared_ptr<ProcHandler>> ProcTriggerHandlers;
  std::vector<std::shared_ptr<EventHandler>> EventTriggerHandlers;
  bool DeletePending = false;
  // The window that accepts data cycles, and (0 unless it is the only handler and served) the
  // one that gets them.
  platform::WindowHandle CycleWindowOffered = 0;
  std::atomic<platform::WindowHandle> CycleWindow{0};
  std::atomic<bool> CyclePosted{false};
  std::atomic<bool> Dispatching{false};
  SioEvent DispatchRoleFree{false};

  mutable std::mutex DeviceLock;
  std::shared_ptr<platform::serial::SerialDevice> Device;

  // Trace ring and dispatch log (DataSection).
  bool TracingOn = false;
  std::vector<uint8_t> TraceQueue;  // pairs of kind and byte
  uint32_t TraceIndex = 0;
  uint32_t TraceMax = 0;
  bool TraceWrapped = false;
  bool DLoggingOn = false;
  TIOQueue DLoggingQueue;
  uint32_t DLoggingMax = 0;
};
