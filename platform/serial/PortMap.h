#pragma once
// The port map: the whole system names serial ports "COMn". A name is bound to a device path by
// an explicit line of the registry file (by-id paths survive USB re-enumeration) or, failing
// that, by its automatic name: the tty devices found in sysfs get fixed names by kind and
// kernel number, so the same device keeps its name from run to run:
//   ttyS0..ttyS9     COM1..COM10
//   ttyUSB0..ttyUSB19 COM11..COM30
//   ttyACM0..ttyACM19 COM31..COM50
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace platform::serial {

struct SerialPortInfo {
  std::string comName;     // "COM31"
  std::string devicePath;  // "/dev/ttyACM0"
  std::string kernelName;  // "ttyACM0"
  // The USB strings as the device sends them (empty for a port that is no USB device).
  std::string manufacturer;
  std::string product;
  std::string interface;
  // The kernel driver bound to the tty's device ("serial8250", "cdc_acm", "ftdi_sio").
  std::string driver;
};

// The automatic name of a kernel tty name ("ttyACM0" gives "COM31"), or "".
std::string automaticComName(const std::string& kernelName);

// The ports present in <sysfsRoot>/class/tty that have an automatic name, by COM number; the
// kernel names of those present without one (ttyACM20 and on) go to unnamed when given.
std::vector<SerialPortInfo> findSerialPorts(const std::string& sysfsRoot = "/sys",
                                            std::vector<std::string>* unnamed = nullptr);

// Every tty in <sysfsRoot>/class/tty that has hardware behind it, in kernel-name order (ttyS2
// before ttyS10), named as the port map names it: a device that an explicit line binds (a by-id
// link is followed to its node) takes that line's name, and an automatic name that an explicit
// line gives to another device is dropped, so every name shown opens the device it is shown
// for. comName is empty for a device without a name. A missing class folder has no ports; one
// that cannot be read throws std::filesystem::filesystem_error.
std::vector<SerialPortInfo> listNamedPorts(const Registry& registry, const std::string& sysfsRoot = "/sys");

// The device path of a COM name (letter case ignored): the registry's explicit line first, then
// the automatic names.
std::optional<std::string> resolveComName(const std::string& comName, const Registry& registry,
                                          const std::string& sysfsRoot = "/sys");

// The COM name of a device path (a by-id link is followed to its node): the explicit line that
// leads to the same node, else the automatic name of the tty whose device number it has. A
// pseudo-terminal or a tty that neither names is unnamed; a path to anything else (a file,
// /dev/null, a console) is no serial device. Nothing is opened.
enum class DeviceNaming { named, missing, notSerialDevice, unnamed };
struct DeviceComName {
  DeviceNaming naming = DeviceNaming::missing;
  std::string comName;  // set when named
};
DeviceComName comNameOfDevice(const std::string& devicePath, const Registry& registry,
                              const std::string& sysfsRoot = "/sys");

}  // namespace platform::serial
