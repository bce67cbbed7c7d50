/*
 * Claims jobExists, runs the job on its own thread and reports its end through a block shared with
 * the handle, so either side may outlive the other.
 */
#include "ctrlJet/local/LocalJob.h"

#include <chrono>

namespace Varnu::CTRLJET {
namespace {

// How long the program waits at exit for a job to notice its terminate request.
constexpr uint32_t ExitJoinMs = 30000;

std::atomic<bool> jobExists{false};

}  // namespace

bool localJobExists() { return jobExists.load(); }

std::unique_ptr<LocalJob> LocalJob::start(std::unique_ptr<DwlJet> job) {
  bool none = false;
  if (!jobExists.compare_exchange_strong(none, true)) return nullptr;
  dwlStatus().resetForJob();
  std::unique_ptr<LocalJob> handle(new LocalJob());
  job->shareTerminateRequest(std::shared_ptr<std::atomic<bool>>(handle->shared_, &handle->shared_->terminate));
  handle->thread_ = std::thread([owned = std::move(job), shared = handle->shared_]() mutable {
    owned->Execute();
    // Freed before jobExists drops, so no new job can start while this one's destructor still
    // runs.
    owned.reset();
    jobExists.store(false);
    // Setting freed under the lock keeps join from missing the wake-up between its test and its
    // sleep.
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->freed = true;
    shared->ended.notify_all();
  });
  return handle;
}

LocalJob::~LocalJob() {
  abort();
  // The thread holds the shared block itself, so once detached it needs nothing of the destroyed
  // handle.
  if (!join(ExitJoinMs)) thread_.detach();
}

void LocalJob::abort() { shared_->terminate.store(true); }

bool LocalJob::join(uint32_t timeoutMs) {
  if (!thread_.joinable()) return true;
  std::unique_lock<std::mutex> guard(shared_->lock);
  if (!shared_->ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return shared_->freed; }))
    return false;
  guard.unlock();
  thread_.join();
  return true;
}

}  // namespace Varnu::CTRLJET
