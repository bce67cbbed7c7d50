// The port component: properties, opening and closing, operations and the hidden window.
#include "links/serial/SioComPort.h"

#include <algorithm>

#include "framework/UserDialogs.h"
#include "links/serial/SioErrorCodes.h"
#include "links/serial/SioErrors.h"
#include "links/serial/SioLinuxDispatcher.h"
#include "links/serial/SioSelectPort.h"
#include "platform/Utf8.h"
#include "platform/serial/SerialErrors.h"

namespace ps = platform::serial;
using Varnu::Str;

namespace {

constexpr uint32_t kEventWordOption = 4;

}  // namespace

TSioCustomComPort::TSioCustomComPort() : TraceName("APRO.TRC"), LogName("APRO.LOG") {}

TSioCustomComPort::~TSioCustomComPort() {
  Destroying = true;
  try {
    DonePort();
  } catch (const std::exception&) {
    // A trace or log that cannot be written must not keep the port open.
  }
  // DonePort can leave the dispatcher behind, either because it threw or because it put the close
  // off to a posted message. The close is finished here at once, since the component will no
  // longer exist when that message arrives.
  if (FDispatcher) CompleteClose();
}

int32_t TSioCustomComPort::Raise(int32_t Code) { return RaiseOnErrorCode(this, Code); }

// ---- Line and buffer properties ----

void TSioCustomComPort::RefreshLine() {
  // The dispatcher takes the four line values together, so changing one sends the other three
  // again.
  if (IsOpen()) Raise(FDispatcher->SetLine(FBaud, static_cast<uint16_t>(FParity), FDatabits, FStopbits));
}

// The line setters do not look at Force. At opening their values reach the device as arguments of
// FDispatcher->InitPort in OpenDevice, so ApplySettings has no need to repeat them.
void TSioCustomComPort::SetBaud(int32_t Value) {
  if (Value == FBaud) return;
  FBaud = Value;
  RefreshLine();
}

void TSioCustomComPort::SetParity(TParity Value) {
  if (Value == FParity) return;
  FParity = Value;
  RefreshLine();
}

void TSioCustomComPort::SetDataBits(uint16_t Value) {
  if (Value == FDatabits) return;
  FDatabits = Value;
  RefreshLine();
}

void TSioCustomComPort::SetStopBits(uint16_t Value) {
  if (Value == FStopbits) return;
  FStopbits = Value;
  RefreshLine();
}

void TSioCustomComPort::SetInSize(uint16_t Value) {
  if (Value == FInSize) return;
  FInSize = Value;
  if (IsOpen()) FDispatcher->SetCommBuffers(FInSize, FOutSize);
}

void TSioCustomComPort::SetOutSize(uint16_t Value) {
  if (Value == FOutSize) return;
  FOutSize = Value;
  if (IsOpen()) FDispatcher->SetCommBuffers(FInSize, FOutSize);
}

void TSioCustomComPort::SetComNumber(uint16_t Value) {
  if (Value == FComNumber) return;
  if (!IsOpen()) {
    FComNumber = Value;
    return;
  }
  // Triggers and the trace and log states are kept before the close, because DonePort drives both
  // states to tlDump and the dispatcher that holds the triggers is destroyed.
  FDispatcher->SaveTriggers(SaveTriggerBuffer);
  TTraceLogState tracing = FTracing;
  TTraceLogState logging = FLogging;
  SetOpen(false);
  FComNumber = Value;
  SetTracing(tracing);
  SetLogging(logging);
  // If the close was put off, this only sets OpenPending. CompleteDeferredClose then opens the
  // port, by which time FComNumber already holds the new number.
  SetOpen(true);
  if (FDispatcher) FDispatcher->RestoreTriggers(SaveTriggerBuffer);
}

// ---- Modem lines and flow control ----

void TSioCustomComPort::SetDTR(bool Value) {
  // Force lets a value equal to the stored one through. ApplySettings relies on that, because it
  // hands each setter its own field.
  if (Value == FDTR && !Force) return;
  // While open, the field changes only after the device has taken the new level, so a refused
  // change leaves the old value standing. While closed, the value is just stored and InitPortFlags
  // and ApplySettings use it at the next opening.
  if (IsOpen() && Raise(FDispatcher->SetDtr(Value)) != 0) return;
  FDTR = Value;
}

void TSioCustomComPort::SetRTS(bool Value) {
  if (Value == FRTS && !Force) return;
  if (IsOpen() && Raise(FDispatcher->SetRts(Value)) != 0) return;
  FRTS = Value;
}

