// The trigger lists of a dispatcher and the checks the dispatch thread runs in every cycle.
#include <algorithm>
#include <cstring>

#include "links/serial/SioDispatcher.h"
#include "links/serial/SioErrorCodes.h"

namespace {

constexpr uint32_t kCountedHandles = 4096;
constexpr uint32_t kLastFreeHandle = 4096;

uint8_t upCase(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// Feeds one byte to a data trigger's partial matches; true when it completed the pattern.
bool MatchDataByte(TDataTrigger& trigger, uint8_t c) {
  // Each slot of S tracks one overlapping partial match, so a failed long one does not hide a
  // shorter one. For the pattern aab and the input aaab the slots go 1,0,0, then 2,1,0, then
  // 1,2,0, and the final b completes slot 1.
  const uint8_t* P = trigger.tData;
  uint32_t* S = trigger.tChkIndex;
  uint32_t L = trigger.tLen;
  // The stored pattern is already in upper case, see AddDataTriggerLen; only the letters a to z
  // are folded.
  if (trigger.tIgnoreCase) c = upCase(c);
  bool started = false;
  bool check = true;
  bool result = false;
  for (uint32_t k = 0; k < L; ++k) {
    if (check) {
      if (P[S[k]] == c) {
        if (S[k] == L - 1) {
          // A match drops the other partial matches. A later slot may still start with this same
          // byte: aa in aaa is reported at the second and at the third a.
          std::fill(std::begin(trigger.tChkIndex), std::end(trigger.tChkIndex), 0u);
          result = true;
        } else {
          ++S[k];
        }
      } else if (P[0] == c) {
        S[k] = 1;
        started = true;
      } else {
        S[k] = 0;
      }
    }
    // Once a slot has started with this byte, idle slots are passed over; otherwise each would
    // begin the same match.
    if (S[k] == 1) started = true;
    if (k == L - 1)
      check = false;
    else if (started)
      check = S[k + 1] != 0;
    else
      check = S[k + 1] != 0 || P[0] == c;
  }
  return result;
}

// Selector bits 0 to 3 (overrun, parity, framing, break) are the line-error bits 1 to 4.
uint16_t LineErrorMask(uint32_t selector) { return static_cast<uint16_t>((selector & 0xF) << 1); }

}  // namespace

// ---- Adding, changing and removing ----

uint32_t TSioBaseDispatcher::NewTriggerHandle() {
  // From counter 1 the handles are 8, 16 and so on to 32760; multiples of 8 leave the low three
  // bits free for a status type. After that, the lowest free handle among 8 to 4096 is reused, and
  // 0 means none is left. Callers hold DataSection.
  if (TriggerCounter < kCountedHandles) return TriggerCounter++ * 8;
  for (uint32_t handle = 8; handle <= kLastFreeHandle; handle += 8) {
    bool used = std::any_of(TimerTriggers.begin(), TimerTriggers.end(), [&](auto& t) { return t.tHandle == handle; }) ||
                std::any_of(StatusTriggers.begin(), StatusTriggers.end(),
                            [&](auto& t) { return (t.tHandle & ~7u) == handle; }) ||
                std::any_of(DataTriggers.begin(), DataTriggers.end(), [&](auto& t) { return t.tHandle == handle; });
    if (!used) return handle;
  }
  return 0;
}

int32_t TSioBaseDispatcher::ChangeLengthTrigger(uint32_t Length) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  // 0 switches the length trigger off; ScanDataTriggers tests for it.
  LenTrigger = Length;
  AddDispatchEntry(dtTriggerDataChange, dstAvailTrigger, Length, nullptr, 0);
  return ecOK;
}

int32_t TSioBaseDispatcher::AddTimerTrigger() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  uint32_t handle = NewTriggerHandle();
  if (handle == 0) return ecNoMoreTriggers;
  TimerTriggers.push_back({handle, {0, 0}, 0, false});
  AddDispatchEntry(dtTriggerAlloc, dstTimerTrigger, handle, nullptr, 0);
  return static_cast<int32_t>(handle);
}

