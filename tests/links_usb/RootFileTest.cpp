// A drive the user may not read, mounted or not: the file is unreadable, and the failure names
// the folder or device and the system's reason, for the log. Run as a user without root rights,
// since root reads everything. A volume whose boot sector is not FAT's is unreadable too.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "links/usb/RootFile.h"
#include "support/FatVolume.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;

class RootFileRights : public ::testing::TestWithParam<bool> {
 protected:
  RootFileRights() { fs::permissions(folder.path(), fs::perms(0755)); }
  testsupport::TempFolder folder;
};

TEST_P(RootFileRights, AVolumeTheUserMayNotReadIsUnreadableWithTheReason) {
  const bool mounted = GetParam();
  std::string root;
  fs::path closed;
  if (mounted) {
    closed = folder / "stick";
    fs::create_directory(closed);
    testsupport::TempFolder::write(closed / "INFO.TXT", "report");
    root = closed.string() + "/";
  } else {
    closed = folder / "sdb1";
    usbtest::writeFatVolume(closed, "INFO.TXT", "report");
    root = closed.string();
  }
  fs::permissions(closed, fs::perms::none);
  const int outcome = testsupport::runUnprivileged([&root, &closed] {
    const RootFile file = readRootFile(root, "info.txt");
    std::cerr << file.failure << std::endl;
    if (file.found != RootFile::Found::unreadable) return 1;
    return file.failure.find(closed.string()) != std::string::npos && file.failure.find("Permission denied") != std::string::npos ? 0 : 2;
  });
  EXPECT_EQ(outcome, 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, RootFileRights, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Mounted" : "NotMounted"); });

// A boot sector spoilt, the rest of the volume as it was: mtools lists such a volume as an empty
// drive, which would pass for a controller without a report.
struct SpoiltBootSector {
  const char* name;
  size_t offset;
  std::string bytes;
};

class RootFileBootSector : public ::testing::TestWithParam<SpoiltBootSector> {
 protected:
  testsupport::TempFolder folder;
};

TEST_P(RootFileBootSector, IsUnreadableNotAVolumeWithoutTheFile) {
  const fs::path node = folder / "sdb1";
  usbtest::writeFatVolume(node, "INFO.TXT", "report");
  std::string volume = testsupport::TempFolder::read(node);
  volume.replace(GetParam().offset, GetParam().bytes.size(), GetParam().bytes);
  testsupport::TempFolder::write(node, volume);
  const RootFile file = readRootFile(node.string(), "info.txt");
  EXPECT_EQ(file.found, RootFile::Found::unreadable);
  EXPECT_EQ(file.failure, node.string() + ": no FAT file system on the volume");
}

INSTANTIATE_TEST_SUITE_P(Sectors, RootFileBootSector,
                         ::testing::Values(SpoiltBootSector{"NoSignature", 510, std::string("\x00\x00", 2)},
                                           SpoiltBootSector{"OddSectorSize", 11, std::string("\x00\x03", 2)},
                                           SpoiltBootSector{"NoSectorsPerCluster", 13, std::string(1, '\0')},
                                           SpoiltBootSector{"NoFats", 16, std::string(1, '\0')},
                                           SpoiltBootSector{"AllZero", 0, std::string(512, '\0')}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
