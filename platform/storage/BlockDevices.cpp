/*
 * Builds BlockVolume records from sysfs attribute files, for one device number or for all disks
 * found. Both ways first resolve the sysfs link to its real directory, because later steps walk up
 * parent directories: from a partition to its disk, and from the disk to the bus that carries it.
 * Both meet in describe, which takes the name and number from the volume's directory and the rest
 * from the disk's. An attribute that cannot be read comes back as empty text or 0, not as an
 * error. Labels are gathered separately, under the same kernel names.
 */
#include "platform/storage/BlockDevices.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform::storage {
namespace fs = std::filesystem;
namespace {

std::string readAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  return text;
}

// The digit check comes before stoull, which throws when it finds no number; a missing file or a
// signed number gives 0.
uint64_t readNumber(const fs::path& file) {
  std::string text = readAttribute(file);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  return std::stoull(text);
}

// Climbs from the disk's directory towards the root; the nearest ancestor with a matching
// subsystem link decides. A directory without the link yields an empty name, which matches
// nothing, and the climb goes on.
Bus busAbove(fs::path dir) {
  std::error_code error;
  for (; dir.has_relative_path(); dir = dir.parent_path()) {
    std::string subsystem = fs::read_symlink(dir / "subsystem", error).filename().string();
    if (subsystem == "usb") return Bus::usb;
    if (subsystem == "firewire" || subsystem == "ieee1394") return Bus::ieee1394;
  }
  return Bus::other;
}

BlockVolume describe(const fs::path& volumeDir, const fs::path& diskDir) {
  BlockVolume volume;
  volume.kernelName = volumeDir.filename().string();
  volume.number = readAttribute(volumeDir / "dev");
  volume.diskName = diskDir.filename().string();
  std::string type = readAttribute(diskDir / "device" / "type");
  volume.scsiType = type.empty() ? -1 : std::atoi(type.c_str());
  volume.mediaRemovable = readAttribute(diskDir / "removable") == "1";
  volume.bus = busAbove(diskDir);
  volume.identity = readAttribute(diskDir / "device" / "vendor") + readAttribute(diskDir / "device" / "model");
  volume.inquiry = volume.identity + readAttribute(diskDir / "device" / "rev");
  volume.diskSectors = readNumber(diskDir / "size");
  return volume;
}

bool isPartition(const fs::path& dir) {
  std::error_code error;
  return fs::exists(dir / "partition", error);
}

std::vector<fs::path> partitionsOf(const fs::path& diskDir) {
  std::vector<fs::path> partitions;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(diskDir, error))
    if (isPartition(entry.path())) partitions.push_back(entry.path());
  // Sorted as text, so sdb10 comes before sdb2.
  std::sort(partitions.begin(), partitions.end());
  return partitions;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<BlockVolume> volumeOfNumber(const std::string& number) {
  std::error_code error;
  fs::path dir = fs::canonical(fs::path("/sys/dev/block") / number, error);
  if (error || !fs::exists(dir / "dev", error)) return std::nullopt;
  return describe(dir, isPartition(dir) ? dir.parent_path() : dir);
}

std::vector<BlockVolume> listVolumes() {
  std::vector<fs::path> disks;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/sys/block", error)) {
    fs::path dir = fs::canonical(entry.path(), error);
    if (!error && !isPartition(dir)) disks.push_back(dir);
  }
  std::sort(disks.begin(), disks.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  std::vector<BlockVolume> volumes;
  for (const fs::path& disk : disks) {
    std::vector<fs::path> partitions = partitionsOf(disk);
    if (partitions.empty()) volumes.push_back(describe(disk, disk));
    for (const fs::path& partition : partitions) volumes.push_back(describe(partition, disk));
  }
  return volumes;
}

bool isRealDisk(const std::string& diskName) {
  for (const char* prefix : {"loop", "dm-", "ram", "zram"})
    if (diskName.rfind(prefix, 0) == 0) return false;
  return true;
}

std::string decodeLabel(const std::string& linkName) {
  std::string label;
  for (size_t i = 0; i < linkName.size(); ++i) {
    // In MY\x20STICK the digits give 2 * 16 + 0 = 32, a blank, and i moves past them. A backslash
    // not followed by x and two hex digits is copied as it stands.
    if (linkName[i] == '\\' && i + 3 < linkName.size() && linkName[i + 1] == 'x' && hexDigit(linkName[i + 2]) >= 0 &&
        hexDigit(linkName[i + 3]) >= 0) {
      label += static_cast<char>(hexDigit(linkName[i + 2]) * 16 + hexDigit(linkName[i + 3]));
      i += 3;
    } else {
      label += linkName[i];
    }
  }
  return label;
}

std::map<std::string, std::string> volumeLabels() {
  std::map<std::string, std::string> labels;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev/disk/by-label", error)) {
    fs::path target = fs::read_symlink(entry.path(), error);
    // A link target such as ../../sdb1 is cut down to sdb1. emplace keeps the label met first when
    // two links lead to the same device.
    if (!error) labels.emplace(target.filename().string(), decodeLabel(entry.path().filename().string()));
  }
  return labels;
}

}  // namespace platform::storage
