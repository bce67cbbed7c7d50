#pragma once
// Which volumes of the machine are drives, and their roots: shared by the listing, the release
// and the eject routines.
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/BlockDevices.h"
#include "platform/storage/MountInfo.h"

// The kinds of drive the listing tells apart.
enum class DriveKind { removable, fixed, cdrom };

namespace usbdrives {

struct Located {
  platform::storage::BlockVolume volume;
  std::optional<platform::storage::MountEntry> mount;  // nothing for a volume that is not mounted
  std::string root;
};

// Mounts of a whole file system (a bind mount of one folder is no drive), first mount of each
// device, on a real disk still present, then the volumes of removable or hot-plug disks that are
// not mounted. Throws Varnu::DeviceError when the mount table cannot be read.
std::vector<Located> locateDrives(const std::string& mountInfoPath);

// The drive whose root is root, if any.
std::optional<Located> locateDrive(const std::string& mountInfoPath, const std::string& root);

DriveKind kindOf(const platform::storage::BlockVolume& volume);

// The disk sits on a hot-plug bus (USB, IEEE 1394) or takes a removable medium.
bool isExternal(const platform::storage::BlockVolume& volume);

}  // namespace usbdrives
