// The shipped udev rule against the testbed's devices. udevadm cannot read mocked devices, so the
// test matches each line of the rule as udev does, reading sysfs through umockdev: every match key
// of a line must hold, the ATTRS{} keys on the device itself or on one of its parents, each value
// a glob pattern with '|' between alternatives and the attribute's trailing blanks ignored.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/UsbRecords.h"
#include "support/UsbTestbed.h"

namespace {

namespace fs = std::filesystem;

// One key of a rule line. ATTRS{idVendor}=="28e9" becomes the name ATTRS{idVendor}, braces
// included, the operator == and the value 28e9 without its quotes.
struct RuleKey {
  std::string name;
  std::string op;
  std::string value;
};
using RuleLine = std::vector<RuleKey>;

std::vector<RuleLine> readRule(const fs::path& file) {
  // The raw string needs a delimiter of its own because the pattern itself contains a closing
  // parenthesis followed by a quote.
  static const std::regex key(R"re(([A-Z]+(?:\{[^}]*\})?)\s*(==|!=|\+=|=)\s*"([^"]*)")re");
  std::vector<RuleLine> lines;
  std::ifstream in(file);
  for (std::string text; std::getline(in, text);) {
    // Only a '#' in the first column marks a comment. A line in which no key is recognised is
    // still kept, as an empty RuleLine, which matches() rejects.
    if (text.empty() || text[0] == '#') continue;
    RuleLine line;
    for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it)
      line.push_back({(*it)[1], (*it)[2], (*it)[3]});
    lines.push_back(line);
  }
  return lines;
}

// One fitting alternative is enough: "ttyACM*|sd?" against "sdb" fails on the first pattern and
// matches on the second. The comparison is case-sensitive and a pattern must cover the whole
// value.
bool globMatches(const std::string& patterns, const std::string& value) {
  std::istringstream alternatives(patterns);
  for (std::string pattern; std::getline(alternatives, pattern, '|');)
    if (fnmatch(pattern.c_str(), value.c_str(), 0) == 0) return true;
  return false;
}

std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  // For an empty or all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // result is empty. A file that cannot be opened ends the same way.
  return text.substr(0, text.find_last_not_of(" \t") + 1);
}

std::string ueventValue(const fs::path& device, const std::string& name) {
  std::ifstream in(device / "uevent");
  // The '=' is part of the prefix, so a longer name that merely begins with this one is not taken.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  return "";
}

// What the rule gives a device node when udev adds the device.
struct Access {
  std::string group;
  std::string mode;
  std::vector<std::string> tags;
  // Tags compare in order and with duplicates, so a tag added twice counts as a difference.
  bool operator==(const Access&) const = default;
};

void PrintTo(const Access& a, std::ostream* out) {
  *out << "group '" << a.group << "' mode '" << a.mode << "' tags";
  for (const std::string& tag : a.tags) *out << " " << tag;
}

class RuleMatcher {
 public:
  // Paths under /sys/class are links. Only the resolved path under /sys/devices has the device's
  // real parents above it, which parentAttributeMatches() climbs. A device that does not exist
  // makes canonical() throw.
  explicit RuleMatcher(const fs::path& device) : device_(fs::canonical(device)) {}

  // Runs the lines in file order: a later GROUP or MODE replaces an earlier one, tags add up, and
  // a GOTO takes effect from the next line on.
  Access apply(const std::vector<RuleLine>& rule) const {
    Access access;
    std::string skipTo;
    for (const RuleLine& line : rule) {
      if (!skipTo.empty()) {
        // The LABEL line ends the skipping but is itself passed over. It is recognised only when
        // LABEL is its first key; if the label never comes, the remaining lines have no effect.
        if (!line.empty() && line[0].name == "LABEL" && line[0].value == skipTo) skipTo.clear();
        continue;
      }
      if (!matches(line)) continue;
      for (const RuleKey& key : line) {
        if (key.name == "GROUP") access.group = key.value;
        if (key.name == "MODE") access.mode = key.value;
        if (key.name == "TAG" && key.op == "+=") access.tags.push_back(key.value);
        if (key.name == "GOTO") skipTo = key.value;
      }
    }
    return access;
  }

 private:
  bool matches(const RuleLine& line) const {
    bool anyMatchKey = false;
    for (const RuleKey& key : line) {
      if (key.op != "==" && key.op != "!=") continue;
      anyMatchKey = true;
      // KERNEL!="ttyACM*" on ttyACM0: holds() is true but the operator is not ==, so the two sides
      // differ and the line is rejected.
      if (holds(key) != (key.op == "==")) return false;
    }
    return anyMatchKey;
  }

