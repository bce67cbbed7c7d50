/*
 * Lists drives as lines of text and lifts the medium-removal lock of a removable one. Liste_USB
 * takes the located drives, drops the kinds not asked for, probes the rest into a TDrive and
 * formats that as a line beside its root. The root is what later leads PhysicalRemovalVolume back
 * to the drive. Mount table, space query and removal hook all come from one shared DriveSources.
 */
#include "links/usb/EjectUsb.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "framework/Log.h"
#include "links/usb/DriveLocator.h"
#include "platform/Utf8.h"

namespace st = platform::storage;
using Varnu::Str;
using usbdrives::isExternal;
using usbdrives::kindOf;
using usbdrives::Located;
using usbdrives::locateDrive;
using usbdrives::locateDrives;

namespace {

const char16_t* const kNoSize = u"0 Go";
const char16_t* const kNoMedium = u"Lecteur Vide";

// Built on first use, so the defaults are ready even for a caller that runs during static
// initialisation.
DriveSources& sourcesInUse() {
  static DriveSources sources;
  return sources;
}

// Fills the record from the weakest knowledge to the strongest, so each early return leaves usable
// texts. An unmounted volume keeps "0 Go" for both sizes and an empty file system; a failed space
// query keeps the sizes but has the file system.
void readVolumeInfo(const Located& drive, const std::map<std::string, std::string>& labels, TDrive& record) {
  record.TailleLib = kNoSize;
  record.TailleTot = kNoSize;
  auto label = labels.find(drive.volume.kernelName);
  if (label != labels.end()) record.VolumeName = platform::utf8ToUtf16(label->second);
  // Comes after the label so that an empty drive shows "Lecteur Vide" whatever label was found for
  // it.
  if (drive.volume.mediaRemovable && drive.volume.diskSectors == 0) record.VolumeName = kNoMedium;
  if (!drive.mount) return;
  record.SystFich = platform::utf8ToUtf16(drive.mount->fsType);
  std::optional<st::Space> space = driveSources().space->query(drive.mount->mountPoint);
  if (!space) return;
  record.TailleLib = FormatDriveSize(space->freeToUserBytes);
  record.TailleTot = FormatDriveSize(space->totalBytes);
}

TDrive probe(const Located& drive, const std::map<std::string, std::string>& labels) {
  TDrive record;
  record.Volume = platform::utf8ToUtf16(drive.root);
  record.Properties = filterInquiry(drive.volume.inquiry);
  readVolumeInfo(drive, labels, record);
  return record;
}

// The kind text of the line, or nothing when the drive's kind was not asked for.
const char16_t* kindText(const Located& drive, bool removable, bool fixed, bool cdrom) {
  switch (kindOf(drive.volume)) {
    case DriveKind::removable:
      return removable ? u" Removable device" : nullptr;
    case DriveKind::fixed:
      if (!fixed) return nullptr;
      return isExternal(drive.volume) ? u" Disk Removable External" : u" Hard Disk";
    case DriveKind::cdrom:
      return cdrom ? u" Device CD-ROM / DVD-ROM" : nullptr;
  }
  return nullptr;
}

// The kind texts bring their own leading blank, so none is added before them. A line reads
// "/media/u/STICK/ Acme Removable device vfat ( 1.00 Go / 2.00 Go ) STICK".
Str lineOf(const TDrive& record, const char16_t* kind) {
  Str line = record.Volume;
  line << Str(u" ") << record.Properties << Str(kind) << Str(u" ") << record.SystFich << Str(u" ( ")
       << record.TailleLib << Str(u" / ") << record.TailleTot << Str(u" ) ") << record.VolumeName;
  return line;
}

}  // namespace

const DriveSources& driveSources() { return sourcesInUse(); }

void setDriveSources(const DriveSources& sources) { sourcesInUse() = sources; }

void Liste_USB(DriveList* list, bool removable, bool fixed, bool cdrom) {
  if (list == nullptr) return;
  // Runs before anything is appended, so a mount table that cannot be read leaves the caller's
  // list as it was.
  std::vector<Located> drives = locateDrives(driveSources().mountInfoPath);
  std::map<std::string, std::string> labels = st::volumeLabels();
  for (const Located& drive : drives) {
    const char16_t* kind = kindText(drive, removable, fixed, cdrom);
    // Skipping before the probe spares unwanted drives the space query.
    if (kind == nullptr) continue;
    TDrive record = probe(drive, labels);
    // filterInquiry can leave a single blank at either end, which trim takes off the identity.
    list->push_back({lineOf(record, kind), record.Volume, filterInquiry(drive.volume.identity).trim()});
  }
}

bool PhysicalRemovalVolume(const Str& root, int* error) {
  // Cleared first, so false with an error of 0 means no such drive or a fixed one, not a refusal.
  if (error != nullptr) *error = 0;
  std::optional<Located> drive = locateDrive(driveSources().mountInfoPath, platform::utf16ToUtf8(root));
  if (!drive) return false;
  DriveKind kind = kindOf(drive->volume);
  if (kind == DriveKind::fixed) return false;
  const int refused = driveSources().removal->allowMediumRemoval(drive->volume.diskNode(), kind == DriveKind::cdrom);
  if (refused == 0) return true;
  Varnu::logMessage(__FILE_NAME__, "PhysicalRemovalVolume", __LINE__,
                    platform::utf8ToUtf16("Drive release: " + drive->volume.diskNode() + " refused the medium-removal release: errno " +
                                          std::to_string(refused) + " (" + std::strerror(refused) + ")"));
  if (error != nullptr) *error = refused;
  return false;
}

Str FormatDriveSize(uint64_t bytes) {
  static const char* const units[] = {" octet(s)", " Ko", " Mo", " Go", " To"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Moves up a unit at 1000 but divides by 1024, so 1000000 bytes become "976.56 Ko". Rounding
  // comes later: 1023999 bytes stop at 999.999 and print as "1000.00 Ko". Beyond the last unit the
  // number simply grows.
  while (value >= 1000 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  // printf follows the process's LC_NUMERIC, which is the user's once the program has called
  // setlocale(LC_ALL, "").
  char text[64];
  std::snprintf(text, sizeof text, "%.2f%s", value, units[unit]);
  return Str(platform::utf8ToUtf16(text));
}

Str filterInquiry(const std::string& bytes) {
  size_t start = bytes.rfind('\0');
  std::u16string text;
  // Starts on the zero byte itself, which the range test then drops; data ending in a zero byte
  // gives an empty text.
  for (size_t i = start == std::string::npos ? 0 : start; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Blanks are compared with the text kept so far, not with the previous byte, so two blanks
    // around a dropped control byte still collapse to one. A leading blank is kept.
    if (c < 32 || c > 126 || (c == ' ' && !text.empty() && text.back() == u' ')) continue;
    text += static_cast<char16_t>(c);
  }
  return Str(text);
}
