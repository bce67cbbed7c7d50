/*
 * Ejects a drive, its medium or the device that carries it, and reports the outcome in boxes.
 * Eject_USB locates the drive, reads its hot-plug traits and lets routeEject choose between the
 * two Eject_DevHotPlug routines. These locate the root again for themselves and repeat their hook
 * calls through tryRepeatedly. All device access goes through the removal hook of driveSources, so
 * replacing that hook redirects every operation here.
 */
#include <optional>

#include "framework/UserDialogs.h"
#include "links/usb/EjectUsb.h"
#include "platform/Clock.h"
#include "platform/Utf8.h"
#include "platform/storage/BlockDevices.h"

namespace st = platform::storage;
using usbdrives::kindOf;
using usbdrives::Located;
using Varnu::Str;

namespace {

const char16_t* const kSafeToRemove = u"Le matériel peut-être retiré en toute sécurité !";
const char16_t* const kDriveOpen = u"Le lecteur est ouvert !";
const char16_t* const kInUse = u"Le lecteur est en cours d'utilisation par un autre processus !";
const char16_t* const kInternal = u"Il est impossible d'éjecter un périphérique interne !";
const char16_t* const kNoDrive = u"No such drive";
// The vendor identification starts at byte 8 of the INQUIRY data.
constexpr size_t kInquiryVendorOffset = 8;

std::optional<Located> locate(const Str& root) {
  return usbdrives::locateDrive(driveSources().mountInfoPath, platform::utf16ToUtf8(root));
}

st::RemovalHook& hook() { return *driveSources().removal; }

// MediaHotplug keeps its default of false, so routeEject does not answer disk for information
// built here.
HotplugInfo hotplugInfo(const st::BlockVolume& volume) {
  HotplugInfo info;
  info.MediaRemovable = volume.mediaRemovable;
  info.DeviceHotplug = volume.bus != st::Bus::other;
  return info;
}

// One try: the hold is let go whatever happened, so that the next try can take it again.
bool takeMediumOut(const Located& drive) {
  // Without the hold there is nothing to release, so this is the one exit that skips unlockVolume.
  if (!hook().lockVolume(drive.volume.node())) return false;
  // The steps run in this order and stop at the first failure, so the medium is not ejected while
  // its file system could not be dismounted. The hold and the dismount concern the volume, the
  // last two steps the whole disk.
  bool out = hook().dismountVolume(drive.root) &&
             hook().allowMediumRemoval(drive.volume.diskNode(), kindOf(drive.volume) == DriveKind::cdrom) == 0 &&
             hook().ejectMedium(drive.volume.diskNode());
  // unlockVolume stands on the left so that it runs even when out is false. A failed unlock makes
  // the try count as failed too.
  return hook().unlockVolume(drive.volume.node()) && out;
}

// Sleeps after every failed try, the last included: 3 tries 500 ms apart take at least 1500 ms to
// give up. With tries at 0 or below, attempt is not called and the result is false. delayMs must
// not be negative, as the cast would turn -1 into 4294967295 ms.
template <typename Try>
bool tryRepeatedly(int tries, int delayMs, Try attempt) {
  for (int i = 0; i < tries; ++i) {
    if (attempt()) return true;
    platform::clock().sleepMs(static_cast<uint32_t>(delayMs));
  }
  return false;
}

std::string nulTerminated(const std::string& data, size_t from) {
  if (from >= data.size()) return "";
  // Without a zero byte, find gives npos and the oversized count makes substr run to the end of
  // the data.
  return data.substr(from, data.find('\0', from) - from);
}

}  // namespace

// The order of the tests matters: a hot-plug device is settled before the medium is considered
// alone. deviceOnly therefore changes the answer only for a hot-plug device with a removable
// medium, from mediaThenDevice to device.
EjectRoute routeEject(const HotplugInfo& info, bool deviceOnly) {
  if (info.DeviceHotplug && info.MediaRemovable && !deviceOnly) return EjectRoute::mediaThenDevice;
  if (info.DeviceHotplug) return EjectRoute::device;
  if (info.MediaRemovable && info.MediaHotplug) return EjectRoute::disk;
  if (info.MediaRemovable) return EjectRoute::mediaOnly;
  return EjectRoute::internal;
}

bool Eject_USB(const Str& root, int tries, int delayMs, bool interactive, bool deviceOnly) {
  std::optional<Located> drive = locate(root);
  if (!drive) return false;
  switch (routeEject(hotplugInfo(drive->volume), deviceOnly)) {
    case EjectRoute::mediaThenDevice:
      return Eject_DevHotPlugMedia(root, tries, delayMs, interactive, false);
    case EjectRoute::device:
      return Eject_DevHotPlug(root, tries, delayMs, interactive, false);
    case EjectRoute::disk:
      return Eject_DevHotPlug(root, tries, delayMs, interactive, true);
    case EjectRoute::mediaOnly:
      return Eject_DevHotPlugMedia(root, tries, delayMs, interactive, true);
    case EjectRoute::internal:
      break;
  }
  // Shown whatever interactive says.
  Varnu::showWarning(kInternal);
  return false;
}

bool Eject_DevHotPlug(const Str& root, int tries, int delayMs, bool interactive, bool diskOnly) {
  std::optional<Located> drive = locate(root);
  if (!drive) return false;
  Str disk = DeviceNumberDrive(drive->volume.number, kindOf(drive->volume));
  // Empty when the volume has gone since it was located.
  if (disk.empty()) return false;
  std::string node = platform::utf16ToUtf8(disk);
  bool done = tryRepeatedly(tries, delayMs, [&] { return diskOnly ? hook().removeDisk(node) : hook().ejectDevice(node); });
  // Ejecting the whole device succeeds without a box; only the removal of a disk announces itself.
  if (done && diskOnly && interactive) Varnu::showInformation(kSafeToRemove);
  return done;
}

bool Eject_DevHotPlugMedia(const Str& root, int tries, int delayMs, bool interactive, bool mediaOnly) {
  std::optional<Located> drive = locate(root);
  if (!drive) return false;
  if (tryRepeatedly(tries, delayMs, [&] { return takeMediumOut(*drive); })) {
    if (interactive) Varnu::showInformation(mediaOnly ? kDriveOpen : kSafeToRemove);
    return true;
  }
  // Unless mediaOnly is set, the outcome is that of Eject_DevHotPlug, so the in-use warning
  // belongs to the medium-only case.
  if (!mediaOnly) return Eject_DevHotPlug(root, tries, delayMs, interactive, false);
  if (interactive) Varnu::showWarning(kInUse);
  return false;
}

Str DeviceNumberDrive(const std::string& deviceNumber, DriveKind kind) {
  // The kind only separates optical from other drives: asking for fixed also finds a removable
  // disk with that number.
  for (const st::BlockVolume& volume : st::listVolumes())
    if (volume.number == deviceNumber && (kindOf(volume) == DriveKind::cdrom) == (kind == DriveKind::cdrom))
      return Str(platform::utf8ToUtf16(volume.diskNode()));
  return Str();
}

bool GetDriveInfo(const Str& root) {
  std::optional<Located> drive = locate(root);
  if (!drive) {
    Varnu::showInfoBox(kNoDrive);
    return false;
  }
  st::InquiryReply reply = hook().inquiry(drive->volume.diskNode());
  // A reply of 8 bytes or fewer holds no vendor text and shows an empty box, yet still counts as
  // success.
  Varnu::showInfoBox(Str(platform::utf8ToUtf16(reply.ok ? nulTerminated(reply.data, kInquiryVendorOffset) : reply.error)));
  return reply.ok;
}
