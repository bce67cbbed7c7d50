#pragma once
// The kernel's mount table as /proc/self/mountinfo gives it. The path is a parameter so that a
// test reads a fixture of its own: nothing else can stand in for the mount table.
#include <string>
#include <string_view>
#include <vector>

namespace platform::storage {

inline constexpr const char* kMountInfoPath = "/proc/self/mountinfo";

struct MountEntry {
  std::string device;      // "8:17", the device number of the mounted file system
  std::string root;        // the folder of the file system that is mounted ("/" for all of it)
  std::string mountPoint;  // escapes decoded: "/media/user/MY STICK"
  std::string fsType;      // "vfat"
  std::string source;      // "/dev/sdb1", or a server path for a network mount
};

// The entries in the file's order; lines that cannot be read are skipped. Throws
// std::runtime_error when the file cannot be opened.
std::vector<MountEntry> readMountInfo(const std::string& path = kMountInfoPath);

// The kernel writes a blank, tab, newline and backslash in a mount field as \040, \011, \012
// and \134.
std::string decodeMountField(std::string_view field);

}  // namespace platform::storage
