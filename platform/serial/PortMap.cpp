/*
 * Maps COM names to device paths and back from two sources, the explicit lines of the registry and
 * a scan of sysfs. Both listings start in listTtys, which gives ttys with hardware their automatic
 * names; findSerialPorts drops those left without one, while listNamedPorts lays the explicit
 * lines over them. resolveComName goes from name to path and comNameOfDevice from path to name,
 * both trying the explicit lines first. No scan is kept between calls, so a device plugged in
 * later shows up in the next one.
 */
#include "platform/serial/PortMap.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/serial/PtyDevice.h"

namespace platform::serial {
namespace fs = std::filesystem;
namespace {

struct NameRange {
  const char* prefix;
  int firstCom;
  int count;
};
// The number ranges must not overlap, or two devices would share a name: ttyUSB ends at 11 + 20 -
// 1 = 30, one below the first ttyACM.
constexpr NameRange kRanges[] = {{"ttyS", 1, 10}, {"ttyUSB", 11, 20}, {"ttyACM", 31, 20}};

// Zero stands for no COM name, so "COM0" is refused along with "COMx"; leading zeros do not count,
// and "com07" gives 7.
int comNumber(const std::string& comName) {
  if (comName.size() < 4 || strncasecmp(comName.c_str(), "COM", 3) != 0) return 0;
  int number = 0;
  for (size_t i = 3; i < comName.size(); ++i) {
    // Tested before the multiplication, the limit keeps number at 1000009 or less, so a long run
    // of digits cannot overflow the int.
    if (comName[i] < '0' || comName[i] > '9' || number > 100000) return 0;
    number = number * 10 + (comName[i] - '0');
  }
  return number;
}

// A file that is missing or cannot be read gives an empty string, which callers take as no value.
std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// A legacy 8250 port is listed whether or not a UART answers at its address; type 0 is none.
bool hasHardware(const fs::path& ttyDir, const std::string& kernelName) {
  std::error_code error;
  if (!fs::exists(ttyDir / "device", error)) return false;
  if (kernelName.rfind("ttyS", 0) == 0) {
    std::string type = firstLine(ttyDir / "type");
    return !type.empty() && type != "0";
  }
  return true;
}

// The strings of the USB device above the tty: the interface's own, then the device's.
void readUsbStrings(const fs::path& ttyDir, SerialPortInfo& port) {
  std::error_code error;
  // The canonical path lies in the real device tree, so parent_path() climbs from the tty towards
  // its USB device instead of back to class/tty.
  fs::path dir = fs::canonical(ttyDir / "device", error);
  for (int depth = 0; !error && depth < 4 && dir.has_relative_path(); ++depth, dir = dir.parent_path()) {
    if (port.interface.empty() && fs::exists(dir / "interface", error)) port.interface = firstLine(dir / "interface");
    // idVendor marks the USB device itself; climbing past it would reach the hub above, which has
    // an idVendor of its own.
    if (fs::exists(dir / "idVendor", error)) {
      port.manufacturer = firstLine(dir / "manufacturer");
      port.product = firstLine(dir / "product");
      return;
    }
  }
}

std::string driverName(const fs::path& ttyDir) {
  std::error_code error;
  return fs::read_symlink(ttyDir / "device" / "driver", error).filename().string();
}

// Kernel names in the order a person counts them: "ttyS2" before "ttyS10".
bool kernelNameBefore(const std::string& a, const std::string& b) {
  // For a name of digits alone find_last_not_of gives npos, and adding 1 wraps it to 0: an empty
  // stem.
  size_t aStem = a.find_last_not_of("0123456789") + 1;
  size_t bStem = b.find_last_not_of("0123456789") + 1;
  int stemOrder = a.compare(0, aStem, b, 0, bStem);
  if (stemOrder != 0) return stemOrder < 0;
  // With equal stems the shorter number is the smaller, and at equal length text order is number
  // order, so nothing is converted and nothing can overflow.
  if (a.size() - aStem != b.size() - bStem) return a.size() - aStem < b.size() - bStem;
  return a < b;
}

std::vector<SerialPortInfo> listTtys(const std::string& sysfsRoot) {
  std::vector<SerialPortInfo> ports;
  fs::path classDir = fs::path(sysfsRoot) / "class" / "tty";
  std::error_code error;
  if (!fs::exists(classDir, error)) return ports;
  // Throws when the folder cannot be read: findSerialPorts and ttyWithNumber catch that,
  // listNamedPorts lets it through.
  for (const fs::directory_entry& entry : fs::directory_iterator(classDir)) {
    std::string kernelName = entry.path().filename().string();
    if (!hasHardware(entry.path(), kernelName)) continue;
    SerialPortInfo port{automaticComName(kernelName), "/dev/" + kernelName, kernelName, "", "", "", driverName(entry.path())};
    readUsbStrings(entry.path(), port);
    ports.push_back(port);
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return kernelNameBefore(a.kernelName, b.kernelName); });
  return ports;
}

// The node a device path leads to, followed link by link (the port map's by-id lines name links).
std::string nodeName(fs::path path) {
  std::error_code error;
  for (int hop = 0; hop < 8; ++hop) {
    fs::path target = fs::read_symlink(path, error);
    if (error || target.empty()) break;
    // A relative target counts from the link's own folder: /dev/serial/by-id/x with the target
    // ../../ttyACM0 becomes /dev/ttyACM0 once normalized.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path.lexically_normal().filename().string();
}

// The bindings are searched before the automatic name is dropped, so a device bound to its own
// automatic name keeps it. With COM31 bound to /dev/ttyUSB0, ttyUSB0 becomes COM31 and ttyACM0,
// whose automatic name that is, gets none.
std::string portMapName(const SerialPortInfo& port, const std::vector<PortMapEntry>& explicitNames) {
  for (const PortMapEntry& entry : explicitNames)
    if (nodeName(entry.devicePath) == port.kernelName) return entry.comName;
  for (const PortMapEntry& entry : explicitNames)
    if (strcasecmp(entry.comName.c_str(), port.comName.c_str()) == 0) return "";
  return port.comName;
}

fs::path canonicalOrEmpty(const std::string& path) {
  std::error_code error;
  fs::path node = fs::canonical(path, error);
  return error ? fs::path() : node;
}

// node must not be empty: an explicit line whose device is absent also gives an empty path and
// would match.
std::string explicitNameOf(const fs::path& node, const Registry& registry) {
  for (const PortMapEntry& entry : portMap(registry))
    if (canonicalOrEmpty(entry.devicePath) == node) return entry.comName;
  return "";
}

// The kernel's "major:minor" of a device, as a tty's sysfs folder gives it in its dev file.
std::string deviceNumber(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// Matched by device number, so that a node udev made under another name is found as well.
std::optional<SerialPortInfo> ttyWithNumber(dev_t device, const Registry& registry, const std::string& sysfsRoot) {
  std::vector<SerialPortInfo> ports;
  try {
    ports = listNamedPorts(registry, sysfsRoot);
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
  for (const SerialPortInfo& port : ports)
    if (firstLine(fs::path(sysfsRoot) / "class" / "tty" / port.kernelName / "dev") == deviceNumber(device)) return port;
  return std::nullopt;
}

}  // namespace

std::string automaticComName(const std::string& kernelName) {
  for (const NameRange& range : kRanges) {
    std::string prefix = range.prefix;
    if (kernelName.size() <= prefix.size() || kernelName.compare(0, prefix.size(), prefix) != 0) continue;
    std::string digits = kernelName.substr(prefix.size());
    // "ttySAC0" has the prefix ttyS but fails here on "AC0", and the limit of three digits keeps
    // std::stoi from throwing.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) || digits.size() > 3)
      return "";
    int number = std::stoi(digits);
    if (number >= range.count) return "";
    return "COM" + std::to_string(range.firstCom + number);
  }
  return "";
}

std::vector<SerialPortInfo> findSerialPorts(const std::string& sysfsRoot, std::vector<std::string>* unnamed) {
  std::vector<SerialPortInfo> ports;
  try {
    ports = listTtys(sysfsRoot);
  } catch (const fs::filesystem_error&) {
    return ports;
  }
  std::erase_if(ports, [unnamed](const SerialPortInfo& port) {
    if (!port.comName.empty()) return false;
    if (unnamed != nullptr) unnamed->push_back(port.kernelName);
    return true;
  });
  // Sorted by number, since as text COM10 would come before COM2.
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return comNumber(a.comName) < comNumber(b.comName);
  });
  return ports;
}

std::vector<SerialPortInfo> listNamedPorts(const Registry& registry, const std::string& sysfsRoot) {
  std::vector<SerialPortInfo> ports = listTtys(sysfsRoot);
  std::vector<PortMapEntry> explicitNames = portMap(registry);
  for (SerialPortInfo& port : ports) port.comName = portMapName(port, explicitNames);
  return ports;
}

std::optional<std::string> resolveComName(const std::string& comName, const Registry& registry,
                                          const std::string& sysfsRoot) {
  for (const PortMapEntry& entry : portMap(registry))
    if (strcasecmp(entry.comName.c_str(), comName.c_str()) == 0) return entry.devicePath;
  int number = comNumber(comName);
  if (number == 0) return std::nullopt;
  for (const SerialPortInfo& port : findSerialPorts(sysfsRoot))
    if (comNumber(port.comName) == number) return port.devicePath;
  return std::nullopt;
}

DeviceComName comNameOfDevice(const std::string& devicePath, const Registry& registry, const std::string& sysfsRoot) {
  const fs::path node = canonicalOrEmpty(devicePath);
  struct stat info;
  if (node.empty() || ::stat(node.c_str(), &info) != 0) return {DeviceNaming::missing, ""};
  if (!S_ISCHR(info.st_mode)) return {DeviceNaming::notSerialDevice, ""};
  // The explicit lines come before the sysfs lookup because a pseudo-terminal has no entry there
  // and can get a name only from them.
  if (std::string name = explicitNameOf(node, registry); !name.empty()) return {DeviceNaming::named, name};
  if (const std::optional<SerialPortInfo> tty = ttyWithNumber(info.st_rdev, registry, sysfsRoot))
    return tty->comName.empty() ? DeviceComName{DeviceNaming::unnamed, ""} : DeviceComName{DeviceNaming::named, tty->comName};
  if (isPtySlaveDevice(info.st_rdev)) return {DeviceNaming::unnamed, ""};
  return {DeviceNaming::notSerialDevice, ""};
}

}  // namespace platform::serial
