// The drive lines over a testbed of disks and a mount table of the test's own.
#include <gmock/gmock.h>

#include "framework/Excpt.h"
#include "links/usb/EjectUsb.h"
#include "links_usb/UsbFixture.h"

namespace {

using testing::ElementsAre;
using usbtest::str;

constexpr uint64_t kMiB = 1024 * 1024;

class DriveLines : public usbtest::UsbFixture {
 protected:
  void SetUp() override {
    addAllDrives();
    space.spaces = {{"/", {999, 1000}},
                    {"/media/user/MY STICK", {1000, 2000000000000}},
                    {"/media/user/BACKUP", {kMiB, 1024 * kMiB}},
                    {"/media/user/DISC", {0, 700 * kMiB}},
                    {"/media/Kelm", {kMiB, kMiB}}};
  }

  // Lists the kinds asked for and returns the texts, checking on the way that each line begins
  // with its own root.
  std::vector<Varnu::Str> texts(bool removable, bool fixed, bool cdrom) {
    ::DriveList list;
    Liste_USB(&list, removable, fixed, cdrom);
    std::vector<Varnu::Str> result;
    for (const DriveLine& line : list) {
      EXPECT_EQ(line.text.substr(0, line.root.size()), line.root);
      result.push_back(line.text);
    }
    return result;
  }
};

// A volume without a label leaves the line ending in the blank after the closing parenthesis.
const char* const kRoot = "/ ATA Samsung SSD 870 1B6Q Hard Disk ext4 ( 999.00 octet(s) / 0.98 Ko ) ";
const char* const kStick = "/media/user/MY STICK/ Kelm Tavrix Drive 1.00 Removable device vfat ( 0.98 Ko / 1.82 To ) MY STICK";
const char* const kBackup = "/media/user/BACKUP/ WD Elements 25A2 1014 Disk Removable External ext4 ( 1.00 Mo / 1.00 Go ) BACKUP";
const char* const kDisc = "/media/user/DISC/ HL-DT-STDVDRAM GH24NSD1 LG00 Device CD-ROM / DVD-ROM iso9660 ( 0.00 octet(s) / 700.00 Mo ) DISC";
const char* const kSecond = "/media/Kelm/ ATA Samsung SSD 870 1B6Q Hard Disk ext4 ( 1.00 Mo / 1.00 Mo ) ";
// An unmounted partition has its device path for a root. Its file system type is empty, which
// leaves two blanks before the parenthesis, and both sizes read 0 Go.
const char* const kSpare = "/dev/sdc2 WD Elements 25A2 1014 Disk Removable External  ( 0 Go / 0 Go ) SPARE";
const char* const kCardReader = "/dev/sdd Generic-SD/MMC 1.00 Removable device  ( 0 Go / 0 Go ) Lecteur Vide";

TEST_F(DriveLines, GoldenLinesOfEveryKind) {
  // Mounted volumes come first, the unmounted devices after them.
  EXPECT_THAT(texts(true, true, true), ElementsAre(str(kRoot), str(kStick), str(kBackup), str(kDisc), str(kSecond),
                                                   str(kSpare), str(kCardReader)));
}

TEST_F(DriveLines, OnlyTheKindsAskedFor) {
  // The three calls share out the seven lines without overlap, 2 + 4 + 1. The external WD disk
  // counts as fixed, although its text calls it removable.
  EXPECT_THAT(texts(true, false, false), ElementsAre(str(kStick), str(kCardReader)));
  EXPECT_THAT(texts(false, true, false), ElementsAre(str(kRoot), str(kBackup), str(kSecond), str(kSpare)));
  EXPECT_THAT(texts(false, false, true), ElementsAre(str(kDisc)));
}

TEST_F(DriveLines, NetworkVirtualAndStaleMountsAreNeverAskedForTheirSpace) {
  texts(true, true, true);
  // The match is exact, so it also shows that the unmounted /dev/sdc2 and /dev/sdd are not asked,
  // and that each mount is asked once.
  EXPECT_THAT(space.asked, ElementsAre("/", "/media/user/MY STICK", "/media/user/BACKUP", "/media/user/DISC", "/media/Kelm"));
}

TEST_F(DriveLines, AppendsToWhatTheListHolds) {
  ::DriveList list{{u"kept", u"kept", u""}};
  Liste_USB(&list, false, false, true);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].text, str("kept"));
  EXPECT_EQ(list[1].root, str("/media/user/DISC/"));
}

TEST_F(DriveLines, AnUnreadableMountTableThrows) {
  // The table's file is removed after the fixture has set it up, so the listing itself meets the
  // failure and must pass it on as an exception, not as an empty list.
  std::filesystem::remove(mountInfo);
  ::DriveList list;
  EXPECT_THROW(Liste_USB(&list, true, true, true), Varnu::DeviceError);
}

TEST_F(DriveLines, ReleaseLiftsTheLockOfRemovableAndCdDisksOnly) {
  struct Case {
    const char* root;
    bool result;
    std::vector<std::string> calls;
  };
  // The root of a mounted partition leads to its whole disk, and an unmounted device is found by
  // its path. A fixed disk, even an external one, and an unknown root give false without any call.
  for (const Case& c : {Case{"/media/user/MY STICK/", true, {"allow /dev/sdb"}},
                        Case{"/media/user/DISC/", true, {"allow-cd /dev/sr0"}},
                        Case{"/dev/sdd", true, {"allow /dev/sdd"}},
                        Case{"/media/user/BACKUP/", false, {}},
                        Case{"/", false, {}},
                        Case{"/media/user/GONE/", false, {}}}) {
    SCOPED_TRACE(c.root);
    // The hook records over all cases, so it is emptied before each one.
    removal.calls.clear();
    EXPECT_EQ(PhysicalRemovalVolume(str(c.root)), c.result);
    EXPECT_EQ(removal.calls, c.calls);
  }
}

TEST_F(DriveLines, ADriveWhoseDeviceLeftIsNoDrive) {
  // Only the device leaves the testbed; the test does not touch the mount table. A mount whose
  // disk is gone must not yield a line.
  testbed.remove(usbtest::kControllerDrivePath);
  std::vector<Varnu::Str> lines = texts(true, false, false);
  EXPECT_THAT(lines, ElementsAre(str(kCardReader)));
}

}  // namespace
