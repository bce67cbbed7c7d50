// The dispatch thread's cycle and the delivery of trigger notifications to handlers.
#include <algorithm>

#include "framework/UserDialogs.h"
#include "links/serial/SioDispatcher.h"
#include "links/serial/SioErrorCodes.h"
#include "links/serial/SioErrors.h"
#include "platform/Utf8.h"

namespace {

// Window handlers answer within this or are passed over.
constexpr uint32_t kSendTimeoutMs = 3000;
constexpr uint32_t kQueueWaitMs = 50;

constexpr uint32_t kRingEvents = 0x2100;
constexpr uint32_t kModemEvents = 0x2138;
constexpr uint32_t kLineEvents = 0xC0;

template <class List, class... Fields>
void appendHandler(List& handlers, Fields... fields) {
  // Braces, not make_shared's parentheses: clang before 16 cannot build an aggregate from them,
  // and the handler's atomic flag cannot be copied into place.
  using Handler = typename List::value_type::element_type;
  handlers.push_back(std::shared_ptr<Handler>(new Handler{fields...}));
}

// While the dispatcher is event-busy the handler is only marked; the end of a delivery drops it.
template <class List, class Match>
bool removeFirst(List& handlers, bool deferred, bool& deletePending, Match match) {
  auto handler = std::find_if(handlers.begin(), handlers.end(), [&](auto& h) { return !h->deleted && match(*h); });
  if (handler == handlers.end()) return false;
  if (deferred) {
    (*handler)->deleted = true;
    deletePending = true;
  } else {
    handlers.erase(handler);
  }
  return true;
}

}  // namespace

struct TSioBaseDispatcher::WndHandler {
  platform::WindowHandle window;
  std::atomic<bool> deleted{false};
};

struct TSioBaseDispatcher::ProcHandler {
  TSioNotifyProc proc;
  std::atomic<bool> deleted{false};
};

struct TSioBaseDispatcher::EventHandler {
  TSioNotifyEvent event;
  bool synchronised;
  std::atomic<bool> deleted{false};
};

// ---- Handler registration ----

// The first window is the component's own, served only while the component has event handlers:
// registering it alone needs no delivery.
void TSioBaseDispatcher::RegisterWndTriggerHandler(platform::WindowHandle Window) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  appendHandler(WndTriggerHandlers, Window);
  UpdateHandlerFlags(fuKeepPort);
  AddDispatchEntry(dtTriggerHandlerAlloc, dstWndHandler, Window, nullptr, 0);
}

void TSioBaseDispatcher::RegisterProcTriggerHandler(TSioNotifyProc Proc) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  appendHandler(ProcTriggerHandlers, Proc);
  UpdateHandlerFlags(fuKeepPort);
  AddDispatchEntry(dtTriggerHandlerAlloc, dstProcHandler, 0, nullptr, 0);
}

void TSioBaseDispatcher::RegisterEventTriggerHandler(TSioNotifyEvent Event) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  appendHandler(EventTriggerHandlers, Event, false);
  UpdateHandlerFlags(fuKeepPort);
  AddDispatchEntry(dtTriggerHandlerAlloc, dstEventHandler, 0, nullptr, 0);
}

void TSioBaseDispatcher::RegisterSyncEventTriggerHandler(TSioNotifyEvent Event) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  appendHandler(EventTriggerHandlers, Event, true);
  UpdateHandlerFlags(fuKeepPort);
  AddDispatchEntry(dtTriggerHandlerAlloc, dstEventHandler, 1, nullptr, 0);
}

void TSioBaseDispatcher::DeregisterWndTriggerHandler(platform::WindowHandle Window) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (removeFirst(WndTriggerHandlers, fEventBusy, DeletePending,
                  [&](const WndHandler& h) { return h.window == Window; }))
    AddDispatchEntry(dtTriggerHandlerDispose, dstWndHandler, Window, nullptr, 0);
  UpdateHandlerFlags(fuKeepPort);
}

void TSioBaseDispatcher::DeregisterProcTriggerHandler(TSioNotifyProc Proc) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (removeFirst(ProcTriggerHandlers, fEventBusy, DeletePending, [&](const ProcHandler& h) { return h.proc == Proc; }))
    AddDispatchEntry(dtTriggerHandlerDispose, dstProcHandler, 0, nullptr, 0);
  UpdateHandlerFlags(fuKeepPort);
}

