// The port component's trace and log control, registered users, string waits and copying.
#include <algorithm>
#include <cctype>
#include <functional>

#include "framework/UserDialogs.h"
#include "links/serial/SioComPort.h"
#include "platform/Clock.h"
#include "platform/Utf8.h"

using Varnu::Str;

namespace {

// The size setters clamp to these limits without an error: a trace size of 5000000 is stored as
// 4000000.
constexpr uint32_t kMaxTraceSize = 4000000;
constexpr uint32_t kMaxLogSize = 16000000;
// Text behind the last string that fits is ignored.
constexpr size_t kMaxWaitStrings = 127;
constexpr uint32_t kWaitPollMs = 1;
// Notifying a window has no time limit, so a registered window that is slow to answer holds up the
// opening or closing of the port.
constexpr uint32_t kUntilAnswered = UINT32_MAX;

// The cast matters where char is signed: toupper is undefined for negative values other than EOF,
// which bytes above 0x7F would become.
char upCase(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Splits at the separator; a trailing separator adds no empty string.
std::vector<std::string> splitWaitStrings(const std::string& S, char SepChar) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < S.size() && parts.size() < kMaxWaitStrings) {
    size_t end = S.find(SepChar, start);
    if (end == std::string::npos) end = S.size();
    // An empty piece between two separators is kept so that numbering holds: "OK;;BUSY" gives
    // three strings, the second cannot match, and BUSY is still reported as 3.
    parts.push_back(S.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// ---- Trace and dispatch log ----

// The trace and the dispatch log follow one request table; these are their operations.
struct TSioCustomComPort::Recorder {
  // ApplyRecorder passes the integer results to Raise, so they follow the dispatcher's convention
  // of negative error codes.
  std::function<int32_t(uint32_t size)> init;
  std::function<void()> start;
  std::function<void()> stop;
  std::function<void()> abort;
  std::function<int32_t()> clear;
  std::function<int32_t(bool append)> write;
};

TSioCustomComPort::Recorder TSioCustomComPort::TraceRecorder() {
  // The lambdas refer to the dispatcher object itself, so a recorder needs an existing dispatcher
  // and must not be kept beyond its life. The callers build one only on an open port and use it at
  // once.
  TSioBaseDispatcher& d = *FDispatcher;
  return {[&d](uint32_t size) { return d.InitTracing(size); },
          [&d] { d.StartTracing(); },
          [&d] { d.StopTracing(); },
          [&d] { d.AbortTracing(); },
          [&d] { return d.ClearTracing(); },
          [this, &d](bool append) {
            return append ? d.AppendTrace(TraceName, TraceHex, TraceAllHex)
                          : d.DumpTrace(TraceName, TraceHex, TraceAllHex);
          }};
}

TSioCustomComPort::Recorder TSioCustomComPort::LogRecorder() {
  TSioBaseDispatcher& d = *FDispatcher;
  return {[&d](uint32_t size) {
            d.InitDispatchLogging(size);
            // These log calls give back no code, so zero stands for success.
            return 0;
          },
          [&d] { d.StartDispatchLogging(); },
          [&d] { d.StopDispatchLogging(); },
          [&d] { d.AbortDispatchLogging(); },
          [&d] {
            d.ClearDispatchLogging();
            return 0;
          },
          [this, &d](bool append) {
            return append ? d.AppendDispatchLog(LogName, LogHex, LogAllHex)
                          : d.DumpDispatchLog(LogName, LogHex, LogAllHex);
          }};
}

// Carries out one request against the current state. From tlPause, for example, tlDump starts the
// recorder, writes the file and ends at tlOff, while tlAppendAndContinue ends at tlOn.
void TSioCustomComPort::ApplyRecorder(const Recorder& recorder, TTraceLogState& State, uint32_t Size,
                                      TTraceLogState Value) {
  bool running = State == tlOn;
  bool active = running || State == tlPause;
  switch (Value) {
    case tlOff:
      if (active) recorder.abort();
      State = tlOff;
      break;
    case tlOn:
      // A paused recorder already has its buffer and only resumes; from any other state it is
      // initialised with the current size.
      if (State == tlPause)
        recorder.start();
      else
        Raise(recorder.init(Size));
      // Set after Raise, so when initialising throws, the previous state is kept.
      State = tlOn;
      break;
    case tlDump:
    case tlAppend:
    case tlAppendAndContinue:
      // Without a recording there is nothing to write, and the state stays as it was.
      if (!active) break;
      recorder.start();
      Raise(recorder.write(Value != tlDump));
      State = Value == tlAppendAndContinue ? tlOn : tlOff;
      break;
    case tlClear:
      if (active) Raise(recorder.clear());
      break;
    case tlPause:
      if (!running) break;
      recorder.stop();
      State = tlPause;
      break;
  }
}

void TSioCustomComPort::ResizeRecorder(const Recorder& recorder, TTraceLogState& State, uint32_t Size) {
  if (State == tlOn) {
    // A running recorder is ended and set up again with the new size. A paused one is switched off
    // instead, so that the next tlOn takes the init path and picks up the new size.
    recorder.abort();
    recorder.init(Size);
  } else if (State == tlPause) {
    recorder.abort();
    State = tlOff;
  }
}

// On a port that is not open only the wish to record is kept.
void TSioCustomComPort::SetTracing(TTraceLogState Value) {
  // Repeating the current state does nothing, which keeps a second tlOn from initialising a
  // running trace again.
  if (Value == FTracing && !Force) return;
  if (IsOpen())
    ApplyRecorder(TraceRecorder(), FTracing, FTraceSize, Value);
  else
    FTracing = Value == tlOn ? tlOn : tlOff;
}

void TSioCustomComPort::SetLogging(TTraceLogState Value) {
  if (Value == FLogging && !Force) return;
  if (IsOpen())
    ApplyRecorder(LogRecorder(), FLogging, FLogSize, Value);
  else
    FLogging = Value == tlOn ? tlOn : tlOff;
}

void TSioCustomComPort::SetTraceSize(uint32_t Value) {
  // Clamped before use, so the recorder is resized with the stored value rather than the requested
  // one.
  FTraceSize = std::min(Value, kMaxTraceSize);
  if (IsOpen()) ResizeRecorder(TraceRecorder(), FTracing, FTraceSize);
}

void TSioCustomComPort::SetLogSize(uint32_t Value) {
  FLogSize = std::min(Value, kMaxLogSize);
  if (IsOpen()) ResizeRecorder(LogRecorder(), FLogging, FLogSize);
}

void TSioCustomComPort::AddTraceEntry(char CurEntry, char CurCh) {
  if (!Closing()) ValidDispatcher().AddTraceEntry(CurEntry, static_cast<uint8_t>(CurCh));
}

void TSioCustomComPort::AddStringToLog(const std::string& S) {
  if (!Closing()) ValidDispatcher().AddStringToLog(S);
}

// ---- Registered users ----

void TSioCustomComPort::RegisterUser(platform::WindowHandle Window) { UserList.push_back({Window, {}, {}, false}); }

// Duplicates are not checked: a window registered twice is told twice, and one DeregisterUser
// removes both entries.
void TSioCustomComPort::RegisterUserEx(platform::WindowHandle Window) { UserList.push_back({Window, {}, {}, true}); }

void TSioCustomComPort::RegisterUserCallback(TPortCallback Callback) { UserList.push_back({0, Callback, {}, false}); }

void TSioCustomComPort::RegisterUserCallbackEx(TPortCallbackEx Callback) {
  UserList.push_back({0, {}, Callback, true});
}

void TSioCustomComPort::DeregisterUser(platform::WindowHandle Window) {
  if (Destroying) return;
  // Callback entries have handle 0, so without the first test a call with 0 would remove them all.
  std::erase_if(UserList, [&](const PortUserEntry& user) { return user.Handle != 0 && user.Handle == Window; });
}

void TSioCustomComPort::DeregisterUserCallback(TPortCallback Callback) {
  if (Destroying) return;
  // Only Code is compared, so the entries of all objects registered with this method go together.
  // Pass a set callback: an empty one has a null Code, which equals that of the window entries.
  std::erase_if(UserList, [&](const PortUserEntry& user) { return user.Callback.Code == Callback.Code; });
}

void TSioCustomComPort::DeregisterUserCallbackEx(TPortCallbackEx Callback) {
  if (Destroying) return;
  std::erase_if(UserList, [&](const PortUserEntry& user) { return user.CallbackEx.Code == Callback.Code; });
}

void TSioCustomComPort::NotifyUsers(uint32_t WindowMessage, TSioCallbackType Type, bool ExtendedOnly) {
  // Works on a copy because a user may register or deregister while being told, which would
  // invalidate the iteration. A user removed during the round is still told in it.
  std::vector<PortUserEntry> users = UserList;
  // Backwards, so the latest registered user is told first.
  for (auto user = users.rbegin(); user != users.rend(); ++user) {
    if (ExtendedOnly && !user->IsEx) continue;
    if (user->Handle != 0)
      platform::sendMessage(user->Handle, WindowMessage, 0, 0, kUntilAnswered);
    else if (user->CallbackEx)
      user->CallbackEx(*this, Type);
    else if (user->Callback)
      user->Callback(*this, Type == ctOpen);
  }
}

void TSioCustomComPort::NotifyPortOpen() {
  NotifyUsers(PortOpenedMessage, ctOpen, false);
  if (OnPortOpen) OnPortOpen(*this);
}

void TSioCustomComPort::NotifyPortClose() {
  NotifyUsers(PortClosedMessage, ctClosed, false);
  if (OnPortClose) OnPortClose(*this);
}

// Comes without an event of its own; only extended users are told.
void TSioCustomComPort::NotifyPortClosing() { NotifyUsers(PortClosingMessage, ctClosing, true); }

void TSioCustomComPort::ForcePortOpen() {
  // Has no effect while AutoOpen is off, and opens nothing itself: Loaded acts on it.
  if (FAutoOpen) ForceOpen = true;
}

void TSioCustomComPort::Loaded() {
  loading_ = false;
  if (ForceOpen) FOpen = true;
  if (!FOpen) return;
  // The forced request is used up here, so a later Loaded does not open the port again because of
  // it.
  ForceOpen = false;
  try {
    InitPort();
  } catch (const std::exception& failure) {
    // The failure is shown to the user and not passed on, so loading the rest can continue; FOpen
    // goes back to false to match the port.
    FOpen = false;
    Varnu::showError(Str(platform::utf8ToUtf16(failure.what())));
  }
}

// ---- String waits ----

void TSioCustomComPort::PrepareWait() {
  // Lets a caller hold back notifications before sending the request whose reply it will wait for,
  // so the reply's characters stay for the wait. The wait that follows releases them through
  // EndWait.
  if (Closing()) return;
  WaitPrepped = true;
  ValidDispatcher().SetEventBusy(BusyBeforeWait, true);
}

// Feeds one character to a match in progress. Index is the number of characters matched so far:
// start it at 0 and pass the same variable each time. It is a byte, so S may have at most 255
// characters.
bool TSioCustomComPort::CheckForString(uint8_t& Index, char C, const std::string& S, bool IgnoreCase) {
  if (S.empty()) return false;
  auto same = [IgnoreCase](char a, char b) { return IgnoreCase ? upCase(a) == upCase(b) : a == b; };
  ++Index;
  if (Index <= S.size() && same(C, S[Index - 1])) {
    if (Index < S.size()) return false;
    Index = 0;
    return true;
  }
  // The character that broke the match may itself begin a new one: looking for "OK" in "OOK", the
  // second O sets Index back to 1 and the K completes the match.
  Index = same(C, S[0]) ? 1 : 0;
  return false;
}

char TSioCustomComPort::ReadWaitChar(bool& Got) {
  uint8_t c = 0;
  // Uses FDispatcher directly, because RunWait has just checked that the port is open. When Got is
  // false the returned character means nothing.
  Got = FDispatcher->GetChar(c) == 0;
  if (Got) FireWaitChar(static_cast<char>(c));
  return static_cast<char>(c);
}

void TSioCustomComPort::EndWait(bool WasBusy) {
  // A busy state that existed before the wait is left for whoever set it. The dispatcher is tested
  // because the port may have been closed while the wait yielded.
  if (!WasBusy && FDispatcher) {
    bool ignored;
    FDispatcher->SetEventBusy(ignored, false);
  }
  WaitPrepped = false;
  BusyBeforeWait = false;
}

// The dispatcher holds back its notifications while the wait reads the characters itself.
// A message handled while it yields may close the port: the wait then ends unmatched.
template <class Match>
static int RunWait(const TSioCustomComPort& port, int32_t Timeout, bool Yield, Match match, int onQuit) {
  EventTimer timer;
  StartTickTimer(timer, Timeout);
  for (;;) {
    if (port.State() != psOpen) return 0;
    bool got = false;
    // The input is tried before the timer is looked at, so even a timeout of 0 reads one
    // character. As the timer is checked after each one, steady unmatched input cannot prolong the
    // wait.
    if (int found = match(got)) return found;
    if (TickTimerExpired(timer)) return 0;
    // On a quit message the caller chooses the result: WaitForString then returns true,
    // WaitForMultiString returns 0.
    if (Yield && PumpOneMessage() == platform::kQuitMessage) return onQuit;
    // Sleeps only when nothing was read, so characters already received are worked through without
    // delay.
    if (!got) platform::clock().sleepMs(kWaitPollMs);
  }
}

bool TSioCustomComPort::WaitForString(const std::string& S, int32_t Timeout, bool Yield, bool IgnoreCase) {
  // An empty string or a closing port counts as found here, whereas WaitForMultiString returns 0
  // for both.
  if (S.empty() || Closing()) return true;
  // After PrepareWait this holds the state to restore; otherwise SetEventBusy fills it in on the
  // next line.
  bool wasBusy = BusyBeforeWait;
  if (!WaitPrepped) ValidDispatcher().SetEventBusy(wasBusy, true);
  uint8_t index = 0;
  int found = RunWait(
      *this, Timeout, Yield,
      [&](bool& got) {
        char c = ReadWaitChar(got);
        return got && CheckForString(index, c, S, IgnoreCase) ? 1 : 0;
      },
      1);
  EndWait(wasBusy);
  return found != 0;
}

int TSioCustomComPort::WaitForMultiString(const std::string& S, int32_t Timeout, bool Yield, bool IgnoreCase,
                                          char SepChar) {
  if (S.empty() || Closing()) return 0;
  std::vector<std::string> strings = splitWaitStrings(S, SepChar);
  // Each string keeps its own progress, since several can be partly matched at once.
  std::vector<uint8_t> indexes(strings.size(), 0);
  bool wasBusy = BusyBeforeWait;
  if (!WaitPrepped) ValidDispatcher().SetEventBusy(wasBusy, true);
  int found = RunWait(
      *this, Timeout, Yield,
      [&](bool& got) {
        char c = ReadWaitChar(got);
        int first = 0;
        // Every string sees every character, even after a hit, and the lowest number wins: with
        // "K;OK" and the input "OK", both complete on the K and the result is 1.
        for (size_t i = 0; got && i < strings.size(); ++i)
          if (CheckForString(indexes[i], c, strings[i], IgnoreCase) && first == 0) first = static_cast<int>(i + 1);
        return first;
      },
      0);
  EndWait(wasBusy);
  return found;
}

// ---- Copying a configuration ----

void TSioCustomComPort::Assign(const TSioCustomComPort& Source) {
  // Without this, assigning a port to itself would close it.
  if (&Source == this) return;
  // Closed first, while the old user list and settings are still in place; the fields below can
  // then be written directly, bypassing the setters.
  SetOpen(false);
  UserList = Source.UserList;
  if (Source.FDispatcher && Source.PortState == psOpen) {
    // An open source has its triggers in its dispatcher, so they are saved from there. Otherwise
    // the source passes on whatever an earlier Assign left in its buffer.
    Source.FDispatcher->SaveTriggers(SaveTriggerBuffer);
    CopyTriggers = true;
  } else {
    SaveTriggerBuffer = Source.SaveTriggerBuffer;
    CopyTriggers = Source.CopyTriggers;
  }
  // Settings are copied one by one, so a new field travels only if it is added to this list.
  Force = Source.Force;
  FDeviceLayer = Source.FDeviceLayer;
  FComNumber = Source.FComNumber;
  FBaud = Source.FBaud;
  FParity = Source.FParity;
  FDatabits = Source.FDatabits;
  FStopbits = Source.FStopbits;
  FInSize = Source.FInSize;
  FOutSize = Source.FOutSize;
  FAutoOpen = Source.FAutoOpen;
  FPromptForPort = Source.FPromptForPort;
  FRS485Mode = Source.FRS485Mode;
  FThreadBoost = Source.FThreadBoost;
  FDTR = Source.FDTR;
  FRTS = Source.FRTS;
  FBufferFull = Source.FBufferFull;
  FBufferResume = Source.FBufferResume;
  FHWFlowOptions = Source.FHWFlowOptions;
  FSWFlowOptions = Source.FSWFlowOptions;
  FXOnChar = Source.FXOnChar;
  FXOffChar = Source.FXOffChar;
  // A paused trace is copied as off, because the recording belongs to the source's dispatcher;
  // only the wish to record is taken over.
  FTracing = Source.FTracing == tlOn ? tlOn : tlOff;
  FTraceSize = Source.FTraceSize;
  TraceName = Source.TraceName;
  TraceHex = Source.TraceHex;
  TraceAllHex = Source.TraceAllHex;
  FLogging = Source.FLogging == tlOn ? tlOn : tlOff;
  FLogSize = Source.FLogSize;
  LogName = Source.LogName;
  LogHex = Source.LogHex;
  LogAllHex = Source.LogAllHex;
  FTriggerLength = Source.FTriggerLength;
  FOnTrigger = Source.FOnTrigger;
  FOnTriggerAvail = Source.FOnTriggerAvail;
  FOnTriggerData = Source.FOnTriggerData;
  FOnTriggerStatus = Source.FOnTriggerStatus;
  FOnTriggerTimer = Source.FOnTriggerTimer;
  OnPortOpen = Source.OnPortOpen;
  OnPortClose = Source.OnPortClose;
  FTapiMode = Source.FTapiMode;
  // The copy stays closed even if the source is open, and must be opened on its own.
  FOpen = false;
}
