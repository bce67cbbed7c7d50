/*
 * Keeps the whole configuration of a port in plain fields, so it can be set, read and copied while
 * no dispatcher exists. FOpen records the wish to have the port open, PortState what has been
 * reached, and the operations choose by PortState whether to touch the dispatcher or only remember
 * a value. Triggers that survive a copy wait in SaveTriggerBuffer, and the string waits share
 * BusyBeforeWait and WaitPrepped with PrepareWait. Those interested in opening and closing
 * register a window or a callback in UserList, and are told before the port's own OnPortOpen and
 * OnPortClose events run.
 */
#pragma once
// The serial port component: line settings, buffer sizes, modem lines and flow control of one
// port; opens and closes it through a per-port dispatcher, turns the dispatcher's negative codes
// into exceptions, and raises the dispatcher's notifications as events on the thread that opened
// the port, while that thread pumps its inbox.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Str.h"
#include "links/serial/SioDispatcher.h"
#include "links/serial/SioUtil.h"
#include "platform/Inbox.h"

// NotifyUsers sends these to registered windows with both parameters zero, so a window learns what
// happened from the number alone. The closing message goes only to users registered through the Ex
// calls.
constexpr uint32_t PortOpenedMessage = 0x7E08;
constexpr uint32_t PortClosedMessage = 0x7E09;
constexpr uint32_t PortClosingMessage = 0x7E0A;

// psShuttingDown is a state of its own because work started then is skipped, while a closed port
// can still be given settings. A string wait ends as soon as the state is anything but psOpen.
enum TPortState { psClosed, psShuttingDown, psOpen };
enum TDeviceLayer { dlWin32, dlWinsock };
using TDeviceLayers = uint8_t;  // a set of TDeviceLayer, one bit each
enum TParity { pNone, pOdd, pEven, pMark, pSpace };
enum THWFlowOptions { hwfUseDTR, hwfUseRTS, hwfRequireDSR, hwfRequireCTS };
using THWFlowOptionSet = uint8_t;  // a set of THWFlowOptions, bit 0 first
enum TSWFlowOptions { swfNone, swfReceive, swfTransmit, swfBoth };
// Part state, part request: ApplyRecorder leaves the state at tlOff, tlOn or tlPause, while dump,
// append and clear are actions that end in one of those three.
enum TTraceLogState { tlOff, tlOn, tlDump, tlAppend, tlClear, tlPause, tlAppendAndContinue };
enum TTapiMode { tmNone, tmAuto, tmOn, tmOff };
enum TApThreadBoost { tbNone, tbPlusOne, tbPlusTwo };
enum TFlowControlState { fcOff, fcOn, fcDsrHold, fcCtsHold, fcDcdHold, fcXOutHold, fcXInHold, fcXBothHold };
// Extended callbacks receive this value itself. Plain ones get a bool that is true for ctOpen
// alone, and are not called for ctClosing.
enum TSioCallbackType { ctOpen, ctClosing, ctClosed };

// The enumerator's position is its bit, so dlWin32 gives 1 and dlWinsock gives 2; reordering the
// enumeration would change the meaning of stored sets.
constexpr TDeviceLayers LayerSet(TDeviceLayer layer) { return static_cast<TDeviceLayers>(1u << layer); }
// Options are combined with a bitwise or: hwfUseDTR with hwfRequireCTS is 1 | 8 = 9.
constexpr THWFlowOptionSet FlowSet(THWFlowOptions option) { return static_cast<THWFlowOptionSet>(1u << option); }

class TSioCustomComPort;

// An object method, told apart by its code as the library compares them.
template <class... Args>
struct TSioMethod {
  // The object is held as a bare, unowned pointer, so it must stay alive for as long as the method
  // is registered.
  void* Data = nullptr;
  void (*Code)(void* data, Args...) = nullptr;

  // The method is a template argument, so the captureless lambda needs no state and converts to a
  // plain function pointer. Code therefore identifies the method but not the object: two objects
  // of one class registering the same method have equal Code and differ only in Data.
  template <class T, void (T::*Method)(Args...)>
  static TSioMethod Of(T* object) {
    return {object, [](void* data, Args... args) { (static_cast<T*>(data)->*Method)(args...); }};
  }
  // Calls through Code without a test, so check the method with operator bool first, as
  // NotifyUsers does.
  void operator()(Args... args) const { Code(Data, args...); }
  explicit operator bool() const { return Code != nullptr; }
};
using TPortCallback = TSioMethod<TSioCustomComPort&, bool>;
using TPortCallbackEx = TSioMethod<TSioCustomComPort&, TSioCallbackType>;

