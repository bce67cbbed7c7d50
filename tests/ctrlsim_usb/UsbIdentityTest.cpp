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
#include "support/TestbedUsbPresence.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace ctrlsim::test {
namespace {

namespace ps = platform::serial;

std::string sysfsWord(const std::string& path) {
  std::string word;
  std::getline(std::ifstream(path), word);
  return word;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::unique_ptr<ps::LinuxSerialDevice> openNode(const std::string& node) {
  int error = 0;
  std::unique_ptr<ps::LinuxSerialDevice> port = ps::LinuxSerialDevice::open(node, {}, error);
  EXPECT_TRUE(port) << error;
  return port;
}

// Sends the text and returns what came back up to the wanted text.
std::string say(ps::SerialDevice& port, const std::string& text, const std::string& wanted) {
  EXPECT_EQ(port.write(reinterpret_cast<const uint8_t*>(text.data()), text.size()), static_cast<int>(text.size()));
  return readFromPort(port, wanted);
}

class UsbIdentity : public ::testing::Test {
 protected:
  void start(Profile profile, const std::vector<std::string>& faults = {}) {
    usbtest::TestbedUsbPresence::Port port = presence.port();
    SimulatorOptions options;
    options.ptyMaster = port.master;
    options.ptyNode = port.node;
    options.usb = &presence;
    Faults armed;
    for (const std::string& fault : faults) armed.add(Faults::parse(fault));
    sim = std::make_unique<RunningSimulator>(profile, std::move(armed), options);
  }

  testsupport::ScopedRegistry registry{""};
  usbtest::UsbTestbed testbed;
  usbtest::TestbedUsbPresence presence{testbed};
  std::unique_ptr<RunningSimulator> sim;
};

TEST_F(UsbIdentity, ListedThroughSysfsWithItsWordsAndServedOnItsNode) {
  start(loadProfile(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/tessa3.ini"));
  std::vector<ps::SerialPortInfo> ports = ps::findSerialPorts();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].kernelName, "ttyACM0");
  EXPECT_EQ(ports[0].devicePath, "/dev/ttyACM0");
  EXPECT_EQ(ports[0].manufacturer, "Kelm");
  EXPECT_EQ(ports[0].product, "Tavrix  _ACM");
  EXPECT_EQ(sysfsWord("/sys/class/tty/ttyACM0/device/../idVendor"), "28e9");

  Varnu::Str com;
  findDeviceComPort(false, 0, com);
  EXPECT_EQ(com.toUtf8(), ports[0].comName) << "the finder's road to the port";
  std::optional<std::string> path = ps::resolveComName(ports[0].comName, platform::Registry::load());
  ASSERT_EQ(path, "/dev/ttyACM0");

  int error = 0;
  std::unique_ptr<ps::LinuxSerialDevice> port = ps::LinuxSerialDevice::open(*path, {}, error);
  ASSERT_TRUE(port) << error;
  EXPECT_TRUE(port->isPseudoTerminal()) << "the node has no modem lines: its requests take the side channel";
  ps::DeviceControlBlock dcb;
  ASSERT_EQ(port->getState(dcb), 0);
  dcb.BaudRate = 921600;
  EXPECT_EQ(port->setState(dcb), 0) << "the node takes line settings, though not the requests for any rate";
  for (int wakeUp = 1; wakeUp <= 2; ++wakeUp) {
    EXPECT_EQ(port->escape(ps::kSetBreak), 0);
    EXPECT_NE(readFromPort(*port, "Kelm terminal").find("Kelm terminal"), std::string::npos) << wakeUp;
  }
  EXPECT_NE(say(*port, "CRCE\r\n", "\r\n>").find("CRCE\r\n"), std::string::npos);

  int second = 0;
  EXPECT_EQ(ps::LinuxSerialDevice::open(*path, {}, second), nullptr) << "the exclusive lock holds on the node";
  EXPECT_NE(second, 0);
}

// The restart after a mode-2 program: the port leaves the bus, the controller shows its drive,
// and only once the host has released the drive does the port come back, as a new node.
TEST_F(UsbIdentity, AfterAProgramThePortComesBackOnceTheDriveIsReleased) {
  Profile profile;
  profile.downloadMode = 2;
  profile.fileEndIdleMs = 100;
  profile.programMs = 10;
  profile.restartMs = 200;
  start(profile, {"vanish"});
  std::unique_ptr<ps::LinuxSerialDevice> port = openNode("/dev/ttyACM0");
  ASSERT_TRUE(port);
  EXPECT_EQ(port->escape(ps::kSetBreak), 0);
  readFromPort(*port, "Kelm terminal");
  say(*port, "program\r\n", "user space\r\n");
  std::string image(3000, 'Z');
  EXPECT_NE(say(*port, image, "P\r\n>").find("P\r\n>"), std::string::npos);
  port.reset();

  ASSERT_TRUE(eventually([] { return exists("/sys/class/block/sdb") && !exists("/sys/class/tty/ttyACM0"); }))
      << "the drive shows while the port is away";
  EXPECT_FALSE(eventually([] { return exists("/sys/class/tty/ttyACM1"); }, 300)) << "not back before the release";
  presence.driveReleased();
  ASSERT_TRUE(eventually([] { return exists("/sys/class/tty/ttyACM1") && !exists("/sys/class/block/sdb"); }));
  // The node is there a moment before the simulator serves it; a real port's firmware is there
  // when the kernel makes its node.
  ASSERT_TRUE(eventually([&] { return (*sim)->ptyPath() == presence.node(); }));

  port = openNode(presence.node());
  ASSERT_TRUE(port);
  EXPECT_EQ(port->escape(ps::kSetBreak), 0);
  EXPECT_NE(readFromPort(*port, "Kelm terminal").find("Kelm terminal"), std::string::npos) << "the new node is served";
  EXPECT_NE(say(*port, "type 1:\\info.txt\r\n", "\r\n>").find("UPDATE OK"), std::string::npos);
  (*sim)->inspect([&](Controller& c) { EXPECT_EQ(c.storage().program, bVect(image.begin(), image.end())); });
}

// The restart after a mode-3 image with the port numbered anew: it leaves the bus without showing
// a drive and comes back under the next node, which the simulator serves with the update's log.
TEST_F(UsbIdentity, ARenumberedPortComesBackUnderTheNextNodeWithoutADrive) {
  Profile profile;
  profile.downloadMode = 3;
  profile.fileEndIdleMs = 100;
  profile.restartMs = 600;
  start(profile, {"renumber"});
  std::unique_ptr<ps::LinuxSerialDevice> port = openNode("/dev/ttyACM0");
  ASSERT_TRUE(port);
  say(*port, "program\r", "program\r\n");
  EXPECT_NE(say(*port, std::string(3000, 'Z'), "len=3000\r\n").find("len=3000"), std::string::npos);
  port.reset();

  ASSERT_TRUE(eventually([] { return exists("/sys/class/tty/ttyACM1"); }));
  EXPECT_FALSE(exists("/sys/class/tty/ttyACM0"));
  EXPECT_FALSE(exists("/sys/class/block/sdb")) << "no drive shows";
  ASSERT_TRUE(eventually([&] { return (*sim)->ptyPath() == presence.node(); }));
  port = openNode(presence.node());
  ASSERT_TRUE(port);
  EXPECT_NE(readFromPort(*port, "Program END").find("Program START"), std::string::npos) << "the new node is served";
}

}  // namespace
}  // namespace ctrlsim::test
