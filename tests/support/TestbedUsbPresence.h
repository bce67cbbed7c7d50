#pragma once
// The simulated controller's USB presence on a umockdev test bed: its CDC port (kControllerPort)
// leaves the bus when the controller restarts and its drive (kControllerDrive) shows instead, a
// FAT volume with the controller's report as INFO.TXT in its root folder;
// once the host has released the drive (a removal hook of the USB finder's drive release calls
// driveReleased()), the drive goes and the port comes back as a new node the simulator serves.
// Give it to the simulator: SimulatorOptions::usb, with port() as its first line.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "support/FatVolume.h"
#include "support/TempFolder.h"
#include "support/UsbRecords.h"
#include "support/UsbTestbed.h"
#include "tools/ctrlsim/sim/UsbPresence.h"

namespace usbtest {

class TestbedUsbPresence : public ctrlsim::UsbPresence {
 public:
  explicit TestbedUsbPresence(UsbTestbed& testbed) : testbed_(testbed) { testbed_.add(portRecords()); }

  // The node the port has now.
  std::string node() const { return "/dev/" + ttyName(); }
  // The port's line as it is now: the simulator takes over a copy of the test bed's master.
  Port port() { return {::dup(testbed_.deviceFd(node())), node()}; }

  // Throws std::runtime_error when the drive's volume cannot be made; the drive is there all the
  // same, with an empty volume. An unreadable volume is all zeros, as a volume never formatted.
  void leave(const std::string& report, bool readable) override {
    released_ = false;
    driveShown_ = true;
    testbed_.removeRecords(portRecords());
    testbed_.add(kControllerDrive);
    const std::filesystem::path node = testbed_.root() / "dev" / kControllerVolumeNode;
    if (readable) writeFatVolume(node, "INFO.TXT", report);
    else testsupport::TempFolder::write(node, std::string(kUnreadableVolumeBytes, '\0'));
  }

  // umockdev 0.17 keeps a removed tty's node name taken, so the port comes back as ttyACM1,
  // ttyACM2, ..., as the kernel names a port that re-enumerates while its old node is held.
  void leaveWithoutDrive() override {
    driveShown_ = false;
    released_ = true;
    testbed_.removeRecords(portRecords());
  }

  std::optional<Port> comeBack() override {
    if (!released_) return std::nullopt;
    if (driveShown_) testbed_.removeRecords(kControllerDrive);
    ++generation_;
    testbed_.add(portRecords());
    return port();
  }

  // The host has lifted the drive's medium-removal lock: the controller may take its port back.
  void driveReleased() { released_ = true; }

 private:
  std::string ttyName() const { return "ttyACM" + std::to_string(generation_); }
  std::string portRecords() const { return std::regex_replace(kControllerPort, std::regex("ttyACM0"), ttyName()); }

  static constexpr size_t kUnreadableVolumeBytes = 1 << 20;

  UsbTestbed& testbed_;
  std::atomic<bool> released_{false};
  std::atomic<bool> driveShown_{false};
  std::atomic<int> generation_{0};
};

}  // namespace usbtest
