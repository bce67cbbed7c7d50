/*
 * Simulates a serial port in memory. Each direction is a queue of bytes stamped with the time they
 * become due. The port side reads, writes and waits, while the controlling side feeds input, takes
 * output and injects failures. Queues, flags and settings are guarded by lock_, and changes a
 * waiter must see are announced on changed_. The control lines live in peer_, which is called with
 * lock_ released, because its input hook leads back to onInputsChanged and that takes the lock.
 */
#include "platform/serial/FakeDevice.h"

#include <algorithm>
#include <chrono>

#include "platform/Clock.h"
#include "platform/serial/LineTiming.h"
#include "platform/serial/SerialErrors.h"

namespace platform::serial {
namespace {

// Paced bytes become due on the program's clock, which no condition variable hears: waits for
// them look again after this slice.
constexpr auto kPacedSlice = std::chrono::milliseconds(1);

}  // namespace

FakeDevice::FakeDevice() {
  peer_->setInputHook([this] { onInputsChanged(); });
}

// The hook holds a bare `this`, so a peer that outlives the device must not keep it.
FakeDevice::~FakeDevice() { peer_->setInputHook(nullptr); }

uint64_t FakeDevice::nowUs() const { return clock().monotonicMs() * 1000; }

// Counts in half bits so that one and a half stop bits stay whole: 8 data bits, no parity and one
// stop bit give 18 + 2 = 20, and 7 data bits with parity and one and a half give 18 + 3 = 21. A
// nonzero fixedRate_ overrides the configured baud rate.
uint64_t FakeDevice::charTimeUs() const {
  uint64_t halfBits = 2 * (1 + dcb_.ByteSize + (dcb_.Parity != kNoParity ? 1 : 0));
  halfBits += dcb_.StopBits == kOneStopBit ? 2 : dcb_.StopBits == kOne5StopBits ? 3 : 4;
  return characterTimeUs(fixedRate_ != 0 ? fixedRate_ : dcb_.BaudRate, static_cast<unsigned>(halfBits));
}

// Called with lock_ held. New bytes line up behind those still on the line: with the last one due
// at 5000, the clock at 3000 and 1000 per character, two bytes fall due at 6000 and 7000. Unpaced
// bytes are stamped 0.
void FakeDevice::queueTimed(std::deque<TimedByte>& line, uint64_t& lastDueUs, const uint8_t* bytes, size_t size) {
  uint64_t due = std::max(nowUs(), lastDueUs);
  for (size_t i = 0; i < size; ++i) {
    if (pacing_) due += charTimeUs();
    line.push_back({pacing_ ? due : 0, bytes[i]});
  }
  lastDueUs = due;
  changed_.notify_all();
}

// lastDueUs bounds every byte's due time from above: a line that is due to its end, as an unpaced
// one is, is counted without walking its bytes, which a port's status reads ask for again and
// again while hundreds of kilobytes wait to be taken.
size_t FakeDevice::dueCount(const std::deque<TimedByte>& line, uint64_t lastDueUs) const {
  uint64_t now = nowUs();
  if (lastDueUs <= now) return line.size();
  // Stops at the first byte not yet due, so an unpaced byte queued behind a paced one waits its
  // turn and order is kept.
  auto firstLater = std::find_if(line.begin(), line.end(), [now](const TimedByte& b) { return b.dueUs > now; });
  return static_cast<size_t>(firstLater - line.begin());
}

int FakeDevice::getState(DeviceControlBlock& dcb) {
  std::lock_guard<std::mutex> guard(lock_);
  if (failedLocked()) return -1;
  dcb = dcb_;
  return 0;
}

// New settings change the pace of bytes queued from now on; those already queued keep their due
// times.
int FakeDevice::setState(const DeviceControlBlock& dcb) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (failedLocked()) return -kErrorGenFailure;
    dcb_ = dcb;
    ++setStateCount_;
  }
  peer_->recordSettings(dcb);
  return 0;
}