using TTriggerEvent = std::function<void(TSioCustomComPort& CP, uint16_t Msg, uint16_t TriggerHandle, uint16_t Data)>;
using TTriggerAvailEvent = std::function<void(TSioCustomComPort& CP, uint16_t Count)>;
using TTriggerHandleEvent = std::function<void(TSioCustomComPort& CP, uint16_t TriggerHandle)>;
using TTriggerLineErrorEvent = std::function<void(TSioCustomComPort& CP, uint16_t Error, bool LineBreak)>;
using TNotifyEvent = std::function<void(TSioCustomComPort& Sender)>;
using TWaitCharEvent = std::function<void(TSioCustomComPort& CP, char C)>;
using TActivationProcedure = std::function<std::unique_ptr<TSioBaseDispatcher>(TSioCustomComPort& Owner)>;

// Closing can be set off by a message handled while one of the port's own methods is still
// running, so code that pumps messages must look at the state and the dispatcher again afterwards.
class TSioCustomComPort : public TSioBaseComponent {
 public:
  TSioCustomComPort();
  ~TSioCustomComPort() override;
  // The port owns its dispatcher through a unique_ptr and hands out references to itself, so it
  // cannot be copied as a value; Assign copies the configuration instead.
  TSioCustomComPort(const TSioCustomComPort&) = delete;
  TSioCustomComPort& operator=(const TSioCustomComPort&) = delete;

  // ---- Properties ----
  uint16_t ComNumber() const { return FComNumber; }
  void SetComNumber(uint16_t Value);
  int32_t Baud() const { return FBaud; }
  void SetBaud(int32_t Value);
  TParity Parity() const { return FParity; }
  void SetParity(TParity Value);
  uint16_t DataBits() const { return FDatabits; }
  void SetDataBits(uint16_t Value);
  uint16_t StopBits() const { return FStopbits; }
  void SetStopBits(uint16_t Value);
  uint16_t InSize() const { return FInSize; }
  void SetInSize(uint16_t Value);
  uint16_t OutSize() const { return FOutSize; }
  void SetOutSize(uint16_t Value);
  // Tells whether opening was requested, not whether it is done: Loaded can set FOpen before
  // InitPort has run and takes it back when that fails. State() gives the stage actually reached.
  bool Open() const { return FOpen; }
  void SetOpen(bool Value);
  bool AutoOpen() const { return FAutoOpen; }
  void SetAutoOpen(bool Value) { FAutoOpen = Value; }
  bool PromptForPort() const { return FPromptForPort; }
  void SetPromptForPort(bool Value) { FPromptForPort = Value; }
  bool DTR() const { return FDTR; }
  void SetDTR(bool Value);
  bool RTS() const { return FRTS; }
  void SetRTS(bool Value);
  THWFlowOptionSet HWFlowOptions() const { return FHWFlowOptions; }
  void SetHWFlowOptions(THWFlowOptionSet Value);
  // The field alone, as a client may write it before opening.
  void SetHWFlowOptionsField(THWFlowOptionSet Value) { FHWFlowOptions = Value; }
  TSWFlowOptions SWFlowOptions() const { return FSWFlowOptions; }
  void SetSWFlowOptions(TSWFlowOptions Value);
  char XOnChar() const { return FXOnChar; }
  void SetXOnChar(char Value);
  char XOffChar() const { return FXOffChar; }
  void SetXOffChar(char Value);
  uint16_t BufferFull() const { return FBufferFull; }
  void SetBufferFull(uint16_t Value);
  uint16_t BufferResume() const { return FBufferResume; }
  void SetBufferResume(uint16_t Value);
  uint16_t TriggerLength() const { return FTriggerLength; }
  void SetTriggerLength(uint16_t Value);
  bool UseEventWord() const { return FUseEventWord; }
  void SetUseEventWord(bool Value);
  bool UseMSRShadow() const { return FUseMSRShadow; }
  virtual void SetUseMSRShadow(bool) {}
  uint16_t CommNotificationLevel() const { return FCommNotificationLevel; }
  void SetCommNotificationLevel(uint16_t Value) { FCommNotificationLevel = Value; }
  bool RS485Mode() const { return FRS485Mode; }
  void SetRS485Mode(bool Value);
  TApThreadBoost ThreadBoost() const { return FThreadBoost; }
  void SetThreadBoost(TApThreadBoost Value);
  uint16_t BaseAddress();
  void SetBaseAddress(uint16_t Value);
  TDeviceLayer DeviceLayer() const { return FDeviceLayer; }
  void SetDeviceLayer(TDeviceLayer Value);
  TDeviceLayers DeviceLayers() const { return FDeviceLayers; }
  void SetDeviceLayers(TDeviceLayers Value) { FDeviceLayers = Value; }
  TTapiMode TapiMode() const { return FTapiMode; }
  void SetTapiMode(TTapiMode Value) { FTapiMode = Value; }
  uint16_t TapiCid() const { return FTapiCid; }
  void SetTapiCid(uint16_t Value) { FTapiCid = Value; }
  // The procedure returns a unique_ptr, so ownership of the dispatcher it makes passes to the
  // caller. It is moved in, and an empty function is a valid value meaning none is set.
  void SetCustomDispatcher(TActivationProcedure Value) { fCustomDispatcher = std::move(Value); }