// The pointer goes into the vector, so it is valid only while DataSection is held and no timer is
// added or removed.
TTimerTrigger* TSioBaseDispatcher::FindTimerTrigger(uint32_t TriggerHandle) {
  auto found = std::find_if(TimerTriggers.begin(), TimerTriggers.end(),
                            [&](const TTimerTrigger& t) { return t.tHandle == TriggerHandle; });
  return found == TimerTriggers.end() ? nullptr : &*found;
}

int32_t TSioBaseDispatcher::SetTimerTrigger(uint32_t TriggerHandle, int32_t Ticks, bool Activate) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  TTimerTrigger* trigger = FindTimerTrigger(TriggerHandle);
  if (!trigger) return ecBadTriggerHandle;
  if (Activate) {
    // 0 restarts the timer with the duration of the last activation.
    if (Ticks != 0) trigger->tDuration = Ticks;
    StartTickTimer(trigger->tET, trigger->tDuration);
    AddDispatchEntry(dtTriggerDataChange, dstTimerTrigger, TriggerHandle, &trigger->tDuration, 4);
  } else {
    AddDispatchEntry(dtTriggerDataChange, dstTimerTrigger, TriggerHandle, "Deactivated", 11);
  }
  trigger->tActive = Activate;
  return ecOK;
}

int32_t TSioBaseDispatcher::ExtendTimer(uint32_t TriggerHandle, int32_t Ticks) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  TTimerTrigger* trigger = FindTimerTrigger(TriggerHandle);
  if (!trigger) return ecBadTriggerHandle;
  // Added as unsigned so that a sum past the 32-bit range wraps instead of being signed overflow.
  // Only the current run moves; tDuration keeps its value for later restarts.
  trigger->tET.ExpireTicks =
      static_cast<int32_t>(static_cast<uint32_t>(trigger->tET.ExpireTicks) + static_cast<uint32_t>(Ticks));
  return ecOK;
}

int32_t TSioBaseDispatcher::TimerTicksRemaining(uint32_t TriggerHandle, int32_t& TicksRemaining) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  TicksRemaining = 0;
  TTimerTrigger* trigger = FindTimerTrigger(TriggerHandle);
  if (!trigger) return ecBadTriggerHandle;
  TicksRemaining = TickTimerRemaining(trigger->tET);
  return ecOK;
}

int32_t TSioBaseDispatcher::AddDataTriggerLen(const uint8_t* Data, bool IgnoreCase, uint32_t Len) {
  // The limit keeps tData and tChkIndex within bounds. Length 0 is accepted, but ScanDataTriggers
  // skips such a trigger.
  if (Len > MaxDataTriggerLen) return ecTriggerTooLong;
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  uint32_t handle = NewTriggerHandle();
  if (handle == 0) return ecNoMoreTriggers;
  TDataTrigger trigger{};
  trigger.tHandle = handle;
  trigger.tLen = Len;
  trigger.tIgnoreCase = IgnoreCase;
  for (uint32_t i = 0; i < Len; ++i) trigger.tData[i] = IgnoreCase ? upCase(Data[i]) : Data[i];
  DataTriggers.push_back(trigger);
  AddDispatchEntry(dtTriggerAlloc, dstDataTrigger, handle, nullptr, 0);
  return static_cast<int32_t>(handle);
}

int32_t TSioBaseDispatcher::AddDataTrigger(const char* Data, bool IgnoreCase) {
  return AddDataTriggerLen(reinterpret_cast<const uint8_t*>(Data), IgnoreCase,
                           static_cast<uint32_t>(std::strlen(Data)));
}