void TSioCustomComPort::CompleteFlowThresholds(uint16_t Parts) {
  // Only a threshold that is zero or out of range is replaced. With an FInSize of 4096, Parts of
  // 10 gives 3686 and 409, and Parts of 4 gives 3072 and 1024. The full mark is settled first
  // because the resume mark is checked against it.
  if (FBufferFull == 0 || FBufferFull > FInSize) FBufferFull = static_cast<uint16_t>(FInSize * (Parts - 1) / Parts);
  if (FBufferResume == 0 || FBufferResume > FBufferFull) FBufferResume = static_cast<uint16_t>(FInSize / Parts);
}

void TSioCustomComPort::SetHWFlowOptions(THWFlowOptionSet Value) {
  if (Value == FHWFlowOptions && !Force) return;
  if (Value != 0) CompleteFlowThresholds(10);
  if (IsOpen()) Raise(FDispatcher->HWFlowOptions(FBufferFull, FBufferResume, Value));
  FHWFlowOptions = Value;
  // RTS cannot serve both flow control and RS-485 direction, so choosing it here switches that
  // mode off. SetRS485Mode(false) does not call back into this method, which ends the mutual
  // calls.
  if (Value & (FlowSet(hwfUseRTS) | FlowSet(hwfRequireCTS))) SetRS485Mode(false);
}

void TSioCustomComPort::SetSWFlowOptions(TSWFlowOptions Value) {
  // The option value is the index, so it must lie in 0 to 3; a value of 2, for example, picks
  // sfTransmitFlow. swfNone takes the disable branch and does not read the table.
  static constexpr uint32_t kMasks[] = {0, sfReceiveFlow, sfTransmitFlow, sfReceiveFlow | sfTransmitFlow};
  if (Value == FSWFlowOptions && !Force) return;
  if (Value != swfNone) CompleteFlowThresholds(4);
  if (IsOpen()) {
    if (Value == swfNone)
      Raise(FDispatcher->SWFlowDisable());
    else
      Raise(FDispatcher->SWFlowEnable(FBufferFull, FBufferResume, kMasks[Value]));
  }
  FSWFlowOptions = Value;
}

void TSioCustomComPort::SetXOnChar(char Value) {
  if (Value == FXOnChar && !Force) return;
  FXOnChar = Value;
  // The dispatcher takes the two characters as a pair, so the unchanged one is sent along. The
  // cast keeps a character above 127 from turning negative where char is signed.
  if (IsOpen()) Raise(FDispatcher->SWFlowChars(static_cast<uint8_t>(FXOnChar), static_cast<uint8_t>(FXOffChar)));
}

void TSioCustomComPort::SetXOffChar(char Value) {
  if (Value == FXOffChar && !Force) return;
  FXOffChar = Value;
  if (IsOpen()) Raise(FDispatcher->SWFlowChars(static_cast<uint8_t>(FXOnChar), static_cast<uint8_t>(FXOffChar)));
}

void TSioCustomComPort::ApplyHWFlow() {
  // Both setters get their own current value and would return at once without Force. The former
  // state is put back instead of false, because the caller may itself be running under Force.
  bool wasForced = Force;
  Force = true;
  // Hardware flow goes first, so its tenths win when both kinds are on and no thresholds are set:
  // with an FInSize of 4096 it fills in 3686 and 409, and the software setter then finds both in
  // range and keeps them.
  SetHWFlowOptions(FHWFlowOptions);
  SetSWFlowOptions(FSWFlowOptions);
  Force = wasForced;
}

void TSioCustomComPort::SetBufferFull(uint16_t Value) {
  if (Value == FBufferFull && !Force) return;
  FBufferFull = Value > FInSize ? static_cast<uint16_t>(Value * 9 / 10) : Value;
  ApplyHWFlow();
}

void TSioCustomComPort::SetBufferResume(uint16_t Value) {
  if (Value == FBufferResume && !Force) return;
  // A resume mark above the full mark falls back to a tenth of it: with FBufferFull at 3686, a
  // value of 4000 becomes 368. A zero passes here, but CompleteFlowThresholds replaces it as soon
  // as a kind of flow control is on.
  FBufferResume = Value > FBufferFull ? static_cast<uint16_t>(FBufferFull / 10) : Value;
  ApplyHWFlow();
}

void TSioCustomComPort::SetTriggerLength(uint16_t Value) {
  if (Value == FTriggerLength && !Force) return;
  FTriggerLength = Value;
  if (IsOpen()) FDispatcher->ChangeLengthTrigger(Value);
}