int FakeDevice::escape(int function) {
  bool breaksRefused;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (failedLocked()) return -kErrorGenFailure;
    breaksRefused = refuseBreaks_;
  }
  const std::optional<LineRequest> request = lineRequest(function);
  if (!request) return -kErrorInvalidParameter;
  // Only setting the break can be refused; clearing it still goes through.
  if (request->signal == LineSignal::Break && request->on && breaksRefused) return -kErrorGenFailure;
  peer_->record(request->signal, request->on);
  return 0;
}

void FakeDevice::refuseBreaks(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  refuseBreaks_ = on;
}

uint8_t FakeDevice::modemStatus() { return peer_->inputs(); }

// The peer's inputs are read before the lock is taken. The events found by comparing them with the
// previous inputs pile up in events_ until waitEvent takes them.
void FakeDevice::onInputsChanged() {
  uint8_t inputs = peer_->inputs();
  std::lock_guard<std::mutex> guard(lock_);
  events_ |= inputChangeEvents(lastInputs_, inputs);
  lastInputs_ = inputs;
  changed_.notify_all();
}

uint32_t FakeDevice::takeErrors(CommStatus& status) {
  std::lock_guard<std::mutex> guard(lock_);
  // The copy brings the flow holds; its two queue counts are then overwritten. With ten bytes sent
  // and four of them due, outQue is 6.
  status = holds_;
  status.inQue = static_cast<uint32_t>(dueCount(received_, lastReceivedDueUs_));
  status.outQue = static_cast<uint32_t>(sent_.size() - dueCount(sent_, lastSentDueUs_));
  uint32_t errors = errors_;
  errors_ = 0;
  return errors;
}

// Returns the pending event bits and clears them, 0 on a timeout or wakeup, or a negated error
// code. The 64-bit result leaves room for all 32 event bits beside the negative codes. Events
// raised before the call are returned at once.
int64_t FakeDevice::waitEvent(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  // Comparing with the count at entry means that only a wakeWaiters call made during this wait
  // ends it.
  uint64_t wakeups = wakeups_;
  changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                    [&] { return events_ != 0 || failedLocked() || wakeups_ != wakeups; });
  if (failedLocked()) return -kErrorGenFailure;
  uint32_t events = events_;
  events_ = 0;
  return events;
}

// Never waits: takes what is due, up to size, and returns 0 when nothing is.
int FakeDevice::read(uint8_t* buffer, size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (failedLocked() || failReads_) return -kErrorGenFailure;
  size_t count = std::min(size, dueCount(received_, lastReceivedDueUs_));
  for (size_t i = 0; i < count; ++i) {
    buffer[i] = received_.front().byte;
    received_.pop_front();
  }
  return static_cast<int>(count);
}

int FakeDevice::write(const uint8_t* bytes, size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (failedLocked() || failWrites_) return -kErrorGenFailure;
  queueTimed(sent_, lastSentDueUs_, bytes, size);
  return static_cast<int>(size);
}

// The timeout runs on the steady clock, while bytes fall due on the program's clock. Due bytes are
// checked before the wakeup and the deadline, so data already there is reported even with a
// timeout of 0.
WaitResult FakeDevice::waitReadable(uint32_t timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> guard(lock_);
  uint64_t wakeups = wakeups_;
  for (;;) {
    if (failedLocked() || failReads_) return WaitResult::Failed;
    if (dueCount(received_, lastReceivedDueUs_) > 0) return WaitResult::Ready;
    if (wakeups_ != wakeups || std::chrono::steady_clock::now() >= deadline) return WaitResult::Timeout;
    // An empty queue can only fill through feed, which notifies, so sleeping to the deadline is
    // enough. Bytes already queued fall due without a notification and have to be polled for.
    if (received_.empty())
      changed_.wait_until(guard, deadline);
    else
      changed_.wait_for(guard, kPacedSlice);
  }
}

// Needs no wait, since write takes any number of bytes at once.
WaitResult FakeDevice::waitWritable(uint32_t) {
  std::lock_guard<std::mutex> guard(lock_);
  return failedLocked() || failWrites_ ? WaitResult::Failed : WaitResult::Ready;
}

void FakeDevice::wakeWaiters() {
  std::lock_guard<std::mutex> guard(lock_);
  ++wakeups_;
  changed_.notify_all();
}

