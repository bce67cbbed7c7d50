#pragma once
// The machine's drives as lines of text, and the release of a removable drive's medium. Linux
// has no drive letters: a drive's root is its mount point ending in '/' ("/media/user/STICK/"),
// or the /dev node of a volume that is not mounted, and every line keeps its root beside it so
// that callers take the root from there and never from the text.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/Str.h"
#include "links/usb/DriveLocator.h"
#include "platform/storage/MountInfo.h"
#include "platform/storage/RemovalHook.h"
#include "platform/storage/VolumeSpace.h"

// What one probe learns of a drive.
struct TDrive {
  Varnu::Str Volume;      // the root
  Varnu::Str VolumeName;  // the label; "Lecteur Vide" for a drive without medium
  Varnu::Str TailleLib;   // free space available to the user, as a size text
  Varnu::Str TailleTot;   // total size, as a size text
  Varnu::Str SystFich;    // the file system
  Varnu::Str Properties;  // vendor, product and revision of the disk
};

struct DriveLine {
  Varnu::Str text;
  Varnu::Str root;
  // The disk's vendor and model as the system reports them (never a label a user gave it).
  Varnu::Str identity;
};
using DriveList = std::vector<DriveLine>;

// Where the drive listing looks and what it may do. Tests set their own before any listing
// runs; the defaults are the machine's.
struct DriveSources {
  std::string mountInfoPath = platform::storage::kMountInfoPath;
  platform::storage::VolumeSpace* space = &platform::storage::systemVolumeSpace();
  platform::storage::RemovalHook* removal = &platform::storage::systemRemovalHook();
};
const DriveSources& driveSources();
// Not for use while a listing runs on another thread.
void setDriveSources(const DriveSources& sources);

// Appends one line per drive of the requested kinds (the list is not cleared): mounted volumes
// of real disks (the first mount of each), then the volumes of removable or hot-plug disks that
// are not mounted. Each call probes into a record of its own, so two threads may list at once.
// Throws Varnu::DeviceError when the mount table cannot be read. Nothing for no list.
void Liste_USB(DriveList* list, bool removable, bool fixed, bool cdrom);

// Lifts the medium-removal lock of the disk under the drive at root; false for a fixed drive
// (without any device call) and for a root that is no drive. A release the system refuses is
// written to the program log with its errno, which error receives (0 otherwise).
bool PhysicalRemovalVolume(const Varnu::Str& root, int* error = nullptr);

// The byte count scaled by 1024 per unit, with two decimals and the user's decimal separator:
// "999,00 octet(s)" under a German locale, "0.98 Ko" for 1000 bytes.
Varnu::Str FormatDriveSize(uint64_t bytes);

// The identification text of raw inquiry bytes: from the last zero byte on, printable ASCII
// only, runs of blanks collapsed to one.
Varnu::Str filterInquiry(const std::string& bytes);

// The routines below complete the unit; the program itself never calls them. Their boxes are
// French, as the unit's always were.

// How a disk can be taken away, as the probe reads it from sysfs.
struct HotplugInfo {
  bool MediaRemovable = false;
  // Linux tells no medium hot-plug apart from a removable medium: the probe leaves it false.
  bool MediaHotplug = false;
  bool DeviceHotplug = false;
};

enum class EjectRoute {
  mediaThenDevice,  // Eject_DevHotPlugMedia, falling back to the device
  device,           // Eject_DevHotPlug of the whole device
  disk,             // Eject_DevHotPlug of the disk only
  mediaOnly,        // Eject_DevHotPlugMedia of the medium only
  internal,         // nothing to eject
};
EjectRoute routeEject(const HotplugInfo& info, bool deviceOnly);

// Ejects the drive at root by the route its hot-plug information gives; a warning box for an
// internal drive.
bool Eject_USB(const Varnu::Str& root, int tries, int delayMs, bool interactive, bool deviceOnly);
// Removes the disk (diskOnly) or ejects the device that carries it, up to tries times, delayMs
// apart on the program's clock.
bool Eject_DevHotPlug(const Varnu::Str& root, int tries, int delayMs, bool interactive, bool diskOnly);
// Holds the volume, unmounts it, allows the medium's removal and ejects it, up to tries times;
// when that never succeeds and not mediaOnly, the device is ejected instead.
bool Eject_DevHotPlugMedia(const Varnu::Str& root, int tries, int delayMs, bool interactive, bool mediaOnly);
// The /dev node of the disk of the given kind that holds the volume with this device number
// ("8:17"), or an empty text.
Varnu::Str DeviceNumberDrive(const std::string& deviceNumber, DriveKind kind);
// Shows the disk's INQUIRY text (vendor on) in a box, or the system's text of the failure.
bool GetDriveInfo(const Varnu::Str& root);
