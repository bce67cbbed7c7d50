// The host sets the break before every terminal wake-up and never clears it; closing the port
// ends it. Each break-on request must reach the controller and bring the banner, through the real
// device layer on the simulator's pty as through the fake device.
#include <gtest/gtest.h>

#include "HostPort.h"
#include "platform/serial/FakeDevice.h"
#include "platform/serial/LinuxSerialDevice.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace ctrlsim::test {
namespace {

namespace ps = platform::serial;

// Opens and closes the host's port on one kind of line.
class HostLine {
 public:
  virtual ~HostLine() = default;
  virtual SimulatorOptions options() = 0;
  virtual ps::SerialDevice& open(Simulator& sim) = 0;
  virtual void close() = 0;
};

class PtyHost : public HostLine {
 public:
  SimulatorOptions options() override {
    SimulatorOptions options;
    options.pty = true;
    return options;
  }
  ps::SerialDevice& open(Simulator& sim) override {
    int error = 0;
    device_ = ps::LinuxSerialDevice::open(sim.ptyPath(), {}, error);
    EXPECT_EQ(error, 0);
    return *device_;
  }
  void close() override { device_.reset(); }

 private:
  std::unique_ptr<ps::LinuxSerialDevice> device_;
};

class FakeHost : public HostLine {
 public:
  SimulatorOptions options() override {
    SimulatorOptions options;
    options.device = &device_;
    return options;
  }
  ps::SerialDevice& open(Simulator&) override {
    EXPECT_EQ(device_.open(), 0);
    return device_;
  }
  void close() override { device_.close(); }

 private:
  ps::FakeDevice device_;
};

enum class Kind { LinuxDeviceOnPty, FakeDevice };

std::unique_ptr<HostLine> hostLine(Kind kind) {
  if (kind == Kind::LinuxDeviceOnPty) return std::make_unique<PtyHost>();
  return std::make_unique<FakeHost>();
}

class WakeUp : public ::testing::TestWithParam<Kind> {};

bool wakes(ps::SerialDevice& port) {
  EXPECT_EQ(port.escape(ps::kSetBreak), 0);
  return readFromPort(port, "Kelm terminal").find("Kelm terminal") != std::string::npos;
}

TEST_P(WakeUp, EveryBreakOnRequestBringsTheBanner) {
  std::unique_ptr<HostLine> host = hostLine(GetParam());
  Profile profile;
  profile.downloadMode = 2;
  RunningSimulator sim(profile, Faults{}, host->options());

  ps::SerialDevice& port = host->open(*sim);
  EXPECT_TRUE(wakes(port)) << "first wake-up";
  EXPECT_TRUE(wakes(port)) << "second wake-up on the same open, the break still on";
  host->close();
  ps::SerialDevice& again = host->open(*sim);
  EXPECT_TRUE(wakes(again)) << "wake-up after a reopen";
  host->close();
  sim->inspect([](Controller& c) { EXPECT_EQ(c.transcript().count("-- break"), 3u); });
}

INSTANTIATE_TEST_SUITE_P(Lines, WakeUp, ::testing::Values(Kind::LinuxDeviceOnPty, Kind::FakeDevice),
                         [](const auto& info) { return info.param == Kind::FakeDevice ? "FakeDevice" : "LinuxDeviceOnPty"; });

}  // namespace
}  // namespace ctrlsim::test
