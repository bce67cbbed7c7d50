/*
 * Keeps each event as a flag under its group's mutex; Set wakes the group's waiters, which then
 * test their flags again in list order.
 */
#include "links/serial/SioEvent.h"

#include <chrono>

SioEvent::SioEvent(bool manualReset, std::shared_ptr<SioEventGroup> group)
    : manualReset_(manualReset), group_(std::move(group)) {}

void SioEvent::Set() {
  std::lock_guard<std::mutex> guard(group_->lock);
  signalled_ = true;
  // Wakes all, since a single woken waiter might be watching other events of the group.
  group_->changed.notify_all();
}

void SioEvent::Reset() {
  std::lock_guard<std::mutex> guard(group_->lock);
  signalled_ = false;
}

// Needs the group's lock, or two waits could take one auto-reset signal.
bool SioEvent::takeLocked() {
  if (!signalled_) return false;
  if (!manualReset_) signalled_ = false;
  return true;
}

bool SioEvent::Wait(uint32_t timeoutMs) { return WaitAny({this}, timeoutMs) == 0; }

int SioEvent::WaitAny(std::initializer_list<SioEvent*> events, uint32_t timeoutMs) {
  // The first event supplies the lock, so the list must not be empty.
  SioEventGroup& group = *(*events.begin())->group_;
  std::unique_lock<std::mutex> guard(group.lock);
  int found = -1;
  auto anySignalled = [&] {
    int index = 0;
    for (SioEvent* event : events) {
      // Stops at the first hit, leaving later events their signals.
      if (event->takeLocked()) {
        found = index;
        return true;
      }
      ++index;
    }
    return false;
  };
  // A look without a wait asks the kernel nothing: the write thread looks before every write.
  if (timeoutMs == 0)
    anySignalled();
  else
    group.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), anySignalled);
  return found;
}
