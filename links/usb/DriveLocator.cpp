/*
 * Decides which block volumes count as drives and gives each its root. Mounted volumes come first
 * and leave their device numbers in a shared set, which then keeps the second pass from listing
 * them again as unmounted. Lookups by root repeat the whole scan, so they reflect the mounts of
 * that moment.
 */
#include "links/usb/DriveLocator.h"

#include <set>
#include <stdexcept>

#include "framework/Excpt.h"
#include "platform/Utf8.h"

namespace usbdrives {
namespace st = platform::storage;
namespace {

constexpr int kScsiTypeCdRom = 5;

// Gives every mounted root exactly one form: "/media/a" becomes "/media/a/", while "/" stays as it
// is.
std::string mountRoot(const std::string& mountPoint) {
  return !mountPoint.empty() && mountPoint.back() == '/' ? mountPoint : mountPoint + "/";
}

// Network and virtual file systems have no block device, so they never reach statvfs.
void addMounted(std::vector<Located>& drives, std::set<std::string>& mounted, const std::string& mountInfoPath) {
  for (const st::MountEntry& mount : st::readMountInfo(mountInfoPath)) {
    // The root test must come first: a bind mount of a folder would otherwise claim the device
    // number and hide the real mount after it.
    if (mount.root != "/" || !mounted.insert(mount.device).second) continue;
    std::optional<st::BlockVolume> volume = st::volumeOfNumber(mount.device);
    if (volume && st::isRealDisk(volume->diskName)) drives.push_back({*volume, mount, mountRoot(mount.mountPoint)});
  }
}

void addUnmounted(std::vector<Located>& drives, const std::set<std::string>& mounted) {
  for (const st::BlockVolume& volume : st::listVolumes())
    if (st::isRealDisk(volume.diskName) && isExternal(volume) && !mounted.count(volume.number))
      drives.push_back({volume, std::nullopt, volume.node()});
}

}  // namespace

std::vector<Located> locateDrives(const std::string& mountInfoPath) {
  std::vector<Located> drives;
  std::set<std::string> mounted;
  try {
    addMounted(drives, mounted, mountInfoPath);
  } catch (const std::runtime_error& error) {
    throw Varnu::DeviceError(__FILE__, __func__, __LINE__, Varnu::Str(platform::utf8ToUtf16(error.what())));
  }
  addUnmounted(drives, mounted);
  return drives;
}

// Compares the text exactly, so a mount point must be passed with its closing '/'.
std::optional<Located> locateDrive(const std::string& mountInfoPath, const std::string& root) {
  for (Located& drive : locateDrives(mountInfoPath))
    if (drive.root == root) return drive;
  return std::nullopt;
}

DriveKind kindOf(const st::BlockVolume& volume) {
  // Tested before mediaRemovable, since an optical drive with a removable medium would otherwise
  // be classed as removable.
  if (volume.scsiType == kScsiTypeCdRom) return DriveKind::cdrom;
  return volume.mediaRemovable ? DriveKind::removable : DriveKind::fixed;
}

// Independent of kindOf: a USB hard disk without a removable medium is fixed and still external.
bool isExternal(const st::BlockVolume& volume) { return volume.bus != st::Bus::other || volume.mediaRemovable; }

}  // namespace usbdrives