  TTraceLogState Tracing() const { return FTracing; }
  void SetTracing(TTraceLogState Value);
  TTraceLogState Logging() const { return FLogging; }
  void SetLogging(TTraceLogState Value);
  uint32_t TraceSize() const { return FTraceSize; }
  void SetTraceSize(uint32_t Value);
  uint32_t LogSize() const { return FLogSize; }
  void SetLogSize(uint32_t Value);
  // Read when the recording is written out, not when it starts, so a name changed during recording
  // applies to the next dump or append.
  Varnu::Str TraceName, LogName;
  bool TraceHex = true, TraceAllHex = false, LogHex = true, LogAllHex = false;

  // ---- Read-only properties ----
  TSioBaseDispatcher* Dispatcher();
  TPortState State() const { return PortState; }
  platform::WindowHandle ComWindow() const { return fComWindow; }
  uint32_t InBuffUsed();
  // Waits up to TimeoutMs for received bytes; false at once when the port is closed.
  bool WaitForInput(uint32_t TimeoutMs);
  uint32_t InBuffFree();
  uint32_t OutBuffUsed();
  uint32_t OutBuffFree();
  // When the last byte of the port's output went to the device (the write thread's completion,
  // not the call that queued it), in clock milliseconds; 0 while the port still holds output.
  uint64_t OutputLeftMs();
  bool DSR();
  bool CTS();
  bool RI();
  bool DCD();
  bool DeltaDSR();
  bool DeltaCTS();
  bool DeltaRI();
  bool DeltaDCD();
  bool LineBreak();
  uint16_t LineError();
  uint8_t ModemStatus();
  TFlowControlState FlowState();
  int32_t LastWinError();
  void SetOutput(const std::string& S) { PutString(S); }

  // ---- Operations ----
  virtual void ProcessCommunications();
  void FlushInBuffer();
  void FlushOutBuffer();
  // False when the port refused it (output not drained in time) or is closing.
  bool SetBreak(bool BreakOn);
  void SendBreak(uint16_t Ticks, bool Yield);
  bool CharReady();
  char GetChar();
  // The dispatcher counts from 1: a Count of 1 is the next unread byte and 2 the one behind it.
  char PeekChar(uint16_t Count);
  // Block must have room for Len bytes. The dispatcher delivers the full length or nothing: with 5
  // bytes waiting, a request for 8 takes none of them and yields ecBufferIsEmpty.
  void GetBlock(void* Block, uint16_t Len);
  void PeekBlock(void* Block, uint16_t Len);
  void PutChar(char C);
  void PutString(const std::string& S);
  // The dispatcher does not split a block that exceeds the free output space: with 100 bytes free,
  // a block of 101 is refused as ecOutputBufferTooSmall and none of it is queued.
  int32_t PutBlock(const void* Block, uint16_t Len);
  uint16_t AddDataTrigger(const std::string& Data, bool IgnoreCase);
  uint16_t AddTimerTrigger();
  uint16_t AddStatusTrigger(uint16_t SType);
  void SetTimerTrigger(uint16_t Handle, int32_t Ticks, bool Activate);
  void SetStatusTrigger(uint16_t Handle, uint16_t Value, bool Activate);
  void RemoveTrigger(uint16_t Handle);
  void RemoveAllTriggers();
  TSioBaseDispatcher& ValidDispatcher();

