/*
 * Carries calls between threads. Each thread gets a queue on first use, and a window handle leads
 * through one global table to its owner's queue and procedure. postMessage and sendMessage push an
 * Item there; the owner takes items off by pumping, and runItem runs them. A sent item also
 * carries a PendingCall, through which sender and receiver settle whether the call runs. The
 * table, each queue and each call have their own locks, and none of these is held while a window
 * procedure runs.
 */
#include "platform/Inbox.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// A send waiting for its receiver: withdrawn when the receiver has not started it in time.
struct PendingCall {
  // Waiting becomes Running when the receiver starts the call, or Dropped when the sender gives up
  // or the window is gone. Done and Dropped are final.
  enum class State { Waiting, Running, Done, Dropped };
  std::mutex lock;
  std::condition_variable changed;
  State state = State::Waiting;
  intptr_t result = 0;
  // Taken where the call is constructed, which is on the sending thread.
  std::thread::id sender = std::this_thread::get_id();

  // This and the timeout in awaitCall both leave Waiting under the lock, so only one of them can
  // win.
  bool start() {
    std::lock_guard<std::mutex> guard(lock);
    if (state != State::Waiting) return false;
    state = State::Running;
    return true;
  }
  void finish(State final, intptr_t value = 0) {
    std::lock_guard<std::mutex> guard(lock);
    result = value;
    state = final;
    changed.notify_all();
  }
};

struct Item {
  WindowHandle window = 0;
  uint32_t message = 0;
  uint32_t wParam = 0;
  int32_t lParam = 0;
  std::shared_ptr<PendingCall> call;
  std::function<void()> function;
};

class Inbox {
 public:
  ~Inbox() {
    for (Item& item : items_)
      if (item.call) item.call->finish(PendingCall::State::Dropped);
    if (wakeFd_ >= 0) close(wakeFd_);
  }
  // The waiter is woken after the lock is released: woken under it, it would block on the lock
  // at once and need a second wake-up.
  void push(Item item) {
    // Read under the lock that waitWatching holds while it checks for items and sets the flag. So
    // either the poller sees the new item and skips its poll, or push sees the flag and wakes it.
    bool pollerWaiting;
    {
      std::lock_guard<std::mutex> guard(lock_);
      items_.push_back(std::move(item));
      pollerWaiting = pollerWaiting_;
    }
    arrived_.notify_all();
    if (pollerWaiting) wakePoller();
  }
  std::optional<Item> pop() {
    std::lock_guard<std::mutex> guard(lock_);
    if (items_.empty()) return std::nullopt;
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  size_t size() {
    std::lock_guard<std::mutex> guard(lock_);
    return items_.size();
  }
  bool wait(uint32_t timeoutMs) {
    // Polling is used only with an empty queue and at least one descriptor to watch. Otherwise the
    // condition variable serves, and its predicate returns at once when an item is there.
    if (!watches_.empty() && size() == 0 && beginWatching()) return waitWatching(timeoutMs);
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !items_.empty(); });
  }

  // Only the owning thread adds watches and waits: the list needs no lock.
  void watch(std::shared_ptr<InboxWatch> watch) {
    if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watches_.push_back(std::move(watch));
  }

 private:
  // Asks every watch what it watches this time; false when none watches anything.
  bool beginWatching() {
    // Slot 0 is the wake-up descriptor, so watching_[i] belongs to polled_[i + 1]. Both lists must
    // grow together.
    polled_.assign(1, pollfd{wakeFd_, POLLIN, 0});
    watching_.clear();
    for (size_t i = 0; i < watches_.size();) {
      int fd = watches_[i]->beginWait();
      if (fd == InboxWatch::kRetired) {
        // The next watch moves into index i, so i is not advanced.
        watches_.erase(watches_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (fd >= 0) {
        polled_.push_back(pollfd{fd, POLLIN, 0});
        watching_.push_back(watches_[i]);
      }
      ++i;
    }
    return !watching_.empty();
  }

  // Polls the watched descriptors with the wake-up descriptor that push() writes to while the
  // thread is in here. A wake-up written after the poll ended stays and ends the next poll early.
  bool waitWatching(uint32_t timeoutMs) {
    bool empty;
    {
      std::lock_guard<std::mutex> guard(lock_);
      empty = items_.empty();
      pollerWaiting_ = empty;
    }
    // The cap matters because a timeout above INT_MAX would turn negative, which poll takes as no
    // limit. When the poll is skipped, revents still holds the 0 from beginWatching and nothing
    // below counts as ready.
    if (empty) poll(polled_.data(), polled_.size(), static_cast<int>(std::min<uint32_t>(timeoutMs, INT_MAX)));
    {
      std::lock_guard<std::mutex> guard(lock_);
      pollerWaiting_ = false;
    }
    if (polled_[0].revents & POLLIN) {
      uint64_t count;
      // Reading resets the eventfd's counter to 0, so several wake-ups together end one poll and
      // not the following ones too.
      if (read(wakeFd_, &count, sizeof count) < 0) count = 0;
    }
    // poll reports errors and hang-ups unasked, so the test is for any event and not for POLLIN
    // alone.
    for (size_t i = 0; i < watching_.size(); ++i)
      if (polled_[i + 1].revents != 0) watching_[i]->readable();
    for (const std::shared_ptr<InboxWatch>& watch : watching_) watch->endWait();
    watching_.clear();
    return size() > 0;
  }

  // The descriptor is non-blocking: a full counter fails the write instead of holding up the
  // sender, and the poller is then due to wake anyway.
  void wakePoller() {
    uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) return;
  }

  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Item> items_;
  bool pollerWaiting_ = false;
  // The owner sets this before pollerWaiting_ first becomes true under lock_, so a pushing thread
  // that saw the flag also sees the descriptor.
  int wakeFd_ = -1;
  std::vector<std::shared_ptr<InboxWatch>> watches_;
  std::vector<std::shared_ptr<InboxWatch>> watching_;
  std::vector<pollfd> polled_;
};