int32_t TSioBaseDispatcher::AddStatusTrigger(uint16_t SType) {
  if (SType > stOutSent) return ecBadArgument;
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  uint32_t handle = NewTriggerHandle();
  if (handle == 0) return ecNoMoreTriggers;
  // The type goes into the low three bits: base handle 16 with stLine gives 18. Types end at 5, so
  // the sum stays below the next multiple of 8.
  handle += SType;
  StatusTriggers.push_back({handle, SType, 0, false, false});
  uint8_t type = static_cast<uint8_t>(SType);
  AddDispatchEntry(dtTriggerAlloc, dstStatusTrigger, handle, &type, 1);
  return static_cast<int32_t>(handle);
}

int32_t TSioBaseDispatcher::SetStatusTrigger(uint32_t TriggerHandle, uint32_t Value, bool Activate) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  auto trigger = std::find_if(StatusTriggers.begin(), StatusTriggers.end(),
                              [&](const TStatusTrigger& t) { return t.tHandle == TriggerHandle; });
  if (trigger == StatusTriggers.end()) return ecBadTriggerHandle;
  if (Activate) {
    switch (trigger->tSType) {
      case stModem: {
        uint8_t mask = static_cast<uint8_t>(Value);
        // Takes the line state at arming as the reference in the low byte, with the mask above it.
        // Mask 0x30 and status 0xB0 store 0x3030; FireStatusTrigger fires once a masked line
        // differs.
        uint8_t lines = mask & ReadModemStatus(0xFF);
        trigger->tValue = static_cast<uint16_t>(lines | (mask << 8));
        break;
      }
      case stLine:
        trigger->tValue = LineErrorMask(Value);
        break;
      case stOutBuffFree:
      case stOutBuffUsed:
        trigger->tValue = static_cast<uint16_t>(Value);
        break;
      default:
        break;
    }
  }
  // StatusHit is left alone: a trigger armed again by its own handler waits until ResetStatusHits,
  // or it could fire endlessly within one poll.
  trigger->tSActive = Activate;
  AddDispatchEntry(dtTriggerDataChange, dstStatusTrigger, TriggerHandle, &Value, 4);
  return ecOK;
}

int32_t TSioBaseDispatcher::FindTrigger(uint32_t TriggerHandle, bool Remove) {
  // Handles 0 and 1 belong to no record; the length trigger is handled by RemoveTrigger.
  if (TriggerHandle <= LengthTriggerHandle) return ecBadTriggerHandle;
  auto timer = std::find_if(TimerTriggers.begin(), TimerTriggers.end(),
                            [&](const TTimerTrigger& t) { return t.tHandle == TriggerHandle; });
  if (timer != TimerTriggers.end()) {
    if (Remove) {
      TimerTriggers.erase(timer);
      AddDispatchEntry(dtTriggerDispose, dstTimerTrigger, TriggerHandle, nullptr, 0);
    }
    return ecOK;
  }
  auto status = std::find_if(StatusTriggers.begin(), StatusTriggers.end(),
                             [&](const TStatusTrigger& t) { return t.tHandle == TriggerHandle; });
  if (status != StatusTriggers.end()) {
    if (Remove) {
      // Copied first because erase invalidates status.
      uint8_t type = static_cast<uint8_t>(status->tSType);
      StatusTriggers.erase(status);
      AddDispatchEntry(dtTriggerDispose, dstStatusTrigger, TriggerHandle, &type, 1);
    }
    return ecOK;
  }
  auto data = std::find_if(DataTriggers.begin(), DataTriggers.end(),
                           [&](const TDataTrigger& t) { return (t.tHandle & ~7u) == TriggerHandle; });
  if (data != DataTriggers.end()) {
    if (Remove) {
      DataTriggers.erase(data);
      AddDispatchEntry(dtTriggerDispose, dstDataTrigger, TriggerHandle, nullptr, 0);
    }
    return ecOK;
  }
  return ecBadTriggerHandle;
}

int32_t TSioBaseDispatcher::RemoveTrigger(uint32_t TriggerHandle) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  if (TriggerHandle == LengthTriggerHandle) {
    LenTrigger = 0;
    return ecOK;
  }
  return FindTrigger(TriggerHandle, true);
}

