#pragma once
// An in-process controller on a virtual clock: the test plays the host, writing frames and
// reading back exactly what the controller sent.
#include <string>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "tools/ctrlsim/sim/Controller.h"

namespace ctrlsim::test {

class RecordingWire : public Wire {
 public:
  void write(const bVect& bytes) override { sent << bytes; }
  void vanish() override { ++vanished; }
  void reappear() override { ++reappeared; }
  bVect take() {
    bVect out;
    out.swap(sent);
    return out;
  }
  bVect sent;
  int vanished = 0;
  int reappeared = 0;
};

inline bVect text(const std::string& s) { return bVect(s.begin(), s.end()); }
inline std::string asString(const bVect& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A Modbus RTU frame: the bytes and their CRC-16/MODBUS, low byte first.
inline bVect withModbusCrc(bVect frame) {
  uint16_t crc = Crc16Modbus(frame);
  return frame << static_cast<unsigned char>(crc >> 8) << static_cast<unsigned char>(crc & 0xFF);
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::setClock(&clock); }
  void TearDown() override {
    sim.reset();
    platform::setClock(nullptr);
  }

  Controller& start(Profile profile, Faults faults = {}) {
    sim = std::make_unique<Controller>(std::move(profile), std::move(faults), wire);
    return *sim;
  }
  Controller& start(Profile profile, const std::vector<std::string>& faultSpecs) {
    Faults faults;
    for (const std::string& spec : faultSpecs) faults.add(Faults::parse(spec));
    return start(std::move(profile), std::move(faults));
  }
  // Writes a frame and returns what the controller answered at once.
  bVect exchange(const bVect& frame) {
    sim->receive(frame);
    return wire.take();
  }
  // Lets ms pass in steps, as a driver's ticks would.
  void pass(uint64_t ms) {
    for (uint64_t done = 0; done < ms; done += 5) {
      clock.advanceMs(5);
      sim->tick();
    }
  }

  platform::VirtualClock clock{1000};
  RecordingWire wire;
  std::unique_ptr<Controller> sim;
};

}  // namespace ctrlsim::test
