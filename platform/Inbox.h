#pragma once
// Per-thread inboxes in place of hidden windows and the message pump: a "window" is a procedure
// that always runs on the thread that created it, and only while that thread pumps its inbox.
// Other threads post to it, or send to it and wait (bounded) for the result.
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "platform/Clock.h"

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
// Waits up to timeoutMs (real time) until the calling thread's inbox holds an item.
bool waitForMessage(uint32_t timeoutMs);
// The calling thread's inbox as something to wait for on the program's clock: the signal is
// notified with every item queued for the thread, and messagesWaiting tells whether one is there.
Signal& messageSignal();
bool messagesWaiting();

bool isMainThread();

// Whether the calling thread is running, at any depth, a call sent by the given thread: that
// sender waits for the caller, so the caller must not wait for it.
bool servingSendFrom(std::thread::id sender);

}  // namespace platform