void TSioBaseDispatcher::RemoveAllTriggers() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  LenTrigger = 0;
  TimerTriggers.clear();
  DataTriggers.clear();
  StatusTriggers.clear();
  // Handles start at 8 again, so one kept from before may name a new trigger.
  TriggerCounter = 1;
}

void TSioBaseDispatcher::SaveTriggers(TTriggerSave& Save) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  Save.tsLenTrigger = LenTrigger;
  Save.tsTimerTriggers = TimerTriggers;
  Save.tsDataTriggers = DataTriggers;
  Save.tsStatusTriggers = StatusTriggers;
}

void TSioBaseDispatcher::RestoreTriggers(const TTriggerSave& Save) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  LenTrigger = Save.tsLenTrigger;
  TimerTriggers = Save.tsTimerTriggers;
  DataTriggers = Save.tsDataTriggers;
  StatusTriggers = Save.tsStatusTriggers;
}

void TSioBaseDispatcher::ClearSaveBuffers(TTriggerSave& Save) {
  Save.tsTimerTriggers.clear();
  Save.tsDataTriggers.clear();
  Save.tsStatusTriggers.clear();
}

void TSioBaseDispatcher::ResetStatusHits() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  for (TStatusTrigger& trigger : StatusTriggers) trigger.StatusHit = false;
  GlobalStatHit = false;
}

void TSioBaseDispatcher::ResetDataTriggerStates() {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  // Progress is forgotten: after AB of the pattern ABC, a C following the reset does not complete
  // it.
  for (TDataTrigger& trigger : DataTriggers) std::fill(std::begin(trigger.tChkIndex), std::end(trigger.tChkIndex), 0u);
}

// ---- Checks of the dispatch thread ----
// Each check decides under the locks and delivers after leaving them: a handler may run on
// another thread and change triggers itself.

bool TSioBaseDispatcher::DeliverAll(const std::vector<Delivery>& deliveries, size_t& Delivered) {
  // Delivered ends as the index of the first entry not taken, the withdrawn one included, so the
  // caller can keep the rest. The result is that of the last handler call, and false when stopped
  // early or when the list is empty.
  bool result = false;
  for (Delivered = 0; Delivered < deliveries.size(); ++Delivered) {
    if (ClosePending) return false;
    const Delivery& delivery = deliveries[Delivered];
    result = NotifyHandlers(delivery.Msg, delivery.wParam, delivery.Data);
    if (DeliveryWithdrawn) return false;
  }
  return result;
}

std::vector<TSioBaseDispatcher::Delivery> TSioBaseDispatcher::TakeUndelivered() {
  std::lock_guard<std::recursive_mutex> disp(DispSection);
  std::vector<Delivery> deliveries;
  uint32_t available = RingCount() - ReadAhead();
  for (Delivery delivery : Undelivered) {
    // Bytes may have been read since the entry was saved: a count of 10 with 4 bytes left becomes
    // 4, and with none left the entry is dropped.
    if (delivery.Msg == TriggerAvailMessage) delivery.wParam = std::min(delivery.wParam, available);
    if (delivery.Msg != TriggerAvailMessage || delivery.wParam > 0) deliveries.push_back(delivery);
  }
  Undelivered.clear();
  return deliveries;
}

// A notification the opening thread did not take in time (busy for seconds in a rate change's
// drain or a box) is offered again on the next cycle instead of waiting for another byte.
bool TSioBaseDispatcher::CheckDataTriggers() {
  std::vector<Delivery> deliveries = TakeUndelivered();
  // New bytes are scanned only when nothing is held back, which keeps notifications in stream
  // order.
  if (deliveries.empty()) deliveries = ScanDataTriggers();
  if (deliveries.empty()) return false;
  size_t delivered;
  bool result = DeliverAll(deliveries, delivered);
  if (delivered < deliveries.size()) {
    std::lock_guard<std::recursive_mutex> disp(DispSection);
    // With three entries and the second withdrawn, delivered is 1, and the second and third are
    // kept for the next cycle.
    Undelivered.assign(deliveries.begin() + static_cast<std::ptrdiff_t>(delivered), deliveries.end());
  }
  return result;
}

