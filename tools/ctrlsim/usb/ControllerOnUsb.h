#pragma once
// The simulated controller as a USB device for programs started from a shell: a umockdev test bed
// (the one the USB tests use) lays out its CDC port in sysfs with a device node the simulator
// serves, and the programs that ctrlsim starts under umockdev-wrapper see that bed as the
// machine's /sys and /dev. When the port leaves the bus the controller shows its drive, a FAT
// volume holding its report (whose /dev node is a file of the bed, which mtools reads); a program
// that lifts the drive's medium-removal lock (the ioctl reaches the bed) lets the port come back
// as a new node. Each node is bound, under the COM name the port map gives it automatically,
// beside the simulator's side channel, so that the program's port reaches it.
#include <glib-object.h>
#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/TestbedUsbPresence.h"
#include "support/UsbTestbed.h"
#include "tools/ctrlsim/sim/ComBinding.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace ctrlsim {

// True when this process runs with umockdev's preload library; otherwise a test bed would not
// stand in for /sys and /dev, neither here nor in the programs started from here.
bool underUmockdev();

class ControllerOnUsb : public UsbPresence {
 public:
  ControllerOnUsb(std::string registryPath, std::string socketPath);
  ~ControllerOnUsb();
  ControllerOnUsb(const ControllerOnUsb&) = delete;
  ControllerOnUsb& operator=(const ControllerOnUsb&) = delete;

  // The simulator's options for this port: its pty, its presence and its side channel.
  void configure(SimulatorOptions& options);
  // Binds the COM name of the port's node as it is now; what a takeover reports, or nothing.
  std::string bind(const std::string& node);
  const std::string& comName() const { return comName_; }
  // Waits, at most the given time, until the port has left the bus for the first time: a
  // program started before would find the port that is about to leave.
  bool waitUntilAway(std::chrono::milliseconds most);

  void leave(const std::string& report, bool readable) override;
  void leaveWithoutDrive() override;
  std::optional<Port> comeBack() override { return presence_.comeBack(); }

 private:
  static gboolean onIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);

  std::string registryPath_;
  std::string socketPath_;
  usbtest::UsbTestbed testbed_;
  usbtest::TestbedUsbPresence presence_{testbed_};
  UMockdevIoctlBase* driveHandler_;
  std::unique_ptr<ComBinding> binding_;
  std::string comName_;
  std::mutex lock_;
  std::condition_variable left_;
  bool away_ = false;
};

}  // namespace ctrlsim
