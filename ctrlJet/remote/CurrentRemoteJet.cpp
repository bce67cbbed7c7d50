/*
 * Holds the one registered remote job: a start swaps the handle under the lock, then terminates
 * the old job and launches the new one outside it, so callers of get never wait on a job.
 */
#include "ctrlJet/remote/CurrentRemoteJet.h"

#include <mutex>
#include <utility>

namespace Varnu::CTRLJET {
namespace {

std::mutex handleLock;
std::shared_ptr<RemoteDownloadJet> registered;

}  // namespace

void CurrentRemoteJet::start(std::shared_ptr<RemoteDownloadJet> job) {
  std::shared_ptr<RemoteDownloadJet> predecessor;
  {
    std::lock_guard<std::mutex> guard(handleLock);
    predecessor = std::exchange(registered, job);
  }
  if (predecessor) predecessor->terminate();
  job->launch(std::move(predecessor));
}

std::shared_ptr<RemoteDownloadJet> CurrentRemoteJet::get() {
  std::lock_guard<std::mutex> guard(handleLock);
  return registered;
}

void CurrentRemoteJet::terminate() {
  if (const auto job = get()) job->terminate();
}

bool CurrentRemoteJet::release(uint32_t ms) {
  const auto job = get();
  if (!job) return true;
  job->terminate();
  // Dropping the handle may destroy a replaced job it kept, which joins that job's thread.
  if (!job->waitAllEnded(ms)) return false;
  std::lock_guard<std::mutex> guard(handleLock);
  // A start during the wait has registered another job, which must stay, so only the job waited
  // for is removed.
  if (registered == job) registered.reset();
  return true;
}

}  // namespace Varnu::CTRLJET