void TSioCustomComPort::SetUseEventWord(bool Value) {
  if (Value == FUseEventWord && !Force) return;
  FUseEventWord = Value;
  if (!IsOpen()) return;
  if (Value)
    FDispatcher->OptionsOn(kEventWordOption);
  else
    FDispatcher->OptionsOff(kEventWordOption);
}

void TSioCustomComPort::SetRS485Mode(bool Value) {
  if (Value == FRS485Mode && !Force) return;
  FRS485Mode = Value;
  if (IsOpen()) FDispatcher->SetRS485Mode(Value);
  if (Value) {
    // The RTS options are taken out before the line is dropped, so that automatic flow control no
    // longer drives it. The call cannot switch this mode off again, because the set it passes
    // holds neither of the two options that do so.
    SetHWFlowOptions(FHWFlowOptions & ~(FlowSet(hwfUseRTS) | FlowSet(hwfRequireCTS)));
    SetRTS(false);
  }
}

void TSioCustomComPort::SetThreadBoost(TApThreadBoost Value) {
  if (Value == FThreadBoost && !Force) return;
  FThreadBoost = Value;
  if (IsOpen()) FDispatcher->SetThreadBoost(static_cast<uint8_t>(Value));
}

uint16_t TSioCustomComPort::BaseAddress() { return IsOpen() ? FDispatcher->GetBaseAddress() : 0; }

void TSioCustomComPort::SetBaseAddress(uint16_t Value) {
  if (IsOpen()) FDispatcher->SetBaseAddress(Value);
}

void TSioCustomComPort::SetDeviceLayer(TDeviceLayer Value) {
  // The layer can change only while the port is fully closed, and only to a member of
  // FDeviceLayers; other requests are ignored without an error.
  if (Value == FDeviceLayer || PortState != psClosed || !(FDeviceLayers & LayerSet(Value))) return;
  FDeviceLayer = Value;
  DeviceLayerSwitched();
}

// ---- Events ----

bool TSioCustomComPort::AnyTriggerHandler() const {
  return FOnTrigger || FOnTriggerAvail || FOnTriggerData || FOnTriggerStatus || FOnTriggerTimer ||
         FOnTriggerLineError || FOnTriggerModemStatus || FOnTriggerOutbuffFree || FOnTriggerOutbuffUsed ||
         FOnTriggerOutSent;
}

void TSioCustomComPort::RefreshHandlerFlags() {
  // One assigned handler is enough to enable the port's notifications. OnWaitChar is not counted,
  // so setting it alone does not enable them.
  if (IsOpen()) FDispatcher->UpdateHandlerFlags(AnyTriggerHandler() ? fuEnablePort : fuDisablePort);
}

// Each trigger event is assigned through here, so that clearing the last handler disables
// notifications just as setting the first enables them. On a closed port only the field changes;
// InitPort refreshes the flags after opening.
template <class Handler>
void TSioCustomComPort::AssignEvent(Handler& Field, Handler Value) {
  Field = std::move(Value);
  RefreshHandlerFlags();
}

void TSioCustomComPort::SetOnTrigger(TTriggerEvent Handler) { AssignEvent(FOnTrigger, std::move(Handler)); }
void TSioCustomComPort::SetOnTriggerAvail(TTriggerAvailEvent Handler) {
  AssignEvent(FOnTriggerAvail, std::move(Handler));
}
void TSioCustomComPort::SetOnTriggerData(TTriggerHandleEvent Handler) {
  AssignEvent(FOnTriggerData, std::move(Handler));
}
void TSioCustomComPort::SetOnTriggerStatus(TTriggerHandleEvent Handler) {
  AssignEvent(FOnTriggerStatus, std::move(Handler));
}
void TSioCustomComPort::SetOnTriggerTimer(TTriggerHandleEvent Handler) {
  AssignEvent(FOnTriggerTimer, std::move(Handler));
}
void TSioCustomComPort::SetOnTriggerLineError(TTriggerLineErrorEvent Handler) {
  AssignEvent(FOnTriggerLineError, std::move(Handler));
}
void TSioCustomComPort::SetOnTriggerModemStatus(TNotifyEvent Handler) {
  AssignEvent(FOnTriggerModemStatus, std::move(Handler));
}
void TSioCustomComPort::SetOnTriggerOutbuffFree(TNotifyEvent Handler) {
  AssignEvent(FOnTriggerOutbuffFree, std::move(Handler));
}
void TSioCustomComPort::SetOnTriggerOutbuffUsed(TNotifyEvent Handler) {
  AssignEvent(FOnTriggerOutbuffUsed, std::move(Handler));
}
void TSioCustomComPort::SetOnTriggerOutSent(TNotifyEvent Handler) {
  AssignEvent(FOnTriggerOutSent, std::move(Handler));
}