  // ---- Users, trace and log entries, string waits, copying ----
  void RegisterUser(platform::WindowHandle Window);
  void RegisterUserEx(platform::WindowHandle Window);
  void RegisterUserCallback(TPortCallback Callback);
  void RegisterUserCallbackEx(TPortCallbackEx Callback);
  void DeregisterUser(platform::WindowHandle Window);
  void DeregisterUserCallback(TPortCallback Callback);
  void DeregisterUserCallbackEx(TPortCallbackEx Callback);
  void ForcePortOpen();
  void AddTraceEntry(char CurEntry, char CurCh);
  void AddStringToLog(const std::string& S);
  void PrepareWait();
  static bool CheckForString(uint8_t& Index, char C, const std::string& S, bool IgnoreCase);
  // Timeout goes to StartTickTimer and so counts ticks, not milliseconds. With Yield set, messages
  // are handled during the wait, and their handlers may change or close this port.
  bool WaitForString(const std::string& S, int32_t Timeout, bool Yield, bool IgnoreCase);
  // The result is the position of the matched string in S counted from 1, or 0 when none matched.
  int WaitForMultiString(const std::string& S, int32_t Timeout, bool Yield, bool IgnoreCase, char SepChar);
  void Assign(const TSioCustomComPort& Source);
  // The stored form has been read: a requested open runs now.
  void BeginLoading() { loading_ = true; }
  void Loaded();

  // ---- Events ----
  void SetOnTrigger(TTriggerEvent Handler);
  void SetOnTriggerAvail(TTriggerAvailEvent Handler);
  void SetOnTriggerData(TTriggerHandleEvent Handler);
  void SetOnTriggerStatus(TTriggerHandleEvent Handler);
  void SetOnTriggerTimer(TTriggerHandleEvent Handler);
  void SetOnTriggerLineError(TTriggerLineErrorEvent Handler);
  void SetOnTriggerModemStatus(TNotifyEvent Handler);
  void SetOnTriggerOutbuffFree(TNotifyEvent Handler);
  void SetOnTriggerOutbuffUsed(TNotifyEvent Handler);
  void SetOnTriggerOutSent(TNotifyEvent Handler);
  TNotifyEvent OnPortOpen, OnPortClose;
  // Runs for each character a string wait reads, whether or not it belongs to a match.
  TWaitCharEvent OnWaitChar;

 protected:
  virtual std::unique_ptr<TSioBaseDispatcher> NewDispatcher();
  virtual void DeviceLayerSwitched() {}
  virtual void OpenDevice();
  virtual void ManageComWindow(bool Make);
  virtual void CheckComNumber();
  virtual void FireTrigger(uint16_t Msg, uint16_t TriggerHandle, uint16_t Data);
  virtual void FireTriggerAvail(uint16_t Count);
  virtual void FireTriggerData(uint16_t TriggerHandle);
  virtual void FireTriggerStatus(uint16_t TriggerHandle);
  virtual void FireTriggerTimer(uint16_t TriggerHandle);
  virtual void RefreshHandlerFlags();
  virtual void FireTriggerLineError(uint16_t Error, bool LineBreak);
  virtual void FireTriggerModemStatus();
  virtual void FireTriggerOutbuffFree();
  virtual void FireTriggerOutbuffUsed();
  virtual void FireTriggerOutSent();
  virtual void FireWaitChar(char C);
  virtual void DonePort();
  virtual void NotifyPortOpen();
  virtual void NotifyPortClose();
  virtual void NotifyPortClosing();
  // Reports failure by throwing; Loaded relies on that to withdraw the open request.
  virtual void InitPort();

 private:
  // One registered user: either a window or one of the two callbacks, according to the registering
  // call that made the entry.
  struct PortUserEntry {
    // Zero marks a callback entry, which is why deregistering by window has to leave out zero
    // handles.
    platform::WindowHandle Handle = 0;
    TPortCallback Callback;
    TPortCallbackEx CallbackEx;
    // Set by the Ex registrations; only these users hear that the port is about to close.
    bool IsEx = false;
  };

