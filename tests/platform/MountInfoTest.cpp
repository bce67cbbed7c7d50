// The mount table parser, on lines as the kernel writes them.
#include <gmock/gmock.h>

#include "platform/storage/BlockDevices.h"
#include "platform/storage/MountInfo.h"
#include "support/TempFolder.h"

namespace {

namespace st = platform::storage;

// The first line has two optional fields and the others none, so the parser must look for the lone
// "-" to find the file system type. Four lines give three entries in file order, because the
// broken one is skipped without an error.
TEST(MountInfo, ReadsFieldsAfterTheOptionalOnesAndDecodesEscapes) {
  testsupport::TempFolder folder;
  testsupport::TempFolder::write(folder / "mountinfo",
                                 "26 21 8:17 / /media/user/MY\\040STICK rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
                                 "broken line\n"
                                 "25 21 8:2 /srv/a\\134b /var/www rw - ext4 /dev/sda2 rw\n"
                                 "23 21 0:50 / /mnt/share rw - nfs4 server:/export rw\n");
  std::vector<st::MountEntry> entries = st::readMountInfo((folder / "mountinfo").string());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].device, "8:17");
  EXPECT_EQ(entries[0].root, "/");
  EXPECT_EQ(entries[0].mountPoint, "/media/user/MY STICK");
  EXPECT_EQ(entries[0].fsType, "vfat");
  EXPECT_EQ(entries[0].source, "/dev/sdb1");
  EXPECT_EQ(entries[1].root, "/srv/a\\b");
  EXPECT_EQ(entries[2].source, "server:/export");
}

TEST(MountInfo, AMissingTableThrows) { EXPECT_THROW(st::readMountInfo("/nonexistent/mountinfo"), std::runtime_error); }

// An escape is a backslash and exactly three octal digits: \040 is 32, a space. One cut short, or
// with an 8 in it, stays as written.
TEST(MountInfo, EscapesDecode) {
  struct Case {
    const char* field;
    const char* text;
  };
  for (Case c : {Case{"a\\040b", "a b"}, Case{"tab\\011", "tab\t"}, Case{"\\134", "\\"}, Case{"end\\04", "end\\04"},
                 Case{"\\08x", "\\08x"}}) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(st::decodeMountField(c.field), c.text);
  }
}

// Labels use \x and two hex digits instead, so \x2f is a slash and the unfinished \x2 at the end
// is kept.
TEST(VolumeLabels, UdevEscapesDecode) {
  EXPECT_EQ(st::decodeLabel("MY\\x20STICK"), "MY STICK");
  EXPECT_EQ(st::decodeLabel("A\\x2fB\\x2"), "A/B\\x2");
}

// The decision rests on the kernel name alone, so no such device need exist here.
TEST(BlockDevices, LoopDeviceMapperAndRamDisksAreNoDrives) {
  for (const char* name : {"loop0", "dm-1", "ram0", "zram0"}) EXPECT_FALSE(st::isRealDisk(name)) << name;
  for (const char* name : {"sda", "nvme0n1", "sr0", "mmcblk0"}) EXPECT_TRUE(st::isRealDisk(name)) << name;
}

}  // namespace