void TSioCustomComPort::FireTrigger(uint16_t Msg, uint16_t TriggerHandle, uint16_t Data) {
  if (FOnTrigger) FOnTrigger(*this, Msg, TriggerHandle, Data);
}
void TSioCustomComPort::FireTriggerAvail(uint16_t Count) {
  if (FOnTriggerAvail) FOnTriggerAvail(*this, Count);
}
void TSioCustomComPort::FireTriggerData(uint16_t TriggerHandle) {
  if (FOnTriggerData) FOnTriggerData(*this, TriggerHandle);
}
void TSioCustomComPort::FireTriggerStatus(uint16_t TriggerHandle) {
  if (FOnTriggerStatus) FOnTriggerStatus(*this, TriggerHandle);
}
void TSioCustomComPort::FireTriggerTimer(uint16_t TriggerHandle) {
  if (FOnTriggerTimer) FOnTriggerTimer(*this, TriggerHandle);
}
void TSioCustomComPort::FireTriggerLineError(uint16_t Error, bool LineBreak) {
  if (FOnTriggerLineError) FOnTriggerLineError(*this, Error, LineBreak);
}
void TSioCustomComPort::FireTriggerModemStatus() {
  if (FOnTriggerModemStatus) FOnTriggerModemStatus(*this);
}
void TSioCustomComPort::FireTriggerOutbuffFree() {
  if (FOnTriggerOutbuffFree) FOnTriggerOutbuffFree(*this);
}
void TSioCustomComPort::FireTriggerOutbuffUsed() {
  if (FOnTriggerOutbuffUsed) FOnTriggerOutbuffUsed(*this);
}
void TSioCustomComPort::FireTriggerOutSent() {
  if (FOnTriggerOutSent) FOnTriggerOutSent(*this);
}
void TSioCustomComPort::FireWaitChar(char C) {
  if (OnWaitChar) OnWaitChar(*this, C);
}

// ---- Opening ----

void TSioCustomComPort::SetOpen(bool Value) {
  // An opening asked for during a close, for instance from a closing handler, is remembered and
  // carried out by CompleteDeferredClose. This test comes before the comparison with FOpen, which
  // stays true until CompleteClose and would drop the request.
  if (Value && PortState == psShuttingDown) {
    OpenPending = true;
    return;
  }
  if (Value == FOpen) return;
  // While the component is loading, its other properties may not be set yet, so the wish is only
  // recorded in FOpen and ForceOpen.
  if (Loading()) {
    FOpen = Value;
    if (Value) ForceOpen = true;
    return;
  }
  if (Value)
    InitPort();
  else
    DonePort();
}

TSioBaseDispatcher* TSioCustomComPort::Dispatcher() {
  // With FAutoOpen set, the first use of the dispatcher opens the port, so a plain call such as
  // PutChar can run the whole of InitPort and raise its errors. During loading it yields nullptr
  // instead.
  if (!FDispatcher && !Loading() && PortState != psOpen && FAutoOpen) SetOpen(true);
  return FDispatcher.get();
}

TSioBaseDispatcher& TSioCustomComPort::ValidDispatcher() {
  TSioBaseDispatcher* dispatcher = Dispatcher();
  if (!dispatcher) throw ECommNotOpen(ecCommNotOpen);
  return *dispatcher;
}

void TSioCustomComPort::CheckComNumber() {
  // Port number 0 stands for no choice. The dialog is shown only when FPromptForPort allows it,
  // and cancelling it or leaving it at 0 ends in the same ecNoPortSelected error as having no
  // dialog.
  if (FComNumber != 0) return;
  if (!FPromptForPort) {
    Raise(ecNoPortSelected);
    return;
  }
  TComSelectForm form;
  form.FormCreate();
  if (form.ShowModal() != mrOk || form.SelectedComNum() == 0) {
    Raise(ecNoPortSelected);
    return;
  }
  FComNumber = form.SelectedComNum();
}

std::unique_ptr<TSioBaseDispatcher> TSioCustomComPort::NewDispatcher() {
  // A custom factory goes before the layer check, so it can supply a dispatcher for a layer that
  // is refused below.
  if (fCustomDispatcher) return fCustomDispatcher(*this);
  if (FDeviceLayer != dlWin32) Raise(ecNullApi);
  return std::make_unique<TSioLinuxDispatcher>(this);
}

