#pragma once
// A simulated controller whose serial line stands for a USB device (a test bed's mocked CDC
// port): when a restart takes its port off the bus, the port's device leaves, and it comes back
// as a new device node that the simulator serves. In between the controller may show itself as
// a drive that the host must release first; until then it does not come back.
#include <optional>
#include <string>

namespace ctrlsim {

class UsbPresence {
 public:
  // A pty the simulator serves: its master (handed over) and the node the host opens.
  struct Port {
    int master;
    std::string node;
  };

  virtual ~UsbPresence() = default;
  // The simulator has let go of the port's line: its device leaves the bus. A drive that shows
  // meanwhile holds the controller's report, or, not readable, no file system at all.
  virtual void leave(const std::string& report, bool readable) = 0;
  // The port's device leaves the bus without a drive showing, and may come back at once: under
  // the next node, as Linux numbers a port anew while its old node is still held.
  virtual void leaveWithoutDrive() = 0;
  // The port's device is back, or nothing while it cannot come back yet.
  virtual std::optional<Port> comeBack() = 0;
};

}  // namespace ctrlsim
