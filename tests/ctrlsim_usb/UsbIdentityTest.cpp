// The simulated controller as a USB device: a umockdev test bed lays out its CDC port in sysfs
// (vendor, manufacturer and product words, the interface, the tty) with a device node that is a
// pty, and the simulator serves that node. The program finds it as it finds a real one.
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "ctrlsim/HostPort.h"
#include "links/usb/UsbDeviceFinder.h"
#include "platform/Registry.h"
#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/PortMap.h"
#include "support/ScopedRegistry.h"
#include "support/UsbRecords.h"
#include "support/UsbTestbed.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace ctrlsim::test {
namespace {

namespace ps = platform::serial;

const std::string kNode = "/dev/ttyACM0";

std::string sysfsWord(const std::string& path) {
  std::string word;
  std::getline(std::ifstream(path), word);
  return word;
}

class UsbIdentity : public ::testing::Test {
 protected:
  UsbIdentity() {
    testbed.add(usbtest::kControllerPort);
    Profile profile = loadProfile(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/tessa3.ini");
    SimulatorOptions options;
    options.ptyMaster = dup(testbed.deviceFd(kNode));
    options.ptyNode = kNode;
    sim = std::make_unique<RunningSimulator>(profile, Faults{}, options);
  }

  testsupport::ScopedRegistry registry{""};
  usbtest::UsbTestbed testbed;
  std::unique_ptr<RunningSimulator> sim;
};

TEST_F(UsbIdentity, ListedThroughSysfsWithItsWordsAndServedOnItsNode) {
  std::vector<ps::SerialPortInfo> ports = ps::findSerialPorts();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].kernelName, "ttyACM0");
  EXPECT_EQ(ports[0].devicePath, kNode);
  EXPECT_EQ(ports[0].manufacturer, "Kelm");
  EXPECT_EQ(ports[0].product, "Tavrix  _ACM");
  EXPECT_EQ(sysfsWord("/sys/class/tty/ttyACM0/device/../idVendor"), "28e9");

  Varnu::Str com;
  findDeviceComPort(false, 0, com);
  EXPECT_EQ(com.toUtf8(), ports[0].comName) << "the finder's road to the port";
  std::optional<std::string> path = ps::resolveComName(ports[0].comName, platform::Registry::load());
  ASSERT_EQ(path, kNode);

  int error = 0;
  std::unique_ptr<ps::LinuxSerialDevice> port = ps::LinuxSerialDevice::open(*path, {}, error);
  ASSERT_TRUE(port) << error;
  EXPECT_TRUE(port->isPseudoTerminal()) << "the node has no modem lines: its requests take the side channel";
  for (int wakeUp = 1; wakeUp <= 2; ++wakeUp) {
    EXPECT_EQ(port->escape(ps::kSetBreak), 0);
    EXPECT_NE(readFromPort(*port, "Kelm terminal").find("Kelm terminal"), std::string::npos) << wakeUp;
  }
  const std::string command = "CRCE\r\n";
  EXPECT_EQ(port->write(reinterpret_cast<const uint8_t*>(command.data()), command.size()), 6);
  EXPECT_NE(readFromPort(*port, "\r\n>").find("CRCE\r\n"), std::string::npos);

  int second = 0;
  EXPECT_EQ(ps::LinuxSerialDevice::open(*path, {}, second), nullptr) << "the exclusive lock holds on the node";
  EXPECT_NE(second, 0);
}

}  // namespace
}  // namespace ctrlsim::test