// Positions are stream positions (ReceivedCount). Bytes a handler has already read are still
// scanned; bytes a flush discarded are not (FlushInBuffer moves the scan position past them).
std::vector<TSioBaseDispatcher::Delivery> TSioBaseDispatcher::ScanDataTriggers() {
  std::vector<Delivery> deliveries;
  {
    // DispSection comes before DataSection; taking them the other way round elsewhere could
    // deadlock.
    std::lock_guard<std::recursive_mutex> disp(DispSection);
    std::lock_guard<std::recursive_mutex> data(DataSection);
    if (DBuffer.empty()) return deliveries;
    uint64_t tail = TailCount();
    uint64_t i = DataTriggers.empty() ? ReceivedCount : LastTailData;
    for (; i < ReceivedCount; ++i) {
      uint8_t c = DBuffer[i % DispatchBufferSize];
      uint32_t maxLen = 0;
      for (TDataTrigger& trigger : DataTriggers) {
        if (trigger.tLen == 0) continue;
        // Each trigger with a pattern sees the byte, even after another has matched, so that their
        // partial matches stay in step.
        if (!trigger.tMatched) trigger.tMatched = MatchDataByte(trigger, c);
        if (trigger.tMatched) maxLen = std::max(maxLen, trigger.tLen);
      }
      if (maxLen == 0) continue;
      // Unread bytes ahead of the longest match: tail 100, i 109 and length 3 give 7. Signed,
      // because a handler may already have read past i, which makes it negative.
      int64_t before = static_cast<int64_t>(i - tail + 1) - maxLen;
      if (LenTrigger != 0 && NotifyTail != i && before >= LenTrigger) {
        // Queued ahead of the match so that the handler gets the preceding bytes first.
        deliveries.push_back({TriggerAvailMessage, static_cast<uint32_t>(before), 0});
        AddDispatchEntry(dtTrigger, dstAvail, static_cast<uint32_t>(before), nullptr, 0);
        NotifyTail = i;
      }
      // Triggers completed by the same byte are reported newest first, each with its pattern
      // length.
      for (auto trigger = DataTriggers.rbegin(); trigger != DataTriggers.rend(); ++trigger) {
        if (!trigger->tMatched) continue;
        trigger->tMatched = false;
        deliveries.push_back({TriggerDataMessage, trigger->tHandle, trigger->tLen});
        AddDispatchEntry(dtTrigger, dstData, trigger->tHandle, nullptr, 0);
      }
      // The scan stops at the first matching byte; later bytes wait for the next scan, after these
      // notifications.
      LastTailData = i + 1;
      break;
    }
    if (deliveries.empty()) {
      LastTailData = i;
      uint32_t n = RingCount() - ReadAhead();
      // NotifyTail allows one length notification per stream position: with a threshold of 10 and
      // 25 bytes unread, 25 is reported once and not again until more bytes arrive.
      if (LenTrigger == 0 || NotifyTail == i || n < LenTrigger) return deliveries;
      deliveries.push_back({TriggerAvailMessage, n, 0});
      AddDispatchEntry(dtTrigger, dstAvail, n, nullptr, 0);
      NotifyTail = i;
    }
  }
  return deliveries;
}

