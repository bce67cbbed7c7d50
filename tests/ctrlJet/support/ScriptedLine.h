#pragma once
// A controller played by the test on a FakeDevice, in step with a virtual clock: the job's port
// runs without its threads, and every millisecond the job waits the clock moves the bytes
// itself: what the port queued goes out (and is recorded with its time), the controller's
// scripted answers come in when due, and, while the job waits on its inbox, the port's
// notification hands them to the job at once. A whole sleep lets bytes reach the port but
// delivers nothing. The job runs on the test's thread (Execute called directly), so what a
// test sees in the status block afterwards is deterministic to the millisecond.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ctrlJet/local/DwlJet.h"
#include "links/serial/SioFakeBackend.h"
#include "platform/Clock.h"
#include "platform/serial/FakeDevice.h"

namespace ctrljettest {

// The two modem lines by their short names, as the tests of the port's lines speak of them.
constexpr auto Dtr = platform::serial::LineSignal::Dtr;
constexpr auto Rts = platform::serial::LineSignal::Rts;

class ScriptedLine : public platform::Clock {
 public:
  struct Sent {
    uint64_t atMs;
    bVect bytes;
    bool operator==(const Sent&) const = default;
  };
  struct Answer {
    uint64_t afterMs;
    bVect bytes;
  };
  // The controller's answers to the n-th block the port sends (counting from 0).
  using Script = std::function<std::vector<Answer>(size_t sentIndex, const bVect& sent)>;

  static constexpr uint64_t StartMs = 1000;

  ScriptedLine() { platform::setClock(this); }
  ~ScriptedLine() override { platform::setClock(nullptr); }
  ScriptedLine(const ScriptedLine&) = delete;
  ScriptedLine& operator=(const ScriptedLine&) = delete;

  // The job's port opens the name on the device, through a dispatcher the clock drives.
  void attach(Varnu::CTRLJET::DwlJet& job, const std::string& comName = "COM1") {
    job.useDispatcher([this, comName](TSioCustomComPort& owner) {
      if (openHook_) openHook_();
      TSioDeviceBackend backend = FakeSerialBackend({{comName, device}});
      auto made = std::make_unique<TSioLinuxDispatcher>(&owner, backend, false);
      dispatcher_ = made.get();
      return made;
    });
  }
  void answer(Script script) { script_ = std::move(script); }
  // Bytes the controller sends at a moment of its own.
  void feedAt(uint64_t atMs, bVect bytes) { due_.emplace(atMs, std::move(bytes)); }
  // Lets what the port queued go out now, as the port's threads would without anybody waiting.
  void settle() { step(false); }
  // Keeps what the port queues in its hands for ms, as a write thread held up would.
  void holdOutput(uint64_t ms) { outputHeldUntilMs_ = nowMs_ + ms; }
  // Runs at every whole sleep, before time moves.
  void onSleep(std::function<void()> hook) { sleepHook_ = std::move(hook); }
  // Runs at every millisecond of the line, before its bytes move.
  void onTick(std::function<void()> hook) { tickHook_ = std::move(hook); }
  // Runs whenever the job starts waiting on its inbox.
  void onWait(std::function<void()> hook) { waitHook_ = std::move(hook); }
  // Runs as the job's port opens, before the device is opened.
  void onOpen(std::function<void()> hook) { openHook_ = std::move(hook); }

  uint64_t monotonicMs() override { return nowMs_; }
  void sleepMs(uint32_t ms) override {
    if (sleepHook_) sleepHook_();
    advance(ms, false);
  }
  std::tm localTime() override { return {}; }
  bool waitFor(platform::Signal&, uint32_t ms, const std::function<bool()>& ready) override {
    return waitHere(ms, ready);
  }
  bool waitOn(const std::function<void(uint32_t)>&, uint32_t ms, const std::function<bool()>& ready) override {
    return waitHere(ms, ready);
  }

  std::shared_ptr<platform::serial::FakeDevice> device = std::make_shared<platform::serial::FakeDevice>();
  std::vector<Sent> sent;

 private:
  bool waitHere(uint32_t ms, const std::function<bool()>& ready) {
    if (waitHook_) waitHook_();
    if (ready()) return true;
    return advance(ms, true) || ready();
  }
  // Moves time up to ms; true (and stops) when bytes were handed to the job.
  bool advance(uint64_t ms, bool deliver) {
    const uint64_t end = nowMs_ + ms;
    for (;;) {
      if (step(deliver)) return true;
      if (nowMs_ >= end) return false;
      ++nowMs_;
    }
  }
  bool step(bool deliver) {
    if (tickHook_) tickHook_();
    if (!dispatcher_ || !device->isOpen()) return false;
    if (nowMs_ >= outputHeldUntilMs_) dispatcher_->StepWrite();
    std::vector<uint8_t> written = device->takeWritten();
    if (!written.empty()) {
      sent.push_back({nowMs_, bVect(written.begin(), written.end())});
      if (script_)
        for (Answer& a : script_(sent.size() - 1, sent.back().bytes)) due_.emplace(nowMs_ + a.afterMs, std::move(a.bytes));
    }
    bool fed = false;
    while (!due_.empty() && due_.begin()->first <= nowMs_) {
      device->feed(std::vector<uint8_t>(due_.begin()->second.begin(), due_.begin()->second.end()));
      due_.erase(due_.begin());
      fed = true;
    }
    dispatcher_->StepRead();
    if (!deliver) return false;
    dispatcher_->StepDispatch();
    return fed;
  }

  uint64_t nowMs_ = StartMs;
  uint64_t outputHeldUntilMs_ = 0;
  TSioLinuxDispatcher* dispatcher_ = nullptr;
  Script script_;
  std::multimap<uint64_t, bVect> due_;
  std::function<void()> sleepHook_;
  std::function<void()> waitHook_;
  std::function<void()> tickHook_;
  std::function<void()> openHook_;
};

}  // namespace ctrljettest