  // Compares the value only; matches() applies the operator. A key not handled here fails the test
  // instead of quietly counting as unmatched.
  bool holds(const RuleKey& key) const {
    if (key.name == "ACTION") return globMatches(key.value, "add");
    if (key.name == "SUBSYSTEM") return globMatches(key.value, fs::read_symlink(device_ / "subsystem").filename());
    if (key.name == "KERNEL") return globMatches(key.value, device_.filename());
    if (key.name == "ENV{DEVTYPE}") return globMatches(key.value, ueventValue(device_, "DEVTYPE"));
    // "ATTRS{" takes 6 characters and the closing brace one more: ATTRS{idVendor} has 15, so
    // substr(6, 8) yields idVendor.
    if (key.name.rfind("ATTRS{", 0) == 0) return parentAttributeMatches(key.name.substr(6, key.name.size() - 7), key.value);
    ADD_FAILURE() << "a match key the test does not know: " << key.name;
    return false;
  }

  bool parentAttributeMatches(const std::string& attribute, const std::string& patterns) const {
    // Starts at the device itself and stops below /sys/devices; the has_relative_path() check ends
    // the climb at the root for a path outside that folder.
    for (fs::path dir = device_; dir != "/sys/devices" && dir.has_relative_path(); dir = dir.parent_path())
      if (fs::is_regular_file(dir / attribute) && globMatches(patterns, firstLine(dir / attribute))) return true;
    return false;
  }

  fs::path device_;
};

// A controller whose port strings come from its chip, in lower case.
constexpr const char* kLowerCasePort = R"(P: /devices/pci0000:00/0000:00:14.0/usb1/1-9
N: bus/usb/001/010
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device
A: idVendor=28e9
A: manufacturer=GigaDevice
A: product=gd32 Virtual ComPort

P: /devices/pci0000:00/0000:00:14.0/usb1/1-9/1-9:1.0
E: SUBSYSTEM=usb
E: DEVTYPE=usb_interface

P: /devices/pci0000:00/0000:00:14.0/usb1/1-9/1-9:1.0/tty/ttyACM1
N: ttyACM1
E: SUBSYSTEM=tty
L: device=../../../1-9:1.0

)";

struct DeviceCase {
  const char* name;
  const char* sysPath;
  bool controller;
};

class UdevRule : public ::testing::TestWithParam<DeviceCase> {
 protected:
  UdevRule() {
    // Every case sees all the devices at once, so a line meant for the controller is also tried on
    // its neighbours.
    for (const char* records : {usbtest::kControllerPort, usbtest::kOtherPorts, usbtest::kControllerDrive,
                                usbtest::kOtherDrives, kLowerCasePort})
      testbed.add(records);
  }
  usbtest::UsbTestbed testbed;
};

TEST_P(UdevRule, GivesTheControllersNodesToTheSeatUserAndTheDialoutGroupOnly) {
  const std::vector<RuleLine> rule = readRule(fs::path(KESTRA_SOURCE_DIR) / "tools/udev/70-kestra-controller.rules");
  // readRule() returns no lines for a file it cannot open, and the cases that expect no access
  // would then pass without testing anything.
  ASSERT_GE(rule.size(), 5u);
  const Access expected = GetParam().controller ? Access{"dialout", "0660", {"uaccess"}} : Access{};
  EXPECT_EQ(RuleMatcher(GetParam().sysPath).apply(rule), expected);
}

INSTANTIATE_TEST_SUITE_P(Devices, UdevRule,
                         ::testing::Values(DeviceCase{"ControllerPort", "/sys/class/tty/ttyACM0", true},
                                           DeviceCase{"LowerCaseChipPort", "/sys/class/tty/ttyACM1", true},
                                           DeviceCase{"SerialAdapter", "/sys/class/tty/ttyUSB0", false},
                                           DeviceCase{"Uart", "/sys/class/tty/ttyS0", false},
                                           DeviceCase{"ControllerDisk", "/sys/class/block/sdb", true},
                                           DeviceCase{"ControllerVolume", "/sys/class/block/sdb1", true},
                                           DeviceCase{"InternalDisk", "/sys/class/block/sda", false},
                                           DeviceCase{"UsbHardDisk", "/sys/class/block/sdc", false},
                                           DeviceCase{"DvdDrive", "/sys/class/block/sr0", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
