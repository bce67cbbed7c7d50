/*
 * Keeps the far end's record of a port's line requests and settings, and the modem inputs it
 * presents in return. Each peer guards its state with one mutex; callbacks are copied under it and
 * run after it is released, so they may call back into the same peer. A separate process-wide
 * table maps device paths to peers. A device looks its peer up while being constructed, so
 * attaching must come before opening.
 */
#include "platform/serial/LinePeer.h"

#include <map>

#include "platform/Clock.h"

namespace platform::serial {

std::optional<LineRequest> lineRequest(int function) {
  switch (function) {
    case kSetDtr: return LineRequest{LineSignal::Dtr, true};
    case kClrDtr: return LineRequest{LineSignal::Dtr, false};
    case kSetRts: return LineRequest{LineSignal::Rts, true};
    case kClrRts: return LineRequest{LineSignal::Rts, false};
    case kSetBreak: return LineRequest{LineSignal::Break, true};
    case kClrBreak: return LineRequest{LineSignal::Break, false};
    default: return std::nullopt;
  }
}

void LinePeer::record(LineSignal signal, bool on) {
  LineEvent event{clock().monotonicMs(), signal, on};
  std::function<void(const LineEvent&)> observer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // With break already on, a second break-on is logged again, while a second break-off or DTR-on
    // returns here without reaching the observer.
    bool breakRequest = signal == LineSignal::Break && on;
    if (levels_[static_cast<int>(signal)] == on && !breakRequest) return;
    events_.push_back(event);
    levels_[static_cast<int>(signal)] = on;
    observer = observer_;
  }
  if (observer) observer(event);
}

// Goes through record(), so just the lines still on produce events: with DTR and break on and RTS
// off, two events follow. The close observer runs after them and finds all three levels off.
void LinePeer::recordClose() {
  record(LineSignal::Dtr, false);
  record(LineSignal::Rts, false);
  record(LineSignal::Break, false);
  std::function<void()> observer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    observer = closeObserver_;
  }
  if (observer) observer();
}

void LinePeer::recordSettings(const DeviceControlBlock& dcb) {
  std::function<void(const DeviceControlBlock&)> observer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.push_back(dcb);
    observer = settingsObserver_;
  }
  if (observer) observer(dcb);
}

std::vector<LineEvent> LinePeer::events() const {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

bool LinePeer::level(LineSignal signal) const {
  std::lock_guard<std::mutex> guard(lock_);
  return levels_[static_cast<int>(signal)];
}

std::vector<DeviceControlBlock> LinePeer::settingsLog() const {
  std::lock_guard<std::mutex> guard(lock_);
  return settings_;
}

// A record() that has already copied the old observer may still call it after this returns, so
// whatever it captures must outlive that call.
void LinePeer::setObserver(std::function<void(const LineEvent&)> observer) {
  std::lock_guard<std::mutex> guard(lock_);
  observer_ = std::move(observer);
}

void LinePeer::setSettingsObserver(std::function<void(const DeviceControlBlock&)> observer) {
  std::lock_guard<std::mutex> guard(lock_);
  settingsObserver_ = std::move(observer);
}

void LinePeer::setCloseObserver(std::function<void()> observer) {
  std::lock_guard<std::mutex> guard(lock_);
  closeObserver_ = std::move(observer);
}

void LinePeer::setInput(uint8_t line, bool on) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // line is a mask, so several inputs can change at once: 0x30 with 0x10 switched off leaves
    // 0x20. The hook below runs even when the mask changes nothing.
    inputs_ = on ? (inputs_ | line) : (inputs_ & ~line);
    hook = inputHook_;
  }
  if (hook) hook();
}

uint8_t LinePeer::inputs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return inputs_;
}

void LinePeer::setInputHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(lock_);
  inputHook_ = std::move(hook);
}

uint32_t LinePeer::heldOutput() const {
  std::function<uint32_t()> source;
  {
    std::lock_guard<std::mutex> guard(lock_);
    source = heldOutputSource_;
  }
  return source ? source() : 0;
}

void LinePeer::setHeldOutputSource(std::function<uint32_t()> source) {
  std::lock_guard<std::mutex> guard(lock_);
  heldOutputSource_ = std::move(source);
}

namespace {

std::mutex peersLock;
std::map<std::string, std::shared_ptr<LinePeer>> peers;

}  // namespace

void attachLinePeer(const std::string& devicePath, std::shared_ptr<LinePeer> peer) {
  std::lock_guard<std::mutex> guard(peersLock);
  // Replaces a peer already attached to this path; a device that found the earlier one keeps using
  // it through its own shared pointer.
  peers[devicePath] = std::move(peer);
}

void detachLinePeer(const std::string& devicePath) {
  std::lock_guard<std::mutex> guard(peersLock);
  peers.erase(devicePath);
}

std::shared_ptr<LinePeer> findLinePeer(const std::string& devicePath) {
  std::lock_guard<std::mutex> guard(peersLock);
  auto found = peers.find(devicePath);
  return found == peers.end() ? nullptr : found->second;
}

}  // namespace platform::serial
