// Recognition of the controller in list entries, and the port name taken from an entry.
#include <gmock/gmock.h>

#include "links/usb/UsbDeviceFinder.h"

namespace {

using Varnu::Str;

TEST(UsbWords, PortWordsMatchInAnyCaseWithTheirTwoBlanks) {
  struct Case {
    const char16_t* entry;
    bool matches;
  };
  // The two blanks before _ACM belong to the word: the same entry with a single blank is not
  // recognised.
  for (Case c : {Case{u"GigaDevice gd32 Virtual COM (COM31)", true}, Case{u"Kelm Device (COM31) TAVRIX  _ACM", true},
                 Case{u"Kelm Device (COM31) Tavrix  _ACM", true}, Case{u"Kelm Device (COM31) Tavrix _ACM", false},
                 Case{u"STMICROELECTRONICS Virtual COM Port (COM32)", true},
                 Case{u"Communications Port (COM1)", false}}) {
    // An unrelated port stands first, so a match has to be reported as index 1 and cannot be
    // confused with a default of 0.
    TextList list{Str(u"serial8250 (COM2)"), Str(c.entry)};
    EXPECT_EQ(countDevicePorts(&list), c.matches ? 1 : 0) << Str(c.entry).toUtf8();
    EXPECT_EQ(findDevicePort(&list), c.matches ? 1 : -1) << Str(c.entry).toUtf8();
  }
}

// Mount points and volume labels are names people chose; only the disk's vendor and model say who
// made it.
TEST(UsbWords, TheMakerWordCountsInTheDisksVendorAndModelOnly) {
  // The first three drives carry the maker's word only in the mount point or label, once inside a
  // longer word. The fourth has it in vendor and model, in capitals.
  DriveList drives{
      {u"/media/Kelm/ ATA Samsung SSD Hard Disk ext4 ( 1.00 Mo / 1.00 Mo ) ", u"/media/Kelm/", u"ATA Samsung SSD"},
      {u"/media/user/KELM_BACKUP/ SanDisk Cruzer Blade 1.00 Removable device vfat ( 0 Go / 0 Go ) KELM_BACKUP",
       u"/media/user/KELM_BACKUP/", u"SanDisk Cruzer Blade"},
      {u"/media/user/SKELMORLIE/ SanDisk Cruzer Blade 1.00 Removable device vfat ( 0 Go / 0 Go ) SKELMORLIE",
       u"/media/user/SKELMORLIE/", u"SanDisk Cruzer Blade"},
      {u"/media/user/STICK/ KELM Tavrix Drive 1.00 Removable device vfat ( 0 Go / 0 Go ) STICK",
       u"/media/user/STICK/", u"KELM Tavrix Drive"}};
  EXPECT_EQ(countDeviceDrives(&drives), 1);
  EXPECT_EQ(findDeviceDrive(&drives), 3);
  // Without the real one only the three decoys are left, and none of them may count.
  drives.pop_back();
  EXPECT_EQ(countDeviceDrives(&drives), 0);
  EXPECT_EQ(findDeviceDrive(&drives), -1);
}

// A null list is a permitted argument: the counts give 0 and the searches -1, the same answers as
// for a list without a match.
TEST(UsbWords, NoListCountsNothingAndFindsNothing) {
  EXPECT_EQ(countDeviceDrives(nullptr), 0);
  EXPECT_EQ(countDevicePorts(nullptr), 0);
  EXPECT_EQ(findDeviceDrive(nullptr), -1);
  EXPECT_EQ(findDevicePort(nullptr), -1);
}

TEST(PortOfEntry, TakesAtMostTenCharactersFromComToTheParenthesis) {
  struct Case {
    const char16_t* entry;
    const char16_t* port;
  };
  // COM123456789 has twelve characters and is cut to the ten of COM1234567. A missing closing
  // parenthesis lets the name run to the end of the entry. An entry that opens with the
  // parenthesis comes back whole, just like one that names no port.
  for (Case c : {Case{u"USB Serial Device (COM12) Tavrix  _ACM", u"COM12"},
                 Case{u"Kelm Tavrix  _ACM (COM123456789)", u"COM1234567"}, Case{u"GD32 (COM7", u"COM7"},
                 Case{u"(COM5) GD32", u"(COM5) GD32"}, Case{u"GD32 without a port", u"GD32 without a port"}}) {
    EXPECT_EQ(portOfEntry(c.entry), Str(c.port)) << Str(c.entry).toUtf8();
  }
}

}  // namespace
