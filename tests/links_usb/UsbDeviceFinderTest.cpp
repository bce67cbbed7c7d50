// The finder over a testbed whose devices come and go between polls, on a virtual clock.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "links/usb/UsbDeviceFinder.h"
#include "links_usb/UsbFixture.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/serial/PortMap.h"
#include "support/RecordingDialogs.h"
#include "support/TempProgramLog.h"

namespace {

using testsupport::RecordingDialogs;

// A USB stick of another maker, not mounted, on USB port 1-<port> as SCSI host <host>.
std::string stickRecords(int port, int host, const std::string& disk, int minor) {
  const std::string device = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port);
  const std::string scsi = device + "/1-" + std::to_string(port) + ":1.0/host" + std::to_string(host) + "/target" +
                           std::to_string(host) + ":0:0/" + std::to_string(host) + ":0:0:0";
  return "P: " + device + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n\n"
         "P: " + scsi + "\nE: SUBSYSTEM=scsi\nA: vendor=SanDisk \\n\nA: model=Cruzer Blade    \\n\nA: rev=1.00\\n\nA: type=0\n\n"
         "P: " + scsi + "/block/" + disk + "\nN: " + disk + "\nE: SUBSYSTEM=block\nE: DEVTYPE=disk\nA: dev=8:" +
         std::to_string(minor) + "\nA: removable=1\nA: size=15633408\nL: device=../../../" + std::to_string(host) +
         ":0:0:0\n\n"
         "P: " + scsi + "/block/" + disk + "/" + disk + "1\nN: " + disk + "1\nE: SUBSYSTEM=block\nE: DEVTYPE=partition\nA: dev=8:" +
         std::to_string(minor + 1) + "\nA: partition=1\n\n";
}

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
  // The texts of the search's log lines that start with prefix (after "USB search: ").
  std::vector<std::string> searchLines(const std::string& prefix = "") const {
    const std::string marker = "USB search: " + prefix;
    std::vector<std::string> lines;
    for (const std::string& entry : programLog.entries()) {
      const size_t at = entry.find(marker);
      if (at != std::string::npos) lines.push_back(entry.substr(at + 12));
    }
    return lines;
  }

  PollingClock clock;
  testsupport::TempProgramLog programLog;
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
  EXPECT_EQ(searchLines(), (std::vector<std::string>{
                               "controller drive /media/user/MY STICK/ (Kelm Tavrix Drive), releasing it",
                               "the drive left after 3 listing(s)", "found Kelm Tavrix  _ACM (COM31) Tavrix  _ACM",
                               "controller port COM31 after 2 search(es)"}));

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

// 164 listings of a tty folder that cannot be read: no box, one line in the program log, and the
// search polls on as long as it would for an empty list.
TEST_F(Finder, AnUnreadableTtyFolderIsLoggedOncePerSearchAndTheSearchGoesOn) {
  testbed.add(usbtest::kOtherPorts);
  std::filesystem::path tty = testbed.root() / "sys" / "class" / "tty";
  std::filesystem::rename(tty, testbed.root() / "tty-away");
  std::ofstream(tty) << "not a folder";
  RecordingDialogs dialogs;
  Varnu::Str port = u"stale";
  findDeviceComPort(true, 0, port);
  EXPECT_TRUE(port.empty());
  EXPECT_TRUE(dialogs.texts(RecordingDialogs::Box::Error).empty());
  EXPECT_EQ(clock.sleeps, 4 * 40);
  EXPECT_EQ(searchLines("the serial ports could not be listed: ").size(), 1u);
  EXPECT_EQ(searchLines(), (std::vector<std::string>{searchLines("the serial ports could not be listed: ")[0],
                                                     "no controller port after 4 search(es)"}));
}

TEST_F(Finder, AReleaseTheSystemRefusesIsLoggedWithItsErrno) {
  addAllDrives();
  removal.failures["allow"] = -1;
  removal.releaseError = EACCES;
  const ControllerSearch search = searchControllerPort();
  EXPECT_TRUE(search.port.empty());
  EXPECT_EQ(search.releaseError, EACCES);
  bool logged = false;
  for (const std::string& entry : programLog.entries())
    logged |= entry.find("Drive release: /dev/sdb refused the medium-removal release: errno 13 (Permission denied)") !=
              std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(searchLines(), (std::vector<std::string>{
                               "controller drive /media/user/MY STICK/ (Kelm Tavrix Drive), releasing it",
                               "the drive is still there after 40 listings",
                               "controller drive /media/user/MY STICK/ (Kelm Tavrix Drive), not released",
                               "no controller port after 2 search(es)"}));
}

TEST_F(Finder, APortWithoutControllerWordsIsNeverFound) {
  testbed.add(usbtest::kOtherPorts);
  Varnu::Str port;
  findDeviceComPort(true, 0, port);
  EXPECT_TRUE(port.empty());
  EXPECT_EQ(clock.monotonicMs(), 4u * 40u * 50u);
}

// Two ordinary sticks whose labels hold the maker word beside the controller: only the controller's
// drive and port count.
TEST_F(Finder, SticksLabelledWithTheMakerWordAreNoControllers) {
  addAllDrives();
  testbed.add(stickRecords(7, 9, "sde", 64));
  testbed.add(stickRecords(8, 10, "sdg", 96));
  testbed.addLabel("KELM_BACKUP", "sde1");
  testbed.addLabel("SKELMORLIE", "sdg1");
  testbed.add(usbtest::kControllerPort);
  DriveList drives;
  listUsbDrives(&drives);
  std::vector<std::string> labelled;
  for (const DriveLine& line : drives)
    if (line.text.toUtf8().find("KELM") != std::string::npos) labelled.push_back(platform::utf16ToUtf8(line.root));
  EXPECT_EQ(labelled, (std::vector<std::string>{"/dev/sde1", "/dev/sdg1"}));
  EXPECT_EQ(countDeviceDrives(&drives), 1);
  EXPECT_EQ(countConnectedDevices(), 2);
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
