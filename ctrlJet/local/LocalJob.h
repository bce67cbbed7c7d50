#pragma once
// The handle that starts a local job on a thread of its own and owns that thread. One local job
// at a time: a second one is refused before any thread exists. The job frees itself on its own
// thread when its body returns (its port's notifications belong to that thread); the handle's
// abort reaches only the shared terminate request, never a job that is freeing itself.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

class LocalJob {
 public:
  // Resets the status block and runs the job; nothing (and the job dropped unstarted, the status
  // block untouched) while another local job exists.
  static std::unique_ptr<LocalJob> start(std::unique_ptr<DwlJet> job);
  // Requests termination and waits a bounded time for the thread.
  ~LocalJob();
  LocalJob(const LocalJob&) = delete;
  LocalJob& operator=(const LocalJob&) = delete;

  // The terminate request; the job honours it at its next check.
  void abort();
  // Waits up to timeoutMs (real time) for the job to have ended and freed itself.
  bool join(uint32_t timeoutMs);

 private:
  struct Shared {
    std::atomic<bool> terminate{false};
    std::mutex lock;
    std::condition_variable ended;
    bool freed = false;
  };

  LocalJob() = default;

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

// Whether a local job exists (from its start until it has freed itself).
bool localJobExists();

}  // namespace Varnu::CTRLJET
