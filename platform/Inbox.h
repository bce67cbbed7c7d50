#pragma once
// Per-thread inboxes in place of hidden windows and the message pump: a "window" is a procedure
// that always runs on the thread that created it, and only while that thread pumps its inbox.
// Other threads post to it, or send to it and wait (bounded) for the result.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace platform {

using WindowHandle = uint32_t;  // 0 is no window
using WindowProc = std::function<intptr_t(uint32_t message, uint32_t wParam, int32_t lParam)>;

// The message that asks a thread's loop to end; pumping it posts it again so that the loop
// that owns the thread still sees it.
constexpr uint32_t kQuitMessage = 18;

// Creates a window owned by the calling thread.
WindowHandle createWindow(WindowProc procedure);
// Items still queued for the window are dropped; a sender waiting for one gets no result.
void destroyWindow(WindowHandle window);

// Queues a message for the window's thread; false when the window or its thread is gone.
bool postMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam);

// Runs the window's procedure on its thread and returns the result: directly when the caller
// owns the window, otherwise through the owner's inbox. A call the owner has not started within
// timeoutMs is withdrawn and gives no result; one it has started is waited for, because the
// sender's state (the dispatcher's read accounting) belongs to that one call.
std::optional<intptr_t> sendMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam,
                                    uint32_t timeoutMs);

// Runs the function on the process's main thread (during its pump) and waits for it; runs it
// directly when called there or when the main thread has no inbox.
void runOnMainThread(const std::function<void()>& function);

void postQuitMessage(int exitCode);

// Runs one waiting item of the calling thread. 0 when nothing was waiting; otherwise the message
// number in the low 16 bits and the low 16 bits of the window handle in the high 16 bits.
uint32_t pumpOneMessage();
// Runs the items waiting when it is called; false when a quit message was met (it stays queued).
bool pumpMessages();
// Waits up to timeoutMs (real time) until the calling thread's inbox holds an item. With watches it
// may also end early without one: a watch ran and posted nothing, or an item came and was taken.
bool waitForMessage(uint32_t timeoutMs);
// Whether the calling thread's inbox holds an item.
bool messagesWaiting();

// Something besides its inbox that a thread's waits for messages watch: a device whose input the
// waiting thread takes itself, where otherwise another thread would read it, post it and wake the
// waiter (one thread switch instead of two). A thread's watches are its own: it adds them and its
// waits ask them, each wait anew, what to watch.
class InboxWatch {
 public:
  // What beginWait gives for a watch that has nothing to watch this time, and for one that is done.
  static constexpr int kNothing = -1;
  static constexpr int kRetired = -2;

  virtual ~InboxWatch() = default;
  // As a wait begins: the descriptor to watch for input during it, kNothing or kRetired (the wait
  // drops the watch).
  virtual int beginWait() = 0;
  // The descriptor was readable (or failed): runs on the waiting thread before the wait returns.
  // It posts what the thread must handle; the wait then returns true.
  virtual void readable() = 0;
  // As a wait that watched the descriptor ends, after readable() when that ran.
  virtual void endWait() = 0;
};

// Adds a watch to the calling thread's waits for messages (waitForMessage).
void watchInbox(std::shared_ptr<InboxWatch> watch);

bool isMainThread();

// Whether the calling thread is running, at any depth, a call sent by the given thread: that
// sender waits for the caller, so the caller must not wait for it.
bool servingSendFrom(std::thread::id sender);

}  // namespace platform
