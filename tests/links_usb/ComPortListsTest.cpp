// The port lists over a testbed: the controller's CDC port, a USB serial adapter, a legacy UART
// and a ghost one.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "links/usb/ComPortLists.h"
#include "links_usb/UsbFixture.h"
#include "support/RecordingDialogs.h"

namespace {

using testing::ElementsAre;
using testsupport::RecordingDialogs;
using usbtest::str;

// Puts the controller's port and the other ports into the testbed before each test; the tests then
// change the registry file or the folders to suit.
class ComPortLists : public usbtest::UsbFixture {
 protected:
  void SetUp() override {
    testbed.add(usbtest::kControllerPort);
    testbed.add(usbtest::kOtherPorts);
  }
};

TEST_F(ComPortLists, DetailedEntriesInKernelNameOrderWithoutTheGhostPort) {
  // The stale entry must be gone afterwards: the port lists replace what the list holds, unlike
  // the drive list, which appends. The expected order is that of ttyACM0, ttyS0 and ttyUSB0.
  TextList list{u"stale"};
  getCOMPortDetailedList(&list);
  EXPECT_THAT(list, ElementsAre(str("Kelm Tavrix  _ACM (COM31) Tavrix  _ACM"), str("serial8250 (COM1)"),
                                str("FTDI FT232R USB UART (COM11) Serial Converter")));
}

TEST_F(ComPortLists, AnExplicitLineNamesTheDeviceItsLinkLeadsTo) {
  std::filesystem::create_directories(testbed.root() / "dev" / "serial" / "by-id");
  // The link's target is relative to the by-id folder, so two steps up lead to dev/ttyUSB0 inside
  // the testbed and not to the machine's own /dev.
  std::filesystem::create_symlink("../../ttyUSB0", testbed.root() / "dev" / "serial" / "by-id" / "usb-FTDI-if00-port0");
  // The first line reaches ttyUSB0 through the link, the second gives the controller the name that
  // ttyS0 has by default.
  testsupport::TempFolder::write(registry.path(),
                                 "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
                                 "com7 = \"/dev/serial/by-id/usb-FTDI-if00-port0\"\n"
                                 "COM1 = \"/dev/ttyACM0\"\n");
  TextList detailed;
  getCOMPortDetailedList(&detailed);
  // ttyS0 loses COM1 to the controller, so no name in the list opens another device.
  EXPECT_THAT(detailed, ElementsAre(str("Kelm Tavrix  _ACM (COM1) Tavrix  _ACM"),
                                    str("FTDI FT232R USB UART (com7) Serial Converter")));
  TextList simple;
  getCOMPortSimpleList(&simple);
  // The simple list shows com7 in capitals, while the detailed one keeps the registry's spelling.
  EXPECT_THAT(simple, ElementsAre(str("COM1"), str("COM7")));
}

TEST_F(ComPortLists, SimpleListKeepsTwoDigitNamesOnly) {
  testsupport::TempFolder::write(registry.path(),
                                 "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
                                 "COM100 = \"/dev/ttyS0\"\n");
  TextList simple{u"stale"};
  getCOMPortSimpleList(&simple);
  // COM100 has three digits and is dropped here, but the detailed list below still carries it in
  // second place.
  EXPECT_THAT(simple, ElementsAre(str("COM31"), str("COM11")));
  TextList detailed;
  getCOMPortDetailedList(&detailed);
  EXPECT_EQ(detailed[1], str("serial8250 (COM100)"));
}

TEST_F(ComPortLists, AnUnreadableTtyFolderShowsAnErrorAndGivesNoEntries) {
  std::filesystem::path tty = testbed.root() / "sys" / "class" / "tty";
  std::filesystem::remove_all(tty);
  // A regular file in the folder's place makes the reading fail for root as well, whom permission
  // bits would not stop.
  std::ofstream(tty) << "not a folder";
  RecordingDialogs dialogs;
  TextList list{u"stale"};
  getCOMPortDetailedList(&list);
  EXPECT_TRUE(list.empty());
  std::vector<Varnu::Str> errors = dialogs.texts(RecordingDialogs::Box::Error);
  ASSERT_EQ(errors.size(), 1u);
  // Only the start of the message and the path in it are checked; the wording between them is left
  // open.
  EXPECT_EQ(errors[0].substr(0, 6), str("Error "));
  EXPECT_NE(errors[0].find(u"class/tty"), Varnu::Str::npos);
}

// Uses no fixture: with a null list both calls simply have to return.
TEST(ComPortListsWithoutList, DoNothing) {
  getCOMPortDetailedList(nullptr);
  getCOMPortSimpleList(nullptr);
}

}  // namespace
