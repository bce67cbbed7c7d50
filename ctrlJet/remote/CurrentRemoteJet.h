#pragma once
// The registered remote job (`currentRemoteJet`): an owning handle swapped under a lock. A new
// job asks the registered one to terminate and takes its place at once; its body starts only
// once the replaced job's thread has ended, so two jobs never hold the port or the status block
// together. A replaced job is released when its successor has seen it end.
#include <cstdint>
#include <memory>

#include "ctrlJet/remote/RemoteDownloadJet.h"

namespace Varnu::CTRLJET {

class CurrentRemoteJet {
 public:
  static void start(std::shared_ptr<RemoteDownloadJet> job);
  static std::shared_ptr<RemoteDownloadJet> get();
  // The window's stop routine: a job that has ended ignores it.
  static void terminate();
  // At exit: asks the registered job to end and releases it once it and any replaced job it kept
  // have ended, waiting up to ms in all; false (and the job kept) when they have not.
  static bool release(uint32_t ms);
};

}  // namespace Varnu::CTRLJET