void TSioBaseDispatcher::DeregisterEventTriggerHandler(TSioNotifyEvent Event) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (removeFirst(EventTriggerHandlers, fEventBusy, DeletePending,
                  [&](const EventHandler& h) { return h.event.Code == Event.Code; }))
    AddDispatchEntry(dtTriggerHandlerDispose, dstEventHandler, 0, nullptr, 0);
  UpdateHandlerFlags(fuKeepPort);
}

bool TSioBaseDispatcher::OtherHandlersPresent() const {
  return WndTriggerHandlers.size() > 1 || !ProcTriggerHandlers.empty() || !EventTriggerHandlers.empty();
}

void TSioBaseDispatcher::UpdateHandlerFlags(TApHandlerFlagUpdate FlagUpdate) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  switch (FlagUpdate) {
    case fuKeepPort:
      HandlerServiceNeeded = OtherHandlersPresent() || PortHandlerInstalled;
      break;
    case fuEnablePort:
      PortHandlerInstalled = true;
      HandlerServiceNeeded = true;
      break;
    case fuDisablePort:
      PortHandlerInstalled = false;
      HandlerServiceNeeded = OtherHandlersPresent();
      break;
  }
  RefreshCycleWindow();
}

// Only the component's window, served, may get data cycles: a procedure or an event handler runs
// on the thread that delivers, and the opening thread must not send to another window's thread.
void TSioBaseDispatcher::RefreshCycleWindow() {
  bool alone = PortHandlerInstalled && ProcTriggerHandlers.empty() && EventTriggerHandlers.empty() &&
               WndTriggerHandlers.size() == 1 && !WndTriggerHandlers[0]->deleted &&
               WndTriggerHandlers[0]->window == CycleWindowOffered;
  CycleWindow = alone ? CycleWindowOffered : 0;
}

void TSioBaseDispatcher::AcceptDataCycles(platform::WindowHandle Window) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  CycleWindowOffered = Window;
  RefreshCycleWindow();
}

void TSioBaseDispatcher::SetEventBusy(bool& WasOn, bool SetOn) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  WasOn = fEventBusy.exchange(SetOn);
}

// Thread priorities stay at the platform's default: raising them needs privileges a desktop
// user does not have, and the threads wait on events rather than compete for the processor.
void TSioBaseDispatcher::SetThreadBoost(uint8_t Boost) { ThreadBoost = Boost; }

// ---- Delivery ----

void TSioBaseDispatcher::RemoveDeletedHandlers() {
  auto deleted = [](auto& h) { return h->deleted.load(); };
  std::erase_if(WndTriggerHandlers, deleted);
  std::erase_if(ProcTriggerHandlers, deleted);
  std::erase_if(EventTriggerHandlers, deleted);
}

bool TSioBaseDispatcher::NotifyHandlers(uint32_t Msg, uint32_t wParam, uint32_t Data) {
  if (!HandlerServiceNeeded) return true;
  std::vector<std::shared_ptr<WndHandler>> windows;
  std::vector<std::shared_ptr<ProcHandler>> procs;
  std::vector<std::shared_ptr<EventHandler>> events;
  bool windowsServed;
  {
    std::lock_guard<std::recursive_mutex> guard(DataSection);
    fEventBusy = true;
    windows = WndTriggerHandlers;
    procs = ProcTriggerHandlers;
    events = EventTriggerHandlers;
    windowsServed = windows.size() > 1 || PortHandlerInstalled;
  }
  bool availMessage = Msg == TriggerAvailMessage || Msg == TriggerDataMessage;
  {
    std::lock_guard<std::recursive_mutex> guard(DispSection);
    MaxGetCount = GetCount = 0;
    InAvailMessage = availMessage;
    NotifyingThread = std::this_thread::get_id();
    NotificationFlushed = false;
  }
  DeliveryWithdrawn = false;
  int32_t lParam = static_cast<int32_t>(static_cast<uint32_t>(fHandle) * 65536u + Data);

  // One handler: its reads start at the tail again; a close it asked for stops the delivery.
  auto serve = [&](bool deleted, auto call) {
    {
      std::lock_guard<std::recursive_mutex> guard(DispSection);
      GetCount = NotificationFlushed ? MaxGetCount : 0;
    }
    if (!deleted) call();
    if (ClosePending) return false;
    std::lock_guard<std::recursive_mutex> guard(DispSection);
    MaxGetCount = std::max(MaxGetCount, GetCount);
    return true;
  };
  bool result = true;
  for (auto& handler : events) {
    result = serve(handler->deleted, [&] {
      TSioNotifyEvent event = handler->event;
      if (handler->synchronised)
        platform::runOnMainThread([&] { event.Code(event.Data, Msg, wParam, lParam); });
      else
        event.Code(event.Data, Msg, wParam, lParam);
    });
    if (!result) break;
  }
  for (auto& handler : procs) {
    if (!result) break;
    result = serve(handler->deleted || !handler->proc, [&] { handler->proc(Msg, wParam, lParam); });
  }
  for (auto& handler : windows) {
    if (!result || !windowsServed) break;
    result = serve(handler->deleted, [&] {
      if (!platform::sendMessage(handler->window, Msg, wParam, lParam, kSendTimeoutMs)) DeliveryWithdrawn = true;
    });
  }
  if (availMessage) AdvanceAfterNotification(Msg, wParam, result);

  std::lock_guard<std::recursive_mutex> guard(DataSection);
  fEventBusy = false;
  if (DeletePending) {
    RemoveDeletedHandlers();
    DeletePending = false;
    UpdateHandlerFlags(fuKeepPort);
  }
  return result;
}