// The weak pointer keeps a handle from holding an ended thread's queue alive. The procedure is
// shared so that a call in progress keeps it alive when destroyWindow erases the entry.
struct Window {
  std::weak_ptr<Inbox> inbox;
  std::shared_ptr<WindowProc> procedure;
};

// Guards the three variables below.
std::mutex windowsLock;
std::unordered_map<WindowHandle, Window> windows;
WindowHandle lastHandle = 0;
std::weak_ptr<Inbox> mainInbox;

// The main thread's inbox is also published in mainInbox, so runOnMainThread can queue to it only
// after the main thread has first used its inbox.
std::shared_ptr<Inbox>& threadInbox() {
  thread_local std::shared_ptr<Inbox> inbox;
  if (!inbox) {
    inbox = std::make_shared<Inbox>();
    if (isMainThread()) {
      std::lock_guard<std::mutex> guard(windowsLock);
      mainInbox = inbox;
    }
  }
  return inbox;
}

std::optional<Window> findWindow(WindowHandle handle) {
  std::lock_guard<std::mutex> guard(windowsLock);
  auto found = windows.find(handle);
  if (found == windows.end()) return std::nullopt;
  return found->second;
}

// Used as a stack, since a procedure that pumps can serve a further call inside the first.
thread_local std::vector<std::thread::id> servedSenders;

// Marks the calling thread as serving a sent call while it runs.
class Serving {
 public:
  explicit Serving(const std::shared_ptr<PendingCall>& call) : active_(call != nullptr) {
    if (active_) servedSenders.push_back(call->sender);
  }
  ~Serving() {
    if (active_) servedSenders.pop_back();
  }

 private:
  bool active_;
};

// Runs one item on its receiving thread; a window that is gone drops it, and a call its sender
// has withdrawn is not run.
void runItem(const Item& item) {
  std::optional<Window> window;
  if (!item.function) {
    window = findWindow(item.window);
    if (!window) {
      if (item.call) item.call->finish(PendingCall::State::Dropped);
      return;
    }
  }
  if (item.call && !item.call->start()) return;
  intptr_t result = 0;
  {
    // The scope ends before finish(), so the sender is off servedSenders by the time it is
    // released.
    Serving serving(item.call);
    if (item.function)
      item.function();
    else
      result = (*window->procedure)(item.message, item.wParam, item.lParam);
  }
  if (item.call) item.call->finish(PendingCall::State::Done, result);
}

std::optional<intptr_t> awaitCall(PendingCall& call, std::optional<uint32_t> timeoutMs) {
  std::unique_lock<std::mutex> guard(call.lock);
  auto settled = [&call] {
    return call.state == PendingCall::State::Done || call.state == PendingCall::State::Dropped;
  };
  if (timeoutMs) {
    call.changed.wait_for(guard, std::chrono::milliseconds(*timeoutMs), settled);
    // With a timeout of 100, a call still Waiting after 100 ms is marked Dropped, start() will
    // refuse it, and the wait below returns at once. One that is Running by then is waited for
    // without limit.
    if (call.state == PendingCall::State::Waiting) call.state = PendingCall::State::Dropped;
  }
  call.changed.wait(guard, settled);
  if (call.state == PendingCall::State::Dropped) return std::nullopt;
  return call.result;
}

}  // namespace