uint32_t TSioCustomComPort::InitPortFlags() const {
  return (FDTR ? ipAssertDTR : 0) | (FRTS ? ipAssertRTS : 0) | ((FHWFlowOptions & FlowSet(hwfUseDTR)) ? ipAutoDTR : 0) |
         ((FHWFlowOptions & FlowSet(hwfUseRTS)) ? ipAutoRTS : 0);
}

void TSioCustomComPort::OpenDevice() {
  int32_t result = FDispatcher->InitPort(ComDeviceName(FComNumber), FBaud, static_cast<uint16_t>(FParity), FDatabits,
                                         FStopbits, FInSize, FOutSize, InitPortFlags());
  // The device layer answers with negated system errors: a port in use, or one that does not exist.
  if (result == -ps::kErrorAccessDenied) result = ecAlreadyOpen;
  // Both not-found answers become ecBadId. Other results that are not zero go to Raise unchanged.
  if (result == -ps::kErrorFileNotFound || result == -ps::kErrorPathNotFound) result = ecBadId;
  if (result != 0) Raise(result);
}

// Every setting goes through its own setter, so that it reaches the dispatcher.
void TSioCustomComPort::ApplySettings() {
  // Force makes the setters send values that equal their fields. If one of them throws, OpenFailed
  // clears the flag.
  Force = true;
  SetTracing(FTracing);
  SetLogging(FLogging);
  SetHWFlowOptions(FHWFlowOptions);
  SetSWFlowOptions(FSWFlowOptions);
  SetXOnChar(FXOnChar);
  SetXOffChar(FXOffChar);
  SetTriggerLength(FTriggerLength);
  SetDTR(FDTR);
  SetRTS(FRTS);
  SetUseEventWord(FUseEventWord);
  // RS-485 mode comes after SetRTS, because switching it on drops RTS and a later SetRTS(true)
  // would raise the line again. If the flow options above include RTS, they have already cleared
  // FRS485Mode, so false is applied here.
  SetRS485Mode(FRS485Mode);
  SetThreadBoost(FThreadBoost);
  Force = false;
}

void TSioCustomComPort::OpenFailed() {
  Force = false;
  FOpen = false;
  PortState = psClosed;
  // The window goes before the dispatcher, because ManageComWindow needs the dispatcher to
  // deregister the window's handler.
  if (fComWindow) ManageComWindow(false);
  FDispatcher.reset();
}

void TSioCustomComPort::InitPort() {
  // The number is settled before a dispatcher exists, so an error or a cancelled dialog leaves
  // nothing to undo.
  if (FTapiMode != tmOn) CheckComNumber();
  FDispatcher = NewDispatcher();
  try {
    FDispatcher->DeviceName = ComDeviceName(FComNumber);
    // No telephony layer exists here to hand over a device.
    if (FTapiMode == tmOn) Raise(ecNotOpenedByTapi);
    OpenDevice();
    // The state must change before the next two calls: they pass values on only while IsOpen()
    // holds. FOpen follows once all settings have been accepted.
    PortState = psOpen;
    RefreshHandlerFlags();
    ApplySettings();
    FOpen = true;
    ManageComWindow(true);
    // Triggers saved by DonePort are put back once, on the first opening after that close. On the
    // very first opening there are none to restore.
    if (CopyTriggers) {
      CopyTriggers = false;
      FDispatcher->RestoreTriggers(SaveTriggerBuffer);
    }
    // This call is inside the try block, so an exception that comes out of it also takes the port
    // down again through OpenFailed.
    NotifyPortOpen();
  } catch (...) {
    OpenFailed();
    throw;
  }
}

// ---- Closing ----

void TSioCustomComPort::DonePort() {
  if (!IsOpen()) return;
  // Trace and log are dumped while the dispatcher still exists.
  SetTracing(tlDump);
  SetLogging(tlDump);
  // The state changes before the closing notification, so a handler that calls SetOpen(true)
  // leaves OpenPending instead of entering InitPort in the middle of the close.
  PortState = psShuttingDown;
  NotifyPortClosing();
  FDispatcher->SaveTriggers(SaveTriggerBuffer);
  CopyTriggers = true;
  FDispatcher->DonePort();
  // A dispatcher that is still busy with an event cannot be destroyed here, since this call may
  // come from one of its own handlers. The posted message finishes the job later; its upper 16
  // bits carry the handle by which ComWindowProc finds the port. NotifyPortClose runs in both
  // cases, so it does not prove that the dispatcher is gone.
  if (FDispatcher->EventBusy()) {
    platform::postMessage(fComWindow, PortClosingMessage, 0, FDispatcher->Handle() << 16);
    PumpOneMessage();
  } else {
    CompleteClose();
  }
  NotifyPortClose();
}