// Fires the first armed trigger whose condition holds and disarms it, so one call yields at most
// one delivery, and the loops further down run until none fires. The delivery is sent after
// DataSection is released.
std::optional<TSioBaseDispatcher::Delivery> TSioBaseDispatcher::FireStatusTrigger(uint32_t OutFree, uint32_t OutUsed) {
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  for (TStatusTrigger& trigger : StatusTriggers) {
    if (!trigger.tSActive || trigger.StatusHit) continue;
    bool fires = false;
    uint32_t data = 0;
    switch (trigger.tSType) {
      case stModem:
        // With 0x3030 stored and status now 0x90, the XOR is 0xA0 and the mask leaves 0x20, so it
        // fires.
        fires = ((static_cast<uint8_t>(trigger.tValue) ^ ModemStatus) & (trigger.tValue >> 8)) != 0;
        break;
      case stLine:
        fires = (trigger.tValue & LastError) != 0;
        // The mask gives way to the error bits found; SetStatusTrigger writes a fresh mask on the
        // next arming.
        if (fires) trigger.tValue = static_cast<uint16_t>(LastError);
        break;
      case stOutBuffFree:
        fires = OutFree >= trigger.tValue;
        data = OutFree;
        break;
      case stOutBuffUsed:
        fires = OutUsed <= trigger.tValue;
        data = OutUsed;
        break;
      case stOutSent:
        // The exchange consumes the event, so it fires one trigger only; with none armed it stays
        // pending.
        fires = OutSentPending.exchange(false);
        break;
      default:
        break;
    }
    if (!fires) continue;
    trigger.tSActive = false;
    trigger.StatusHit = true;
    GlobalStatHit = true;
    AddDispatchEntry(dtTrigger, dstStatus, trigger.tHandle, nullptr, 0);
    return Delivery{TriggerStatusMessage, trigger.tHandle, data};
  }
  return std::nullopt;
}

bool TSioBaseDispatcher::CheckStatusTriggers() {
  bool wantsCounts;
  {
    std::lock_guard<std::recursive_mutex> guard(DataSection);
    wantsCounts = std::any_of(StatusTriggers.begin(), StatusTriggers.end(), [](const TStatusTrigger& t) {
      return t.tSActive && (t.tSType == stOutBuffFree || t.tSType == stOutBuffUsed);
    });
  }
  uint32_t used = wantsCounts ? OutBuffUsed() : 0;
  // min keeps the unsigned difference from wrapping: with OutQue 4096 and 5000 used, 0 is free.
  std::optional<Delivery> delivery = FireStatusTrigger(OutQue - std::min(OutQue, used), used);
  if (!delivery) return false;
  return NotifyHandlers(delivery->Msg, delivery->wParam, delivery->Data);
}

bool TSioBaseDispatcher::CheckTimerTriggers() {
  Delivery delivery{};
  {
    std::lock_guard<std::recursive_mutex> guard(DataSection);
    auto expired = std::find_if(TimerTriggers.begin(), TimerTriggers.end(),
                                [](const TTimerTrigger& t) { return t.tActive && TickTimerExpired(t.tET); });
    if (expired == TimerTriggers.end()) return false;
    // Disarmed before delivery, so that a handler can arm the timer again.
    expired->tActive = false;
    AddDispatchEntry(dtTrigger, dstTimer, expired->tHandle, nullptr, 0);
    delivery = {TriggerTimerMessage, expired->tHandle, 0};
  }
  return NotifyHandlers(delivery.Msg, delivery.wParam, delivery.Data);
}

bool TSioBaseDispatcher::RunStatusTriggerLoop() {
  // The loop ends because each firing sets StatusHit, which keeps that trigger out until
  // ResetStatusHits.
  bool delivered = false;
  while (!ClosePending && CheckStatusTriggers()) delivered = true;
  return delivered;
}

void TSioBaseDispatcher::PollStatusAndTimers() {
  if (ClosePending || fEventBusy) return;
  {
    std::lock_guard<std::recursive_mutex> guard(DataSection);
    GlobalStatHit = false;
  }
  // Timers are tried only in rounds where no status trigger fires.
  while (!ClosePending && (CheckStatusTriggers() || CheckTimerTriggers())) {
  }
  std::lock_guard<std::recursive_mutex> guard(DataSection);
  // Hits are cleared only after the loop, so a status trigger armed again in a handler cannot fire
  // twice in one poll. ResetStatusHits locks DataSection again, which the recursive mutex permits.
  if (GlobalStatHit) ResetStatusHits();
}