bool servingSendFrom(std::thread::id sender) {
  for (std::thread::id served : servedSenders)
    if (served == sender) return true;
  return false;
}

// On Linux the main thread's id equals the process id.
bool isMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

WindowHandle createWindow(WindowProc procedure) {
  // Must come before windowsLock is taken: the main thread's first threadInbox() locks the same
  // mutex, which is not recursive.
  std::shared_ptr<Inbox> inbox = threadInbox();
  std::lock_guard<std::mutex> guard(windowsLock);
  // Skips 0, which is no window, and handles still in use after the counter has wrapped.
  do {
    ++lastHandle;
  } while (lastHandle == 0 || windows.count(lastHandle));
  windows[lastHandle] = Window{inbox, std::make_shared<WindowProc>(std::move(procedure))};
  return lastHandle;
}

void destroyWindow(WindowHandle window) {
  std::lock_guard<std::mutex> guard(windowsLock);
  windows.erase(window);
}

bool postMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
  std::optional<Window> target = findWindow(window);
  if (!target) return false;
  std::shared_ptr<Inbox> inbox = target->inbox.lock();
  if (!inbox) return false;
  inbox->push(Item{window, message, wParam, lParam, nullptr, nullptr});
  return true;
}

std::optional<intptr_t> sendMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam,
                                    uint32_t timeoutMs) {
  std::optional<Window> target = findWindow(window);
  if (!target) return std::nullopt;
  std::shared_ptr<Inbox> inbox = target->inbox.lock();
  if (!inbox) return std::nullopt;
  // Queued to itself, the call would wait for a pump that this thread cannot run while it waits.
  // Run directly, it is not subject to timeoutMs.
  if (inbox == threadInbox()) return (*target->procedure)(message, wParam, lParam);
  auto call = std::make_shared<PendingCall>();
  inbox->push(Item{window, message, wParam, lParam, call, nullptr});
  return awaitCall(*call, timeoutMs);
}

void runOnMainThread(const std::function<void()>& function) {
  std::shared_ptr<Inbox> inbox;
  {
    std::lock_guard<std::mutex> guard(windowsLock);
    inbox = mainInbox.lock();
  }
  if (!inbox || isMainThread()) {
    function();
    return;
  }
  auto call = std::make_shared<PendingCall>();
  inbox->push(Item{0, 0, 0, 0, call, function});
  // Without a timeout the call is not withdrawn, so the caller blocks until the main thread pumps
  // the item.
  awaitCall(*call, std::nullopt);
}

void postQuitMessage(int exitCode) {
  threadInbox()->push(Item{0, kQuitMessage, static_cast<uint32_t>(exitCode), 0, nullptr, nullptr});
}

namespace {

enum class Pumped { Nothing, Item, Quit };

Pumped pumpOne(uint32_t& code) {
  std::shared_ptr<Inbox> inbox = threadInbox();
  std::optional<Item> item = inbox->pop();
  code = 0;
  if (!item) return Pumped::Nothing;
  // Window 0 tells a quit from a message with the same number posted to a window.
  if (item->message == kQuitMessage && item->window == 0 && !item->function) {
    // It goes to the back, so items that stood behind it come first on the next pump.
    inbox->push(*item);
    code = kQuitMessage;
    return Pumped::Quit;
  }
  runItem(*item);
  // Message 0x0401 for window 2 gives 0x00020401.
  code = (item->message & 0xFFFF) | ((item->window & 0xFFFF) << 16);
  return Pumped::Item;
}

}  // namespace

uint32_t pumpOneMessage() {
  uint32_t code;
  pumpOne(code);
  return code;
}

// Only the items waiting at the start: an item that posts itself again (a deferred close that
// waits for a thread) runs again on the next pump, not in an endless loop here.
bool pumpMessages() {
  size_t waiting = threadInbox()->size();
  uint32_t code;
  for (size_t i = 0; i < waiting; ++i) {
    switch (pumpOne(code)) {
      // A procedure that pumps for itself may already have taken items counted above.
      case Pumped::Nothing:
        return true;
      case Pumped::Quit:
        return false;
      case Pumped::Item:
        break;
    }
  }
  return true;
}

bool waitForMessage(uint32_t timeoutMs) { return threadInbox()->wait(timeoutMs); }

void watchInbox(std::shared_ptr<InboxWatch> watch) { threadInbox()->watch(std::move(watch)); }

bool messagesWaiting() { return threadInbox()->size() > 0; }

}  // namespace platform