// Every handler saw the same bytes; the tail moves past the most any of them took.
void TSioBaseDispatcher::AdvanceAfterNotification(uint32_t Msg, uint32_t wParam, bool& Result) {
  std::lock_guard<std::recursive_mutex> guard(DispSection);
  InAvailMessage = false;
  if (DBuffer.empty()) return;
  if (MaxGetCount > 0) MoveTail((DBufTail + MaxGetCount) % DispatchBufferSize);
  if (Msg == TriggerAvailMessage && MaxGetCount != wParam) Result = false;
}

// ---- The dispatch cycle ----

uint32_t TSioBaseDispatcher::ReadIntoRing(uint32_t Count) {
  int32_t r = DeviceRead(DBuffer.data() + DBufHead, Count);
  if (r < 0) {
    DeviceEventMask(-1);
    r = 0;
  }
  AddDispatchEntry(dtDispatch, dstReadCom, static_cast<uint32_t>(r), DBuffer.data() + DBufHead,
                   static_cast<uint32_t>(r));
  DBufHead = (DBufHead + static_cast<uint32_t>(r)) % DispatchBufferSize;
  ReceivedCount += static_cast<uint32_t>(r);
  if (r > 0) {
    DispatchFull = DBufHead == DBufTail;
    InputArrived.notify();
  }
  return static_cast<uint32_t>(r);
}

void TSioBaseDispatcher::FillDispatchBuffer() {
  std::lock_guard<std::recursive_mutex> disp(DispSection);
  if (DBuffer.empty()) return;
  if (DispatchFull) {
    static const char kFull[] = "Dispatch buffer full.";
    AddDispatchEntry(dtDispatch, dstStatus, 0, kFull, sizeof kFull - 1);
    return;
  }
  uint32_t n = QueuedInput();
  {
    std::lock_guard<std::recursive_mutex> data(DataSection);
    ComStatus.inQue = n;
  }
  if (n == 0) return;
  // Every queued item that fits goes in, not only the first: one cycle, and one notification,
  // for what arrived meanwhile.
  uint32_t free = DBufTail > DBufHead ? DBufTail - DBufHead : DBufTail + DispatchBufferSize - DBufHead;
  uint32_t piece = DBufTail > DBufHead ? DBufTail - DBufHead : DispatchBufferSize - DBufHead;
  uint32_t second = free - piece;
  if (piece > 0 && ReadIntoRing(piece) < piece) second = 0;
  // A failed second read counts as nothing read, like the first.
  if (second > 0) ReadIntoRing(second);
}

void TSioBaseDispatcher::ServiceQueue() {
  uint32_t currentEvent = 0;
  if (TIOBuffer* item = FQueue.Peek()) {
    if (auto* status = dynamic_cast<TStatusBuffer*>(item)) {
      currentEvent = status->Status;
      FQueue.Pop();
    } else {
      item->SetInUse(false);
    }
  }
  if (currentEvent & kRingEvents) RingFlag = true;
  if (currentEvent & kModemEvents) {
    UpdateModemDeltas();
    if (!fEventBusy) RunStatusTriggerLoop();
    if (GlobalStatHitNow()) ResetStatusHits();
  }
  if (currentEvent & kLineEvents) {
    RefreshComStatus();
    if (!fEventBusy) RunStatusTriggerLoop();
  }
  FillDispatchBuffer();
  if (!fEventBusy) {
    ReadModemStatus(0xFF);
    RunStatusTriggerLoop();
    while (!ClosePending && CheckDataTriggers()) {
    }
  }
  if (GlobalStatHitNow()) ResetStatusHits();
}

bool TSioBaseDispatcher::GlobalStatHitNow() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  return GlobalStatHit;
}