  static intptr_t ComWindowProc(uint32_t Msg, uint32_t wParam, int32_t lParam);
  void HandleNotification(uint32_t Msg, uint32_t wParam, int32_t lParam);
  void CompleteClose();
  void CompleteDeferredClose(int32_t lParam);
  // True only during the shutdown, not on a closed port. A method guarded by this alone still goes
  // on to ValidDispatcher when the port is closed.
  bool Closing() const { return PortState == psShuttingDown; }
  bool IsOpen() const { return PortState == psOpen; }
  int32_t Raise(int32_t Code);
  void OpenFailed();
  void ApplySettings();
  void RefreshLine();
  void ApplyHWFlow();
  // Thresholds unset or beyond the buffer become (Parts - 1) / Parts and 1 / Parts of InSize.
  void CompleteFlowThresholds(uint16_t Parts);
  uint32_t InitPortFlags() const;
  bool AnyTriggerHandler() const;
  // Assigning a trigger event decides whether the dispatcher notifies the hidden window.
  template <class Handler>
  void AssignEvent(Handler& Field, Handler Value);
  struct Recorder;
  Recorder TraceRecorder();
  Recorder LogRecorder();
  void ApplyRecorder(const Recorder& recorder, TTraceLogState& State, uint32_t Size, TTraceLogState Value);
  void ResizeRecorder(const Recorder& recorder, TTraceLogState& State, uint32_t Size);
  void NotifyUsers(uint32_t WindowMessage, TSioCallbackType Type, bool ExtendedOnly);
  void EndWait(bool WasBusy);
  char ReadWaitChar(bool& Got);

  // Makes SetTracing and SetLogging act even when the value equals the stored one. Otherwise a
  // tlOn remembered while the port was closed would count as no change and recording would not be
  // started.
  bool Force = false;
  TPortState PortState = psClosed;
  bool OpenPending = false;
  // Remembers a ForcePortOpen call until Loaded turns it into an open request.
  bool ForceOpen = false;
  std::vector<PortUserEntry> UserList;
  // Says that SaveTriggerBuffer holds triggers taken over by Assign.
  bool CopyTriggers = false;
  TTriggerSave SaveTriggerBuffer;
  // The dispatcher's busy state from before PrepareWait. EndWait uses it to release the
  // notifications only if they were not already held back.
  bool BusyBeforeWait = false;
  // Tells the next wait that notifications are already held back, so it neither does so again nor
  // overwrites the remembered state.
  bool WaitPrepped = false;
  // Turns the Deregister calls into no-ops while the port is being destroyed.
  bool Destroying = false;
  platform::WindowHandle fComWindow = 0;
  TActivationProcedure fCustomDispatcher;
  TDeviceLayer FDeviceLayer = dlWin32;
  TDeviceLayers FDeviceLayers = LayerSet(dlWin32);
  // Can be null, also after a wait that handled messages, so test it before direct use.
  std::unique_ptr<TSioBaseDispatcher> FDispatcher;
  uint16_t FComNumber = 0;
  int32_t FBaud = 19200;
  TParity FParity = pNone;
  uint16_t FDatabits = 8;
  uint16_t FStopbits = 1;
  uint16_t FInSize = 4096;
  uint16_t FOutSize = 4096;
  bool FOpen = false;
  bool FPromptForPort = true;
  bool FAutoOpen = true;
  uint16_t FCommNotificationLevel = 10;
  uint16_t FTapiCid = 0;
  TTapiMode FTapiMode = tmAuto;
  bool FRS485Mode = false;
  TApThreadBoost FThreadBoost = tbNone;
  bool FDTR = true;
  bool FRTS = true;
  // Zero counts as unset for both thresholds. Divided into 4 parts, an InSize of 4096 gives 3072
  // for full and 1024 for resume.
  uint16_t FBufferFull = 0;
  uint16_t FBufferResume = 0;
  THWFlowOptionSet FHWFlowOptions = 0;
  TSWFlowOptions FSWFlowOptions = swfNone;
  // The ASCII control characters DC1 and DC3, the customary pair for software flow control. Binary
  // data can contain the same byte values.
  char FXOnChar = 0x11;
  char FXOffChar = 0x13;
  // On a port that is not open this is only tlOn or tlOff, since there is nothing to pause, dump
  // or clear.
  TTraceLogState FTracing = tlOff;
  uint32_t FTraceSize = 10000;
  TTraceLogState FLogging = tlOff;
  uint32_t FLogSize = 10000;
  bool FUseMSRShadow = true;
  bool FUseEventWord = true;
  uint16_t FTriggerLength = 1;
  TTriggerEvent FOnTrigger;
  TTriggerAvailEvent FOnTriggerAvail;
  TTriggerHandleEvent FOnTriggerData;
  TTriggerHandleEvent FOnTriggerStatus;
  TTriggerHandleEvent FOnTriggerTimer;
  TTriggerLineErrorEvent FOnTriggerLineError;
  TNotifyEvent FOnTriggerModemStatus;
  TNotifyEvent FOnTriggerOutbuffFree;
  TNotifyEvent FOnTriggerOutbuffUsed;
  TNotifyEvent FOnTriggerOutSent;
};

// The component as the system uses it: nothing added but the publication of the properties.
class TSioComPort : public TSioCustomComPort {};
