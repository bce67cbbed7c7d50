// The COM names the port boxes offer, from a registry file and a sysfs tree of the test's own.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/AppTestSupport.h"
#include "app/ComPortList.h"
#include "support/TempProgramLog.h"

using Varnu::Str;
namespace fs = std::filesystem;

namespace {

// Checks which COM names loadSystemCOMlist offers and what it logs, and which entry
// refreshPortList selects. Each test gets its own temporary folder: load writes the given port map
// into a registry file there and lists the ports against the folder's sys tree, which addTty and
// addUart fill beforehand. The tree stays between calls, so one test can list the same devices
// under different port maps.
class ComPortList : public ::testing::Test {
 protected:
  std::vector<Str> load(const std::string& values) {
    const fs::path file = folder / "registry";
    testsupport::TempFolder::write(file, "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n" + values);
    return loadSystemCOMlist(platform::Registry::load(file.string()), (folder / "sys").string());
  }

  // A legacy UART as sysfs shows it: ttyS2 gets the automatic name COM3.
  void addUart(const std::string& name) {
    addTty(name);
    testsupport::TempFolder::write(folder / "sys" / "class" / "tty" / name / "type", "4\n");
  }
  void addTty(const std::string& name) {
    const fs::path device = folder / "sys" / "devices" / "platform" / "serial8250" / name;
    fs::create_directories(device);
    fs::create_directories(folder / "sys" / "class" / "tty" / name);
    // The link goes in last because its parent directory has to exist; it leads from the class
    // entry to the device directory, as in real sysfs.
    fs::create_directory_symlink(device, folder / "sys" / "class" / "tty" / name / "device");
  }

  testsupport::TempFolder folder;
};

// COM1 to COM30, the list expected when neither the port map nor the sysfs tree yields a name.
std::vector<Str> fallback() {
  std::vector<Str> ports;
  for (int n = 1; n <= 30; ++n) ports.push_back(Str(u"COM") << n);
  return ports;
}

TEST_F(ComPortList, MapOrderNamesAndDuplicates) {
  struct Case {
    std::string values;
    std::vector<Str> ports;
  };
  // No tty is added here, so the names come from the map alone. COM100 is dropped, and the
  // fallback list appears just when nothing else is left: COM7 beside COM100 is enough to suppress
  // it.
  const Case cases[] = {
      {"COM10 = \"/dev/ttyUSB0\"\nCOM3 = \"/dev/ttyS9\"\n", {u"COM10", u"COM3"}},
      {"COM100 = \"/dev/ttyUSB1\"\n", fallback()},
      {"COM100 = \"/dev/ttyUSB1\"\nCOM7 = \"/dev/ttyUSB2\"\n", {u"COM7"}},
      {"com4 = \"/dev/ttyUSB0\"\n", {u"COM4"}},
      {"", fallback()},
      {"LPT1 = \"/dev/lp0\"\n", fallback()},
      {"COM5 = dword:00000005\n", fallback()},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.values), c.ports) << c.values;
}

TEST_F(ComPortList, AutomaticNamesFollowTheExplicitOnes) {
  addUart("ttyS2");
  addUart("ttyS0");
  EXPECT_EQ(load("COM7 = \"/dev/ttyUSB0\"\n"), (std::vector<Str>{u"COM7", u"COM1", u"COM3"}));
  // ttyS2 would be COM3, but the map has given that name to ttyUSB0, so ttyS2 drops out instead of
  // listing COM3 twice.
  EXPECT_EQ(load("COM3 = \"/dev/ttyUSB0\"\n"), (std::vector<Str>{u"COM3", u"COM1"}));
}

TEST_F(ComPortList, LogLines) {
  testsupport::TempProgramLog log;
  load("COM10 = \"/dev/ttyUSB0\"\n");
  const std::vector<std::string> entries = log.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_NE(entries[0].find("TfrmKestra::loadSystemCOMlist"), std::string::npos);
  EXPECT_NE(entries[0].find("Loading COM list"), std::string::npos);
  EXPECT_NE(entries[1].find("Get COM list from registry"), std::string::npos);
  EXPECT_NE(entries[2].find("/dev/ttyUSB0 = COM10"), std::string::npos);
}

// Automatic names end at ttyACM19 and ttyUSB19; a port past them that no line binds is named in
// one log line per listing.
TEST_F(ComPortList, PortsPastTheAutomaticNamesAreLoggedOncePerListing) {
  for (const char* name : {"ttyACM19", "ttyACM20", "ttyUSB20", "ttyACM21"}) addTty(name);
  testsupport::TempProgramLog log;
  // Ten ttyS, twenty ttyUSB and twenty ttyACM names make ttyACM19 the fiftieth, COM50.
  EXPECT_EQ(load("COM7 = \"/dev/ttyACM21\"\n"), (std::vector<Str>{u"COM7", u"COM50"}));
  load("");
  std::vector<std::string> unnamed;
  for (const std::string& entry : log.entries())
    if (entry.find("No COM name for") != std::string::npos) unnamed.push_back(entry.substr(entry.find("No COM name")));
  const std::string covered =
      " (automatic names cover ttyS0-9, ttyUSB0-19 and ttyACM0-19; bind others in the registry file's port map)";
  // ttyACM21 is missing from the first line because that listing bound it to COM7. The names come
  // sorted, not in the order the devices were added.
  EXPECT_EQ(unnamed, (std::vector<std::string>{"No COM name for ttyACM20, ttyUSB20" + covered,
                                               "No COM name for ttyACM20, ttyACM21, ttyUSB20" + covered}));
}

TEST(PortListRefresh, KeepsTheShownPort) {
  const std::vector<Str> ports{u"COM3", u"COM7"};
  EXPECT_EQ(refreshPortList(u"com7", ports).selected, 1);
  // A port that is gone, like an empty one, falls back to the first entry.
  EXPECT_EQ(refreshPortList(u"COM9", ports).selected, 0);
  EXPECT_EQ(refreshPortList(u"", ports).selected, 0);
}

}  // namespace