// With a full ring the queued items cannot move: the cycle waits for room instead of spinning.
// While input is announced as cycles on the opening thread, queued items are not this thread's
// unless it is woken for them: it would otherwise take over a flood and deliver every piece with
// two thread switches. It still looks once a wait period, as for the status and timers.
void TSioBaseDispatcher::WaitForWork() {
  if (DispatchRingFull())
    TailMoved.Wait(kQueueWaitMs);
  else if (CyclesPosted())
    FQueue.WaitForWake(kQueueWaitMs);
  else
    FQueue.WaitForBuffer(kQueueWaitMs);
}

bool TSioBaseDispatcher::DispatchRingFull() {
  std::lock_guard<std::recursive_mutex> guard(DispSection);
  return DispatchFull;
}

void TSioBaseDispatcher::ReleaseDispatchRole() {
  Dispatching = false;
  DispatchRoleFree.Set();
}

// One post stands for every read until the cycle starts: the cycle takes all that is queued then.
bool TSioBaseDispatcher::PostCycle() {
  platform::WindowHandle window = CycleWindow;
  if (window == 0) return false;
  if (CyclePosted.exchange(true)) return true;
  int32_t lParam = static_cast<int32_t>(static_cast<uint32_t>(fHandle) << 16);
  if (platform::postMessage(window, DispatchCycleMessage, 0, lParam)) return true;
  CyclePosted = false;
  return false;
}

// With the component's window the only handler, the opening thread runs the cycle itself: the
// handler runs without the two thread switches of a send from the dispatch thread, and input
// reaches it one switch after the read instead of two.
void TSioBaseDispatcher::AnnounceInput() {
  if (!PostCycle()) FQueue.Wake();
}

bool TSioBaseDispatcher::InputNeedsCycle() {
  if (HandlerServiceNeeded) return true;
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  return DLoggingOn || !DataTriggers.empty();
}

// The cycle counts as one of the port's threads: a handler that closes the port leaves the close
// to be completed after the cycle, as it does when the dispatch thread delivers. Another post
// follows while input is left and the ring has room, so the opening thread's other messages are
// not held up by a flood; a full ring is the dispatch thread's to wait on.
void TSioBaseDispatcher::RunPostedCycle() {
  CyclePosted = false;
  if (KillThreads || ClosePending || !DispActive) return;
  if (!TakeDispatchRole()) {
    FQueue.Wake();
    return;
  }
  ++ActiveThreads;
  AtScopeEnd release([this] {
    ReleaseDispatchRole();
    if (--ActiveThreads == 0) DispActive = false;
  });
  ServiceQueue();
  if (FQueue.Count() == 0) return;
  if (DispatchRingFull())
    FQueue.Wake();
  else
    AnnounceInput();
}

void TSioBaseDispatcher::DispatchThreadBody(std::atomic<bool>& Running) {
  ThreadStarted();
  try {
    bool killed = false;
    do {
      WaitForWork();
      if (KillThreads) {
        killed = true;
        break;
      }
      if (!TakeDispatchRole()) {
        DispatchRoleFree.Wait(kQueueWaitMs);
        continue;
      }
      ServiceQueue();
      PollStatusAndTimers();
      ReleaseDispatchRole();
    } while (!KillThreads && !ClosePending);
    if (!killed) GeneralEvent->Set();
  } catch (const std::exception& failure) {
    ShowThreadFailure(failure);
  }
  DoDonePortPrim = ClosePending || KillThreads;
  ThreadGone(0, Running, true);
}

// ---- Thread bookkeeping ----

void TSioBaseDispatcher::ThreadStarted() {
  ++ActiveThreads;
  GeneralEvent->Set();
}

void TSioBaseDispatcher::ShowThreadFailure(const std::exception& failure) {
  Varnu::showError(Varnu::Str(platform::utf8ToUtf16(failure.what())));
}

void TSioBaseDispatcher::ThreadGone(int32_t ReturnValue, std::atomic<bool>& Running, bool IsDispatchThread) {
  if (ReturnValue == ecDeviceWriteError || ReturnValue == ecDeviceReadError) {
    {
      std::lock_guard<std::recursive_mutex> guard(DataSection);
      LastError = -1;
    }
    CheckStatusTriggers();
  } else {
    try {
      RaiseOnErrorCode(fOwner, ReturnValue);
    } catch (const std::exception& failure) {
      ShowThreadFailure(failure);
    }
  }
  Running = false;
  if (IsDispatchThread && DoDonePortPrim) ReleaseBuffers();
  if (--ActiveThreads == 0) DispActive = false;
}