void FakeDevice::purge(bool output, bool input) {
  std::lock_guard<std::mutex> guard(lock_);
  // Bytes already due count as having left the port, so they stay for takeWritten; only the rest
  // is dropped. Input is cleared whether due or not.
  if (output) sent_.erase(sent_.begin() + static_cast<std::ptrdiff_t>(dueCount(sent_, lastSentDueUs_)), sent_.end());
  if (input) received_.clear();
}

uint32_t FakeDevice::outputQueued() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<uint32_t>(sent_.size() - dueCount(sent_, lastSentDueUs_));
}

// Closing drops DTR, RTS and the break, as a tty does.
int FakeDevice::close() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    opened_ = false;
    changed_.notify_all();
  }
  peer_->recordClose();
  return 0;
}

void FakeDevice::feed(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  queueTimed(received_, lastReceivedDueUs_, bytes.data(), bytes.size());
}

void FakeDevice::feed(std::string_view bytes) { feed(std::vector<uint8_t>(bytes.begin(), bytes.end())); }

// Takes only the bytes that have fallen due; the others stay queued for a later call.
std::vector<uint8_t> FakeDevice::takeWritten() {
  std::lock_guard<std::mutex> guard(lock_);
  size_t count = dueCount(sent_, lastSentDueUs_);
  std::vector<uint8_t> bytes;
  bytes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    bytes.push_back(sent_.front().byte);
    sent_.pop_front();
  }
  return bytes;
}

// Counts due bytes not yet taken, so whatever takeWritten has removed no longer counts. It polls
// because paced bytes fall due without a notification.
bool FakeDevice::waitWritten(size_t count, uint32_t timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> guard(lock_);
  while (dueCount(sent_, lastSentDueUs_) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    changed_.wait_for(guard, kPacedSlice);
  }
  return true;
}

// Error bits add up until takeErrors reads them, while the matching events wake waitEvent; each is
// cleared by its own reader.
void FakeDevice::injectErrors(uint32_t errorBits) {
  std::lock_guard<std::mutex> guard(lock_);
  errors_ |= errorBits;
  events_ |= errorEvents(errorBits);
  changed_.notify_all();
}

void FakeDevice::setFlowHolds(const CommStatus& holds) {
  std::lock_guard<std::mutex> guard(lock_);
  holds_ = holds;
}

// Applies to bytes queued afterwards. A fixedRate of 0 follows the baud rate in the settings.
void FakeDevice::setPacing(bool on, uint32_t fixedRate) {
  std::lock_guard<std::mutex> guard(lock_);
  pacing_ = on;
  fixedRate_ = fixedRate;
}

void FakeDevice::failReads(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  failReads_ = on;
  // Wakes a blocked waitReadable so that it reports the failure without sitting out its timeout.
  changed_.notify_all();
}

void FakeDevice::failWrites(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  failWrites_ = on;
  changed_.notify_all();
}

void FakeDevice::vanish() {
  std::lock_guard<std::mutex> guard(lock_);
  vanished_ = true;
  changed_.notify_all();
}

// Leaves opened_ as it was, so a device that vanished while open must still be closed before open
// succeeds again.
void FakeDevice::reappear() {
  std::lock_guard<std::mutex> guard(lock_);
  vanished_ = false;
}

// Returns its error codes positive, unlike the negated ones of the other calls. Queues, pending
// errors and settings carry over from an earlier opening.
int FakeDevice::open() {
  std::lock_guard<std::mutex> guard(lock_);
  if (vanished_) return kErrorFileNotFound;
  if (opened_) return kErrorAccessDenied;
  opened_ = true;
  return 0;
}

bool FakeDevice::vanished() const {
  std::lock_guard<std::mutex> guard(lock_);
  return vanished_;
}

bool FakeDevice::isOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return opened_;
}

int FakeDevice::setStateCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return setStateCount_;
}

DeviceControlBlock FakeDevice::state() const {
  std::lock_guard<std::mutex> guard(lock_);
  return dcb_;
}

}  // namespace platform::serial
