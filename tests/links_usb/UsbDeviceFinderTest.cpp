// The finder over a testbed whose devices come and go between polls, on a virtual clock.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "links/usb/UsbDeviceFinder.h"
#include "links_usb/UsbFixture.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/serial/PortMap.h"
#include "support/RecordingDialogs.h"

namespace {

using testsupport::RecordingDialogs;
using usbtest::str;

// A virtual clock whose sleeps are the finder's pauses between polls: the test changes the
// testbed there, as a device would arrive or leave while the finder waits.
class PollingClock : public platform::VirtualClock {
 public:
  PollingClock() { platform::setClock(this); }
  ~PollingClock() override { platform::setClock(nullptr); }
  void sleepMs(uint32_t ms) override {
    ++sleeps;
    if (betweenPolls) betweenPolls(sleeps);
    VirtualClock::sleepMs(ms);
  }
  int sleeps = 0;
  std::function<void(int)> betweenPolls;
};

class Finder : public usbtest::UsbFixture {
 protected:
  PollingClock clock;
};

TEST_F(Finder, ReleasesTheDriveWaitsForItToGoAndReturnsThePortThatAppears) {
  addAllDrives();
  testbed.add(usbtest::kOtherPorts);
  clock.betweenPolls = [this](int sleep) {
    if (sleep == 2) testbed.remove(usbtest::kControllerDrivePath);
    if (sleep == 6) testbed.add(usbtest::kControllerPort);
  };
  Varnu::Str port = u"stale";
  findDeviceComPort(true, 0, port);
  EXPECT_EQ(port, str("COM31"));
  EXPECT_EQ(removal.calls, std::vector<std::string>{"allow /dev/sdb"});
  // Drive polls 1 and 2 find the drive (two pauses), poll 3 does not; the first port listing and
  // port polls 1 to 4 find nothing (four pauses), poll 5 finds the port.
  EXPECT_EQ(clock.sleeps, 6);
  EXPECT_EQ(clock.monotonicMs(), 300u);

  std::optional<std::string> node = platform::serial::resolveComName("COM31", platform::Registry::load());
  ASSERT_EQ(node, "/dev/ttyACM0");
  int fd = ::open(node->c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "ping", 4), 4);
  ::close(fd);
  char received[4] = {};
  ASSERT_EQ(::read(testbed.deviceFd("/dev/ttyACM0"), received, 4), 4);
  EXPECT_EQ(std::string(received, 4), "ping");
}

TEST_F(Finder, WithoutReleaseAPresentDriveGivesNoPortAndNoDeviceCall) {
  addAllDrives();
  testbed.add(usbtest::kControllerPort);
  Varnu::Str port = u"stale";
  findDeviceComPort(false, 0, port);
  EXPECT_TRUE(port.empty());
  EXPECT_TRUE(removal.calls.empty());
  EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(Finder, ADriveThatStaysIsReleasedOnceAndGivesNoPort) {
  addAllDrives();
  testbed.add(usbtest::kControllerPort);
  Varnu::Str port = u"stale";
  findDeviceComPort(true, 0, port);
  EXPECT_TRUE(port.empty());
  EXPECT_EQ(removal.calls, std::vector<std::string>{"allow /dev/sdb"});
  EXPECT_EQ(clock.sleeps, 40);
}

TEST_F(Finder, NothingAttachedGivesUpAfterFourSearchesOf41Listings) {
  testbed.add(usbtest::kOtherPorts);
  // An unreadable tty folder shows one box per listing: they count the listings.
  std::filesystem::path tty = testbed.root() / "sys" / "class" / "tty";
  std::filesystem::rename(tty, testbed.root() / "tty-away");
  std::ofstream(tty) << "not a folder";
  RecordingDialogs dialogs;
  Varnu::Str port = u"stale";
  findDeviceComPort(true, 0, port);
  EXPECT_TRUE(port.empty());
  EXPECT_EQ(dialogs.texts(RecordingDialogs::Box::Error).size(), 4u * 41u);
  EXPECT_EQ(clock.sleeps, 4 * 40);
}

TEST_F(Finder, APortWithoutControllerWordsIsNeverFound) {
  testbed.add(usbtest::kOtherPorts);
  Varnu::Str port;
  findDeviceComPort(true, 0, port);
  EXPECT_TRUE(port.empty());
  EXPECT_EQ(clock.monotonicMs(), 4u * 40u * 50u);
}

TEST_F(Finder, CountsControllerDrivesAndPortsAndAnUnreadableSourceAsNone) {
  addAllDrives();
  testbed.add(usbtest::kControllerPort);
  testbed.add(usbtest::kOtherPorts);
  EXPECT_EQ(countConnectedDevices(), 2);
  std::filesystem::remove(mountInfo);
  EXPECT_EQ(countConnectedDevices(), 1);
}

}  // namespace
