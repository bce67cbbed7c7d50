// Per-thread inboxes: windows, posted and sent messages, pumping, the quit message, and waits
// that watch a descriptor beside the inbox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Inbox.h"

namespace {

using namespace std::chrono_literals;

// The handler folds message and wParam into one number, so post 3 of message 7 arrives as 703 and
// the final vector proves both order and content.
TEST(Inbox, PumpDeliversPostedMessagesInOrderOnTheOwningThread) {
  std::thread([] {
    std::vector<uint32_t> seen;
    std::thread::id owner = std::this_thread::get_id();
    platform::WindowHandle window = platform::createWindow([&](uint32_t message, uint32_t wParam, int32_t) {
      EXPECT_EQ(std::this_thread::get_id(), owner);
      seen.push_back(message * 100 + wParam);
      return 0;
    });
    std::thread poster([&] {
      for (uint32_t i = 0; i < 5; ++i) platform::postMessage(window, 7, i, 0);
    });
    // Joining first puts all five posts in the inbox before any pump. The empty vector then shows
    // that posting alone never runs the handler, which must wait for its owner.
    poster.join();
    EXPECT_TRUE(seen.empty());
    // The result packs what was delivered: the message in the low 16 bits, the low half of the
    // window handle in the high 16. Zero, as checked further down, means the inbox was empty.
    uint32_t first = platform::pumpOneMessage();
    EXPECT_EQ(first & 0xFFFF, 7u);
    EXPECT_EQ(first >> 16, window & 0xFFFF);
    EXPECT_TRUE(platform::pumpMessages());
    EXPECT_EQ(seen, (std::vector<uint32_t>{700, 701, 702, 703, 704}));
    EXPECT_EQ(platform::pumpOneMessage(), 0u);
    platform::destroyWindow(window);
  }).join();
}

TEST(Inbox, SendRunsOnTheOwnerAndReturnsItsResult) {
  // Zero stands for "not created yet": the sending thread spins on it until the owner has
  // published its handle.
  std::atomic<platform::WindowHandle> window{0};
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    window = platform::createWindow([](uint32_t message, uint32_t wParam, int32_t lParam) {
      return static_cast<intptr_t>(message + wParam + lParam);
    });
    while (!stop) {
      // Setting stop posts nothing, so the wait must be short for the loop to see the flag and
      // end.
      platform::waitForMessage(10);
      platform::pumpMessages();
    }
    platform::destroyWindow(window);
  });
  while (window == 0) std::this_thread::yield();
  // The handler adds its arguments on the owner's thread, 1 + 2 + 3 = 6. The two minutes only
  // bound a hang; the answer ends the send.
  EXPECT_EQ(platform::sendMessage(window, 1, 2, 3, 120000), 6);
  stop = true;
  owner.join();
}

// The owner sleeps without serving its inbox until release is set, so the send can only run out of
// time. The pump after that must find nothing, since a late call would act on a request its sender
// has given up.
TEST(Inbox, SendToABusyThreadReturnsOnTimeAndIsWithdrawn) {
  std::atomic<platform::WindowHandle> window{0};
  std::atomic<bool> release{false};
  std::atomic<int> calls{0};
  std::thread owner([&] {
    window = platform::createWindow([&](uint32_t, uint32_t, int32_t) {
      ++calls;
      return 1;
    });
    while (!release) std::this_thread::sleep_for(1ms);
    platform::pumpMessages();
    platform::destroyWindow(window);
  });
  while (window == 0) std::this_thread::yield();
  auto start = std::chrono::steady_clock::now();
  // An empty result means no answer came, which keeps a timeout apart from a handler that returned
  // 0.
  EXPECT_FALSE(platform::sendMessage(window, 1, 0, 0, 60).has_value());
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 60ms);
  release = true;
  owner.join();
  EXPECT_EQ(calls, 0);
}

TEST(Inbox, SendOnTheOwningThreadCallsDirectly) {
  platform::WindowHandle window =
      platform::createWindow([](uint32_t message, uint32_t, int32_t) { return static_cast<intptr_t>(message * 2); });
  // With a timeout of 0 there is no time to wait, and a thread waiting for itself would never be
  // served. The handler therefore runs inside the call and gives 21 * 2 = 42.
  EXPECT_EQ(platform::sendMessage(window, 21, 0, 0, 0), 42);
  platform::destroyWindow(window);
}

// Covers both orders: a message already queued when its window goes is discarded by the pump, and
// one posted afterwards is refused with false.
TEST(Inbox, MessagesForADestroyedWindowAreDropped) {
  std::thread([] {
    int calls = 0;
    platform::WindowHandle window = platform::createWindow([&](uint32_t, uint32_t, int32_t) {
      ++calls;
      return 0;
    });
    platform::postMessage(window, 5, 0, 0);
    platform::destroyWindow(window);
    EXPECT_FALSE(platform::postMessage(window, 5, 0, 0));
    platform::pumpMessages();
    EXPECT_EQ(calls, 0);
  }).join();
}

// The queue goes from quit, 9 to 9, quit on the first pump, because the quit message moves to the
// back. Message 9 is still delivered, then pumpMessages meets the quit and returns false, and the
// quit is there again for the next caller, so nested loops can all end.
TEST(Inbox, QuitIsPostedAgainWhenPumped) {
  std::thread([] {
    int calls = 0;
    platform::WindowHandle window = platform::createWindow([&](uint32_t, uint32_t, int32_t) {
      ++calls;
      return 0;
    });
    platform::postQuitMessage(0);
    platform::postMessage(window, 9, 0, 0);
    EXPECT_EQ(platform::pumpOneMessage(), platform::kQuitMessage);
    EXPECT_EQ(platform::pumpOneMessage() & 0xFFFF, 9u);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(platform::pumpMessages());
    EXPECT_EQ(platform::pumpOneMessage(), platform::kQuitMessage);
    platform::destroyWindow(window);
  }).join();
}

