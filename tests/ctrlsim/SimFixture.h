#pragma once
// An in-process controller on a virtual clock: the test plays the host, writing frames and
// reading back exactly what the controller sent.
#include <string>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "tools/ctrlsim/sim/Checksums.h"
#include "tools/ctrlsim/sim/Controller.h"

namespace ctrlsim::test {

class RecordingWire : public Wire {
 public:
  void write(const bVect& bytes) override { sent << bytes; }
  void vanish(const std::string& report, bool readable) override {
    ++vanished;
    driveReport = report;
    driveReadable = readable;
  }
  void reappear() override { ++reappeared; }
  void renumber() override { ++renumbered; }
  bVect take() {
    bVect out;
    out.swap(sent);
    return out;
  }
  bVect sent;
  int vanished = 0;
  std::string driveReport;
  bool driveReadable = false;
  int reappeared = 0;
  int renumbered = 0;
};

inline bVect text(const std::string& s) { return bVect(s.begin(), s.end()); }
inline std::string asString(const bVect& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A Modbus RTU frame: the bytes and their CRC-16/MODBUS, low byte first.
inline bVect withModbusCrc(bVect frame) {
  uint16_t crc = Crc16Modbus(frame);
  return frame << static_cast<unsigned char>(crc >> 8) << static_cast<unsigned char>(crc & 0xFF);
}

// Function 0x06 to slave 1: one holding register written.
inline bVect writeRegisterRequest(uint16_t address, uint16_t value) {
  return withModbusCrc({0x01, 0x06, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// A mode-1 boot ROM frame closed by its checksum.
inline bVect withBootChecksum(bVect frame) {
  uint8_t cs = bootFrameChecksum(frame.data(), frame.size());
  return frame << cs;
}

// The mode-1 boot ROM's load frame: 12 AL AH 00 LL CS1 data CS2.
inline bVect bootLoadFrame(uint16_t address, const bVect& data) {
  bVect frame = withBootChecksum({0x12, static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8), 0x00,
                                  static_cast<uint8_t>(data.size() & 0xFF)});
  frame << data;
  return withBootChecksum(frame);
}

// A mode-0 kernel command closed by its trailer.
inline bVect withKernelTrailer(bVect frame) {
  bVect trailer = kernelTrailer(frame.data(), frame.size());
  return frame << trailer;
}

// A mode-1 kernel block followed by its CRC-16/XMODEM, high byte first.
inline bVect withXmodemCrc(bVect data) {
  uint16_t crc = crc16Xmodem(data.data(), data.size());
  return data << static_cast<unsigned char>(crc >> 8) << static_cast<unsigned char>(crc & 0xFF);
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
