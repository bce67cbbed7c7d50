#pragma once
// Disks and their volumes as sysfs shows them (/sys/block, /sys/dev/block, read at their real
// paths; umockdev stands in for them in tests), and volume labels from /dev/disk/by-label.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::storage {

enum class Bus { other, usb, ieee1394 };

struct BlockVolume {
  std::string kernelName;  // "sdb1"; a disk without partitions is its own volume ("sr0")
  std::string number;      // "8:17"
  std::string diskName;    // "sdb"
  // The disk's SCSI peripheral type (5 for a CD or DVD drive), -1 when it has none.
  int scsiType = -1;
  bool mediaRemovable = false;
  Bus bus = Bus::other;
  // The disk's inquiry strings device/vendor, model and rev, each without its newline and
  // with its padding (8 + 16 + 4 bytes for a SCSI disk).
  std::string inquiry;
  // Its vendor and model alone: who made the disk, as the disk reports it.
  std::string identity;
  // The disk's size; 0 when a removable disk holds no medium.
  uint64_t diskSectors = 0;

  std::string node() const { return "/dev/" + kernelName; }
  std::string diskNode() const { return "/dev/" + diskName; }
};

// The volume of a device number ("8:17"); nothing when the device has left /sys/dev/block.
std::optional<BlockVolume> volumeOfNumber(const std::string& number);

// The volumes of every disk in /sys/block, disks in name order, each disk's partitions after it
// (a disk with partitions is no volume of its own).
std::vector<BlockVolume> listVolumes();

// Loop, device-mapper and RAM disks are no drives.
bool isRealDisk(const std::string& diskName);

// Volume labels by kernel name ("sdb1" -> "MY STICK"): /dev/disk/by-label's link names with
// udev's \x20 escapes decoded.
std::map<std::string, std::string> volumeLabels();

// udev writes characters unsafe in a link name as \xHH.
std::string decodeLabel(const std::string& linkName);

}  // namespace platform::storage