void TSioCustomComPort::CompleteClose() {
  if (fComWindow) ManageComWindow(false);
  FDispatcher.reset();
  PortState = psClosed;
  FOpen = false;
}

void TSioCustomComPort::CompleteDeferredClose(int32_t lParam) {
  // While the dispatcher is still active the message is posted again with the same lParam, so the
  // check repeats on a later pass of the message loop and does not block it.
  if (FDispatcher && FDispatcher->Active()) {
    platform::postMessage(fComWindow, PortClosingMessage, 0, lParam);
    return;
  }
  CompleteClose();
  if (OpenPending) {
    // The flag is cleared before InitPort, so a failed opening is not tried again by a later
    // close.
    OpenPending = false;
    InitPort();
  }
}

// ---- The hidden window ----

void TSioCustomComPort::ManageComWindow(bool Make) {
  if (Make) {
    fComWindow = platform::createWindow(ComWindowProc);
    // The dispatcher must exist by now, so InitPort makes the window only after NewDispatcher.
    FDispatcher->RegisterWndTriggerHandler(fComWindow);
    FDispatcher->AcceptDataCycles(fComWindow);
    return;
  }
  // The handler is deregistered before the window is destroyed, so the dispatcher does not keep a
  // handle to a dead window.
  if (FDispatcher) FDispatcher->DeregisterWndTriggerHandler(fComWindow);
  platform::destroyWindow(fComWindow);
  fComWindow = 0;
}

// The port table finds the component again; its lock is held while the handlers run.
intptr_t TSioCustomComPort::ComWindowProc(uint32_t Msg, uint32_t wParam, int32_t lParam) {
  bool notification = (Msg >= TriggerAvailMessage && Msg <= DispatchCycleMessage) || Msg == PortClosingMessage;
  if (!notification) return 0;
  // The lock is shared by all ports and does not belong to one dispatcher, so it outlives a
  // dispatcher that a closing message destroys. Being recursive, it can be taken again by a
  // handler on this thread.
  std::lock_guard<std::recursive_mutex> guard(TSioBaseDispatcher::PortTableLock());
  TSioBaseDispatcher* dispatcher =
      TSioBaseDispatcher::PortTableEntry(static_cast<int32_t>(static_cast<uint32_t>(lParam) >> 16));
  auto* component = dispatcher ? dynamic_cast<TSioCustomComPort*>(dispatcher->Owner()) : nullptr;
  if (!component) return 0;
  try {
    component->HandleNotification(Msg, wParam, lParam);
  } catch (const std::exception& failure) {
    // The exception stops here and does not pass into the message loop. Only the main thread may
    // show a dialog.
    if (platform::isMainThread())
      Varnu::showError(Str(platform::utf8ToUtf16(failure.what())));
  }
  return 0;
}

