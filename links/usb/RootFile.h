#pragma once
// A file in the root folder of a drive, by the root the drive list keeps for it: read at the mount
// point of a mounted volume (a root ending in '/'); else, as nothing mounts drives on a production
// line, from the FAT file system on the volume's /dev node through mtools (/usr/bin/mdir,
// /usr/bin/mtype), which the user may read once the project's udev rule gave the seat user and the
// dialout group the controller's disk. The name is matched without regard to letter case, as FAT
// matches it.
#include <cstddef>
#include <string>

struct RootFile {
  enum class Found { yes, absent, unreadable };
  Found found = Found::unreadable;
  std::string bytes;
  // The file of a mounted volume, which can be opened where it is; empty when read from a node.
  std::string path;
  // Why it could not be read: the folder, file or device and the error.
  std::string failure;
};

// A larger file is not read.
inline constexpr size_t kRootFileMaxBytes = 1 << 20;

RootFile readRootFile(const std::string& root, const std::string& name);
