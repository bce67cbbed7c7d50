// COM names: explicit lines of the registry file first, then automatic names from sysfs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/serial/PortMap.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
namespace ps = platform::serial;

namespace {

// Makes missing parent folders and replaces old content. The added newline matches sysfs
// attributes, so readers must strip it before they compare or show a value.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text << "\n";
}

// A sysfs tree as the kernel lays it out for a legacy UART, an absent one, a USB serial
// adapter and a USB CDC-ACM device.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path tty = root / "class" / "tty";
    fs::path devices = root / "devices";
    addTty("ttyS0", devices / "platform" / "serial8250", "4");
    // Type 0 is how the kernel reports a port without a UART, so ttyS1 must not be listed though
    // its folder exists.
    addTty("ttyS1", devices / "platform" / "serial8250", "0");
    fs::path adapter = devices / "usb1" / "1-1";
    writeFile(adapter / "idVendor", "0403");
    writeFile(adapter / "manufacturer", "FTDI");
    writeFile(adapter / "product", "FT232R USB UART");
    writeFile(adapter / "1-1:1.0" / "interface", "Serial Converter");
    // This device link points one folder below the USB interface, while the ACM one points at the
    // interface itself. The lookup of names therefore has to climb a varying number of levels.
    addTty("ttyUSB0", adapter / "1-1:1.0" / "ttyUSB0", "");
    fs::path controller = devices / "usb1" / "1-2";
    writeFile(controller / "idVendor", "1234");
    writeFile(controller / "manufacturer", "KELM");
    // The double space and the underscore must come through unchanged.
    writeFile(controller / "product", "Tavrix  _ACM");
    writeFile(controller / "1-2:1.0" / "interface", "CDC Abstract Control Model");
    addTty("ttyACM2", controller / "1-2:1.0", "");
    // A virtual console has no device link, which sets it apart from ttys with hardware.
    fs::create_directories(tty / "tty0");
    // Real hardware whose number is past the automatic names, so it is left out of the list of
    // ports.
    addTty("ttyACM25", controller / "1-2:1.0", "");
  }

  // Several ttys may share a device folder, since creating one that exists does no harm. An empty
  // type writes no type file, as for the USB ttys here.
  void addTty(const std::string& name, const fs::path& device, const std::string& type) {
    fs::path dir = root / "class" / "tty" / name;
    fs::create_directories(dir);
    fs::create_directories(device);
    fs::create_directory_symlink(device, dir / "device");
    if (!type.empty()) writeFile(dir / "type", type);
  }

  // Each call overwrites the same file, so a case starts with its own lines only.
  platform::Registry registry(const std::string& lines) {
    fs::path file = root / "registry";
    writeFile(file, lines);
    return platform::Registry::load(file.string());
  }

  // Must stay ahead of root, which is initialised from it; it also removes the tree at the end.
  testsupport::TempFolder folder;
  fs::path root = folder.path();
};

// Each kind has its own block of numbers: ttyS n is COM n+1, ttyUSB n is COM n+11 and ttyACM n is
// COM n+31. So ttyUSB19 is COM30, right below ttyACM0 at COM31. A number past its block, another
// kind or a missing number gives an empty name.
TEST(AutomaticComName, NamesByKindAndKernelNumber) {
  struct Case {
    const char* kernel;
    const char* com;
  };
  for (Case c : {Case{"ttyS0", "COM1"}, Case{"ttyS9", "COM10"}, Case{"ttyS10", ""}, Case{"ttyUSB0", "COM11"},
                 Case{"ttyUSB19", "COM30"}, Case{"ttyACM0", "COM31"}, Case{"ttyACM19", "COM50"}, Case{"ttyACM20", ""},
                 Case{"tty0", ""}, Case{"ttyAMA0", ""}, Case{"ttyS", ""}, Case{"ttyUSBx", ""}}) {
    SCOPED_TRACE(c.kernel);
    EXPECT_EQ(ps::automaticComName(c.kernel), c.com);
  }
}

TEST_F(FakeSysfs, FindsThePortsThatHaveHardwareInNumberOrder) {
  std::vector<ps::SerialPortInfo> ports = ps::findSerialPorts(root.string());
  // Five ttys are left out or kept by these rules: ttyS1 has no UART, tty0 no device and ttyACM25
  // no name, which leaves three.
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].comName, "COM1");
  EXPECT_EQ(ports[0].devicePath, "/dev/ttyS0");
  // A legacy UART has no USB device above it, so the descriptive fields stay empty.
  EXPECT_EQ(ports[0].product, "");
  EXPECT_EQ(ports[1].comName, "COM11");
  EXPECT_EQ(ports[1].manufacturer, "FTDI");
  EXPECT_EQ(ports[1].interface, "Serial Converter");
  // ttyACM2 becomes COM33, 2 + 31.
  EXPECT_EQ(ports[2].comName, "COM33");
  EXPECT_EQ(ports[2].kernelName, "ttyACM2");
  EXPECT_EQ(ports[2].manufacturer, "KELM");
  EXPECT_EQ(ports[2].product, "Tavrix  _ACM");
  EXPECT_EQ(ports[2].interface, "CDC Abstract Control Model");
}