void TSioCustomComPort::HandleNotification(uint32_t Msg, uint32_t wParam, int32_t lParam) {
  // For TriggerAvailMessage this field carries a byte count; for the other trigger messages it is
  // a trigger handle.
  uint16_t handle = static_cast<uint16_t>(wParam);
  uint16_t data = static_cast<uint16_t>(lParam & 0xFFFF);
  if (Msg == PortClosingMessage) {
    CompleteDeferredClose(lParam);
    return;
  }
  if (Msg == DispatchCycleMessage) {
    if (FDispatcher) FDispatcher->RunPostedCycle();
    return;
  }
  // A flush after the notification was sent leaves fewer bytes than it announced, or none.
  if (Msg == TriggerAvailMessage) handle = static_cast<uint16_t>(std::min<uint32_t>(handle, InBuffUsed()));
  // If 20 bytes were announced and a flush left 5, handlers see 5; if none are left, no handler
  // runs.
  if (Msg == TriggerAvailMessage && handle == 0) return;
  // The general handler runs before the specific one for each trigger message. A status trigger
  // then passes through FireTriggerStatus and, by its class, one more event.
  FireTrigger(static_cast<uint16_t>(Msg), handle, Msg == TriggerAvailMessage ? handle : data);
  switch (Msg) {
    case TriggerAvailMessage:
      FireTriggerAvail(handle);
      break;
    case TriggerDataMessage:
      FireTriggerData(handle);
      break;
    case TriggerTimerMessage:
      FireTriggerTimer(handle);
      break;
    case TriggerStatusMessage:
      FireTriggerStatus(handle);
      switch (TSioBaseDispatcher::ClassifyStatusTrigger(handle)) {
        case stModem:
          FireTriggerModemStatus();
          break;
        case stLine:
          FireTriggerLineError(LineError(), LineBreak());
          break;
        case stOutBuffFree:
          FireTriggerOutbuffFree();
          break;
        case stOutBuffUsed:
          FireTriggerOutbuffUsed();
          break;
        case stOutSent:
          FireTriggerOutSent();
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

// ---- Read-only properties ----

uint32_t TSioCustomComPort::InBuffUsed() { return IsOpen() ? FDispatcher->InBuffUsed() : 0; }
bool TSioCustomComPort::WaitForInput(uint32_t TimeoutMs) { return IsOpen() && FDispatcher->WaitForInput(TimeoutMs); }
// These queries do not open the port, unlike the calls that go through ValidDispatcher(). A closed
// port answers as if its buffers were empty: nothing used, and the full size free.
uint32_t TSioCustomComPort::InBuffFree() { return IsOpen() ? FDispatcher->InBuffFree() : DispatchBufferSize; }
uint32_t TSioCustomComPort::OutBuffUsed() { return IsOpen() ? FDispatcher->OutBuffUsed() : 0; }
uint64_t TSioCustomComPort::OutputLeftMs() { return IsOpen() ? FDispatcher->OutputLeftMs() : 0; }
uint32_t TSioCustomComPort::OutBuffFree() { return IsOpen() ? FDispatcher->OutBuffFree() : FOutSize; }
bool TSioCustomComPort::DSR() { return IsOpen() && FDispatcher->CheckDSR(); }
bool TSioCustomComPort::CTS() { return IsOpen() && FDispatcher->CheckCTS(); }
bool TSioCustomComPort::RI() { return IsOpen() && FDispatcher->CheckRI(); }
bool TSioCustomComPort::DCD() { return IsOpen() && FDispatcher->CheckDCD(); }
bool TSioCustomComPort::DeltaDSR() { return IsOpen() && FDispatcher->CheckDeltaDSR(); }
bool TSioCustomComPort::DeltaCTS() { return IsOpen() && FDispatcher->CheckDeltaCTS(); }
bool TSioCustomComPort::DeltaRI() { return IsOpen() && FDispatcher->CheckDeltaRI(); }
bool TSioCustomComPort::DeltaDCD() { return IsOpen() && FDispatcher->CheckDeltaDCD(); }
bool TSioCustomComPort::LineBreak() { return IsOpen() && FDispatcher->CheckLineBreak(); }
uint16_t TSioCustomComPort::LineError() { return IsOpen() ? static_cast<uint16_t>(FDispatcher->GetLineError()) : 0; }

// Outside a close this goes through ValidDispatcher(), so it may open the port or throw
// ECommNotOpen.
uint8_t TSioCustomComPort::ModemStatus() { return Closing() ? 0 : ValidDispatcher().GetModemStatus(); }

TFlowControlState TSioCustomComPort::FlowState() {
  if (Closing()) return fcOff;
  TSioBaseDispatcher& dispatcher = ValidDispatcher();
  // The dispatcher numbers its flow states one higher than the enum, so an answer of 1 becomes 0.
  // Software flow is asked only when hardware flow reports fcOff, and a final state below 0, such
  // as the -1 from an answer of 0, also counts as fcOff.
  int32_t state = Raise(dispatcher.HWFlowState()) - 1;
  if (state == fcOff) state = Raise(dispatcher.SWFlowState()) - 1;
  return state < 0 ? fcOff : static_cast<TFlowControlState>(state);
}

// Without a dispatcher there is no device to have failed.
int32_t TSioCustomComPort::LastWinError() { return FDispatcher ? FDispatcher->LastWinErrorValue() : 0; }

// ---- Operations ----

void TSioCustomComPort::ProcessCommunications() {
  if (!Closing()) Raise(ValidDispatcher().ProcessCommunications());
}

void TSioCustomComPort::FlushInBuffer() {
  if (!Closing()) Raise(ValidDispatcher().FlushInBuffer());
}

void TSioCustomComPort::FlushOutBuffer() {
  if (!Closing()) Raise(ValidDispatcher().FlushOutBuffer());
}

bool TSioCustomComPort::SetBreak(bool BreakOn) {
  // A failure is reported as false and not passed to Raise, so the caller has to look at the
  // result.
  return !Closing() && ValidDispatcher().SetBreak(BreakOn) >= 0;
}

void TSioCustomComPort::SendBreak(uint16_t Ticks, bool Yield) {
  if (!Closing()) ValidDispatcher().SendBreak(Ticks, Yield);
}

bool TSioCustomComPort::CharReady() { return !Closing() && ValidDispatcher().CharReady(); }

char TSioCustomComPort::GetChar() {
  // A closing port gives 0, which is also a valid received byte. A caller that must tell them
  // apart asks CharReady() first.
  if (Closing()) return 0;
  uint8_t c = 0;
  return Raise(ValidDispatcher().GetChar(c)) < 0 ? 0 : static_cast<char>(c);
}

char TSioCustomComPort::PeekChar(uint16_t Count) {
  if (Closing()) return 0;
  uint8_t c = 0;
  return Raise(ValidDispatcher().PeekChar(c, Count)) < 0 ? 0 : static_cast<char>(c);
}

void TSioCustomComPort::GetBlock(void* Block, uint16_t Len) {
  // Block must have room for Len bytes. When the port is closing, nothing is written to it, so its
  // former contents remain.
  if (!Closing()) Raise(ValidDispatcher().GetBlock(static_cast<uint8_t*>(Block), Len));
}

void TSioCustomComPort::PeekBlock(void* Block, uint16_t Len) {
  if (!Closing()) Raise(ValidDispatcher().PeekBlock(static_cast<uint8_t*>(Block), Len));
}

void TSioCustomComPort::PutChar(char C) {
  if (!Closing()) Raise(ValidDispatcher().PutChar(static_cast<uint8_t>(C)));
}

void TSioCustomComPort::PutString(const std::string& S) {
  if (!Closing())
    Raise(ValidDispatcher().PutBlock(reinterpret_cast<const uint8_t*>(S.data()), static_cast<uint32_t>(S.size())));
}

int32_t TSioCustomComPort::PutBlock(const void* Block, uint16_t Len) {
  if (!Closing()) Raise(ValidDispatcher().PutBlock(static_cast<const uint8_t*>(Block), Len));
  // The result is 0 whatever was sent, so it tells nothing about the number of bytes written;
  // errors go through Raise.
  return 0;
}

uint16_t TSioCustomComPort::AddDataTrigger(const std::string& Data, bool IgnoreCase) {
  if (Closing()) return 0;
  // Only the first 256 bytes take part in the match: a 300-byte string loses its last 44. The
  // length is passed along, so zero bytes inside the string count as data.
  std::string copy = Data.substr(0, 256);
  return static_cast<uint16_t>(Raise(ValidDispatcher().AddDataTriggerLen(
      reinterpret_cast<const uint8_t*>(copy.c_str()), IgnoreCase, static_cast<uint32_t>(copy.size()))));
}

uint16_t TSioCustomComPort::AddTimerTrigger() {
  return Closing() ? 0 : static_cast<uint16_t>(Raise(ValidDispatcher().AddTimerTrigger()));
}

uint16_t TSioCustomComPort::AddStatusTrigger(uint16_t SType) {
  return Closing() ? 0 : static_cast<uint16_t>(Raise(ValidDispatcher().AddStatusTrigger(SType)));
}

void TSioCustomComPort::SetTimerTrigger(uint16_t Handle, int32_t Ticks, bool Activate) {
  if (!Closing()) Raise(ValidDispatcher().SetTimerTrigger(Handle, Ticks, Activate));
}

void TSioCustomComPort::SetStatusTrigger(uint16_t Handle, uint16_t Value, bool Activate) {
  if (!Closing()) Raise(ValidDispatcher().SetStatusTrigger(Handle, Value, Activate));
}

void TSioCustomComPort::RemoveTrigger(uint16_t Handle) {
  // IsOpen() is asked instead of ValidDispatcher(), so removing a trigger does not open a closed
  // port. Triggers saved at the last close are not touched and return at the next opening.
  if (IsOpen()) Raise(FDispatcher->RemoveTrigger(Handle));
}

void TSioCustomComPort::RemoveAllTriggers() {
  if (!IsOpen()) return;
  FDispatcher->RemoveAllTriggers();
  // The stored length is cleared too; otherwise SetTriggerLength with the former value would look
  // unchanged and would not set the trigger again.
  FTriggerLength = 0;
}
