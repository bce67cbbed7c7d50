#pragma once
// The simulated controller's terminal as the far end of a ScriptedLine: it hears what the job's
// port sends, its breaks and its line settings, and its time is the line's virtual clock, so the
// terminal's long waits run in microseconds.
#include <algorithm>
#include <string>
#include <vector>

#include "ctrlJet/support/ScriptedLine.h"
#include "tools/ctrlsim/sim/Controller.h"

namespace ctrljettest {

class TerminalOnLine : public ctrlsim::Wire {
  ScriptedLine& line_;
  std::function<uint64_t(const bVect&)> delay_;
  std::function<std::vector<ScriptedLine::Answer>(const bVect&)> cut_;
  // When the last piece of a cut write reaches the line: a serial line keeps its order, so no later
  // write overtakes it.
  uint64_t cutDueMs_ = 0;

 public:
  TerminalOnLine(ScriptedLine& line, ctrlsim::Profile profile, const std::vector<std::string>& faultSpecs = {})
      : line_(line), controller(std::move(profile), faultsOf(faultSpecs), *this) {
    line.answer([this](size_t, const bVect& sent) {
      controller.receive(sent);
      return std::vector<ScriptedLine::Answer>{};
    });
    line.onTick([this] { controller.tick(); });
    platform::serial::LinePeer& peer = line.device->linePeer();
    peer.setObserver([this](const platform::serial::LineEvent& e) {
      if (e.signal == platform::serial::LineSignal::Break && e.on) controller.breakRequested();
    });
    peer.setSettingsObserver([this](const platform::serial::DeviceControlBlock& dcb) {
      controller.lineSettings(std::to_string(dcb.BaudRate) + " 8N1");
    });
    controller.portOpened();
  }
  ~TerminalOnLine() override {
    line_.answer(nullptr);
    line_.onTick(nullptr);
    line_.device->linePeer().setObserver(nullptr);
    line_.device->linePeer().setSettingsObserver(nullptr);
  }
  void write(const bVect& bytes) override {
    const uint64_t at = line_.monotonicMs() + (delay_ ? delay_(bytes) : 0);
    if (!cut_) return line_.feedAt(at, bytes);
    for (ScriptedLine::Answer& piece : cut_(bytes)) {
      cutDueMs_ = std::max(cutDueMs_, at + piece.afterMs);
      line_.feedAt(cutDueMs_, std::move(piece.bytes));
    }
  }
  // How late each of the controller's writes reaches the line.
  void delayWrites(std::function<uint64_t(const bVect&)> delay) { delay_ = std::move(delay); }
  // The pieces in which each of the controller's writes reaches the line, each after its own delay.
  void cutWrites(std::function<std::vector<ScriptedLine::Answer>(const bVect&)> cut) { cut_ = std::move(cut); }

  ctrlsim::Storage& storage() { return controller.storage(); }

  ctrlsim::Controller controller;

 private:
  static ctrlsim::Faults faultsOf(const std::vector<std::string>& specs) {
    ctrlsim::Faults faults;
    for (const std::string& spec : specs) faults.add(ctrlsim::Faults::parse(spec));
    return faults;
  }
};

}  // namespace ctrljettest