TEST_F(FakeSysfs, ExplicitLinesComeBeforeAutomaticNames) {
  platform::Registry map = registry(
      "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
      "COM11 = \"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0\"\n"
      "COM7 = \"/dev/pts/9\"\n");
  // COM11 is also the automatic name of ttyUSB0, and the explicit line wins. Its path is returned
  // as written.
  EXPECT_EQ(ps::resolveComName("COM11", map, root.string()), "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
  // Names match whatever their case.
  EXPECT_EQ(ps::resolveComName("com7", map, root.string()), "/dev/pts/9");
  EXPECT_EQ(ps::resolveComName("COM33", map, root.string()), "/dev/ttyACM2");
  EXPECT_EQ(ps::resolveComName("COM1", map, root.string()), "/dev/ttyS0");
  // COM2 would be ttyS1, which has no UART, so there is nothing to open; LPT1 is no COM name at
  // all.
  EXPECT_EQ(ps::resolveComName("COM2", map, root.string()), std::nullopt);
  EXPECT_EQ(ps::resolveComName("LPT1", map, root.string()), std::nullopt);
}

// Pseudo-terminals stand in for serial devices: only their device numbers tie them to ttys of the
// fake sysfs.
TEST_F(FakeSysfs, ADevicePathIsNamedByTheLineLeadingToItElseByItsTtysAutomaticName) {
  const testsupport::PtyPair adapterPty, pastTheNamesPty, unlistedPty;
  const std::string adapter = adapterPty.path(), pastTheNames = pastTheNamesPty.path(), unlisted = unlistedPty.path();
  // The dev file holds the device number, so the lookup can go from an opened path to its tty
  // whatever the path is called.
  writeFile(root / "class" / "tty" / "ttyUSB0" / "dev", adapterPty.deviceNumber());
  writeFile(root / "class" / "tty" / "ttyACM25" / "dev", pastTheNamesPty.deviceNumber());
  // Stands for the stable links that udev makes. Cases use it both as the path asked for and as
  // the path in a port map line, so the two must be compared by where they lead, not by their
  // text.
  const fs::path link = root / "usb-Maker_Controller-if00";
  fs::create_symlink(adapter, link);
  writeFile(root / "file", "x");
  using ps::DeviceNaming;
  struct Case {
    std::string path;
    std::string lines;
    DeviceNaming naming;
    std::string comName;
  };
  // Cases without this text have an empty registry and depend on the automatic name alone.
  const std::string portMap = "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n";
  const Case cases[] = {
      {adapter, "", DeviceNaming::named, "COM11"},
      {link.string(), "", DeviceNaming::named, "COM11"},
      {adapter, portMap + "COM7 = \"" + link.string() + "\"\n", DeviceNaming::named, "COM7"},
      {link.string(), portMap + "COM7 = \"" + adapter + "\"\n", DeviceNaming::named, "COM7"},
      {unlisted, portMap + "COM8 = \"" + unlisted + "\"\n", DeviceNaming::named, "COM8"},
      {pastTheNames, "", DeviceNaming::unnamed, ""},
      {unlisted, "", DeviceNaming::unnamed, ""},
      {"/dev/null", "", DeviceNaming::notSerialDevice, ""},
      {(root / "file").string(), "", DeviceNaming::notSerialDevice, ""},
      {root.string(), "", DeviceNaming::notSerialDevice, ""},
      {(root / "gone").string(), "", DeviceNaming::missing, ""},
  };
  // The outcomes differ for the caller: unnamed is a terminal with neither a line nor an automatic
  // name, notSerialDevice exists but is no terminal, and missing leads nowhere. The last three
  // kinds leave comName empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " with " + c.lines);
    const ps::DeviceComName name = ps::comNameOfDevice(c.path, registry(c.lines), root.string());
    EXPECT_EQ(name.naming, c.naming);
    EXPECT_EQ(name.comName, c.comName);
  }
}

// A system without the tree simply has no ports: an empty list, not an exception.
TEST(PortMap, AMissingSysfsHasNoPorts) { EXPECT_TRUE(ps::findSerialPorts("/nonexistent-sysfs").empty()); }

}  // namespace