TEST(Inbox, AThreadServingASendKnowsItsSender) {
  std::atomic<platform::WindowHandle> window{0};
  std::atomic<bool> stop{false};
  std::thread::id sender = std::this_thread::get_id();
  std::atomic<bool> served{false};
  std::thread owner([&] {
    window = platform::createWindow([&](uint32_t, uint32_t, int32_t) {
      // Asked from inside the handler, while the sender is still blocked in its send. Once the
      // handler has returned, the same question on the same thread gives false.
      served = platform::servingSendFrom(sender);
      return 0;
    });
    while (!stop) {
      platform::waitForMessage(10);
      platform::pumpMessages();
    }
    EXPECT_FALSE(platform::servingSendFrom(sender));
    platform::destroyWindow(window);
  });
  while (window == 0) std::this_thread::yield();
  platform::sendMessage(window, 1, 0, 0, 120000);
  EXPECT_TRUE(served);
  stop = true;
  owner.join();
}

// A watch on a pipe as the serial port keeps one on its device: what it reads it posts to a window
// of the waiting thread. Each test runs on a thread of its own, whose inbox (and watches) end with it.
class PipeWatch : public platform::InboxWatch {
 public:
  // The creating thread owns the window, so a test must build the watch on the thread that will
  // wait and pump. Bytes reach received only when that thread pumps.
  PipeWatch() {
    if (pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
    window_ = platform::createWindow([this](uint32_t message, uint32_t wParam, int32_t) {
      received.push_back(static_cast<char>(wParam));
      return message;
    });
  }
  // The window goes first because its handler holds this object's address.
  ~PipeWatch() override {
    platform::destroyWindow(window_);
    close(ends_[0]);
    close(ends_[1]);
  }
  void feed(char byte) { EXPECT_EQ(write(ends_[1], &byte, 1), 1); }
  platform::WindowHandle window() const { return window_; }

  // A descriptor is watched for this wait, kNothing sits out this wait only, and kRetired ends the
  // watch for good. Each call is counted, whatever the answer.
  int beginWait() override {
    ++begun;
    return answer == Answer::Watch ? ends_[0] : answer == Answer::Nothing ? kNothing : kRetired;
  }
  void readable() override {
    readOn = std::this_thread::get_id();
    char byte;
    // The cast to uint8_t keeps a byte of 0x80 or above from being sign-extended in wParam: 0xFF
    // travels as 255. The byte is posted, not handled here, so it is delivered by the pump like
    // other messages.
    if (read(ends_[0], &byte, 1) == 1) platform::postMessage(window_, 1, static_cast<uint8_t>(byte), 0);
  }
  // Balances a beginWait that handed out a descriptor; the other two answers get no endWait.
  void endWait() override { ++ended; }

  enum class Answer { Watch, Nothing, Retired };
  std::atomic<Answer> answer{Answer::Watch};
  std::atomic<int> begun{0}, ended{0};
  std::thread::id readOn;
  std::string received;

 private:
  int ends_[2];
  platform::WindowHandle window_;
};

// The join keeps the body and all it refers to alive until the thread has ended.
void onOwnThread(const std::function<void()>& body) { std::thread(body).join(); }

// An hour: a wait that ran to its end would outlast the test's bound, which ends it as hung.
constexpr uint32_t kLongWaitMs = 3600000;

TEST(InboxWatch, InputOnTheDescriptorIsReadOnTheWaitingThreadAndEndsTheWait) {
  onOwnThread([] {
    auto watch = std::make_shared<PipeWatch>();
    platform::watchInbox(watch);
    std::thread far([&] {
      std::this_thread::sleep_for(20ms);
      watch->feed('k');
    });
    // True comes from the message that readable posts during the wait: the byte on the pipe is no
    // inbox item until then.
    EXPECT_TRUE(platform::waitForMessage(kLongWaitMs));
    far.join();
    EXPECT_EQ(watch->readOn, std::this_thread::get_id());
    EXPECT_EQ(watch->begun, watch->ended);
    platform::pumpMessages();
    EXPECT_EQ(watch->received, "k");
  });
}

// Whether the watch watches something this time or not, an item from another thread ends the wait.
TEST(InboxWatch, APostFromAnotherThreadEndsTheWait) {
  for (PipeWatch::Answer answer : {PipeWatch::Answer::Watch, PipeWatch::Answer::Nothing}) {
    onOwnThread([answer] {
      auto watch = std::make_shared<PipeWatch>();
      watch->answer = answer;
      platform::watchInbox(watch);
      std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        platform::postMessage(watch->window(), 1, 'p', 0);
      });
      EXPECT_TRUE(platform::waitForMessage(kLongWaitMs));
      poster.join();
      // One wait ran, so a watched descriptor gives one endWait, and the answer Nothing gives
      // none.
      EXPECT_EQ(watch->ended, answer == PipeWatch::Answer::Watch ? 1 : 0);
      platform::pumpMessages();
      EXPECT_EQ(watch->received, "p");
    });
  }
}

TEST(InboxWatch, ARetiredWatchIsAskedNoMore) {
  onOwnThread([] {
    auto watch = std::make_shared<PipeWatch>();
    watch->answer = PipeWatch::Answer::Retired;
    platform::watchInbox(watch);
    // Both waits simply run out after a millisecond. The first asks the watch and gets Retired,
    // the second must not ask again, so begun stays at 1.
    platform::waitForMessage(1);
    platform::waitForMessage(1);
    EXPECT_EQ(watch->begun, 1);
    EXPECT_EQ(watch->ended, 0);
  });
}

}  // namespace
