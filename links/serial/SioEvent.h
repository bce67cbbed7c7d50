#pragma once
// Event objects of the serial library's threads: auto- or manual-reset, waited on with a
// timeout, alone or several at once when they share a group.
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>

struct SioEventGroup {
  std::mutex lock;
  std::condition_variable changed;
};

class SioEvent {
 public:
  explicit SioEvent(bool manualReset, std::shared_ptr<SioEventGroup> group = std::make_shared<SioEventGroup>());
  void Set();
  void Reset();
  // True when signalled within timeoutMs; an auto-reset event is reset by the wait that sees it.
  bool Wait(uint32_t timeoutMs);
  // The index of the first signalled event within timeoutMs, or -1. All must share one group.
  static int WaitAny(std::initializer_list<SioEvent*> events, uint32_t timeoutMs);

 private:
  bool takeLocked();

  const bool manualReset_;
  bool signalled_ = false;
  std::shared_ptr<SioEventGroup> group_;
};
