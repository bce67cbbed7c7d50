#pragma once
// The remote job status block: written by the job's thread, read by the window's timer. One
// mutex guards it; readers take snapshots, the job changes it in locked updates, so an end
// (texts, flags, progress, state) is seen whole or not at all.
#include <cstdint>
#include <functional>
#include <mutex>

#include "framework/Str.h"

namespace Varnu::CTRLJET {

struct RemoteStatus {
  int32_t remoteJobState = 0;  // 0 idle, 1 running, 2 done, 3 error, 4 aborted
  int32_t remoteProgress = 0;  // per mille
  int32_t remoteAttempt = 1;
  Str remoteMessageText;
  Str remoteHintText;
  Str remoteResultText;
  Str remoteInfoText;
  Str remoteProjectInfoText = Str(u"---");
  Str remoteDeviceStatusText = Str(u"---");
  Str remoteFileText;
  Str remoteModelName;
  Str remoteFamilyName;
  bool remoteHwChecked = false;
  bool remoteUnlockEnabled = false;
  bool remoteRebootEnabled = false;
  bool remoteUnlockSent = false;
};

class RemoteStatusBlock {
 public:
  RemoteStatus snapshot() const;
  void update(const std::function<void(RemoteStatus&)>& change);

  void setMessageText(const Str& text);

  // What the window itself writes.
  void setJobState(int32_t state);
  void setUnlockEnabled(bool enabled);
  void setRebootEnabled(bool enabled);
  void setUnlockSent(bool sent);
  void setProjectInfoText(const Str& text);
  void setDeviceStatusText(const Str& text);

 private:
  mutable std::mutex lock_;
  RemoteStatus status_;
};

RemoteStatusBlock& remoteStatus();

}  // namespace Varnu::CTRLJET
