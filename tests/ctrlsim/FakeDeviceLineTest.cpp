// The simulator as the far end of the serial layer's fake device, in-process: what a port of
// this process writes reaches the controller, its answers come back to the port, and the port's
// line requests switch the controller.
#include <gtest/gtest.h>

#include "HostPort.h"
#include "platform/serial/FakeDevice.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace ctrlsim::test {
namespace {

using platform::serial::FakeDevice;

struct FakeDeviceLine : ::testing::Test {
  RunningSimulator& start(int downloadMode) {
    Profile profile;
    profile.downloadMode = downloadMode;
    SimulatorOptions options;
    options.device = &device;
    EXPECT_EQ(device.open(), 0);
    sim = std::make_unique<RunningSimulator>(profile, Faults{}, options);
    return *sim;
  }
  FakeDevice device;
  std::unique_ptr<RunningSimulator> sim;
};

TEST_F(FakeDeviceLine, BreakWakesTheTerminalAndCommandsAreAnswered) {
  RunningSimulator& simulator = start(2);
  ASSERT_TRUE(eventually([&] { return simulator->inspect([](Controller& c) { return c.transcript().contains("port opened"); }); }));
  device.escape(platform::serial::kSetBreak);
  EXPECT_NE(readFromPort(device, "Kelm terminal").find("Kelm terminal"), std::string::npos);
  // The break stays on, as the host leaves it: the controller's USB port takes bytes all the same.
  std::string command = "CRCE\r\n";
  device.write(reinterpret_cast<const uint8_t*>(command.data()), command.size());
  EXPECT_NE(readFromPort(device, "\r\n>").find("00000000"), std::string::npos);
}

TEST_F(FakeDeviceLine, DtrSelectsTheBootRom) {
  RunningSimulator& simulator = start(0);
  device.escape(platform::serial::kSetDtr);
  EXPECT_EQ(simulator->inspect([](Controller& c) { return c.state(); }), Controller::State::BootRom);
  uint8_t sync = 0x18;
  device.write(&sync, 1);
  EXPECT_EQ(readFromPort(device, "\x11"), "\x11");
  device.escape(platform::serial::kClrDtr);
  EXPECT_EQ(simulator->inspect([](Controller& c) { return c.state(); }), Controller::State::Run);
}

}  // namespace
}  // namespace ctrlsim::test
