/*
 * Gives the process one shared status block; the single-field setters all go through update, so
 * writing takes the lock in one place.
 */
#include "ctrlJet/remote/RemoteStatus.h"

namespace Varnu::CTRLJET {

// The copy is made before the guard releases the lock, so no later update can alter it.
RemoteStatus RemoteStatusBlock::snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return status_;
}

// The change runs with the lock held and the mutex is not recursive: it must not call snapshot,
// update or a setter of this block.
void RemoteStatusBlock::update(const std::function<void(RemoteStatus&)>& change) {
  std::lock_guard<std::mutex> guard(lock_);
  change(status_);
}

void RemoteStatusBlock::setMessageText(const Str& text) {
  update([&text](RemoteStatus& status) { status.remoteMessageText = text; });
}

void RemoteStatusBlock::setJobState(int32_t state) {
  update([state](RemoteStatus& status) { status.remoteJobState = state; });
}

void RemoteStatusBlock::setUnlockEnabled(bool enabled) {
  update([enabled](RemoteStatus& status) { status.remoteUnlockEnabled = enabled; });
}

void RemoteStatusBlock::setRebootEnabled(bool enabled) {
  update([enabled](RemoteStatus& status) { status.remoteRebootEnabled = enabled; });
}

void RemoteStatusBlock::setUnlockSent(bool sent) {
  update([sent](RemoteStatus& status) { status.remoteUnlockSent = sent; });
}

void RemoteStatusBlock::setProjectInfoText(const Str& text) {
  update([&text](RemoteStatus& status) { status.remoteProjectInfoText = text; });
}

void RemoteStatusBlock::setDeviceStatusText(const Str& text) {
  update([&text](RemoteStatus& status) { status.remoteDeviceStatusText = text; });
}

// Built on the first call, which the language makes thread-safe.
RemoteStatusBlock& remoteStatus() {
  static RemoteStatusBlock block;
  return block;
}

}  // namespace Varnu::CTRLJET
