#pragma once
// Small system services: the executable's folder, the product version, directory listings and
// the conversion of seconds since 2000-01-01 00:00:00 into date-time values.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "framework/Str.h"

namespace Varnu {

// The executable's folder with its trailing '/', to which data folders such as "..\Config\" are
// appended. Empty when the executable's path is unknown.
Str getExeDir();

// What the program knows of its own version: the build stamps it (CMake's project version); a
// test installs another source to reach the other cases.
struct VersionInfo {
  bool present = false;                          // no version information at all
  std::optional<std::u16string> productVersion;  // absent: the information lacks the product version
};
using VersionInfoSource = VersionInfo (*)();
// nullptr restores the build's version. Not for use while other threads run.
void setVersionInfoSource(VersionInfoSource source);

// Empty when the program carries no version information; throws LogExcpt "Error in reading
// product version." when the information has no product version.
UnicodeString getProductVersion();

// The attribute word of a listed entry: a folder carries the directory bit, anything else the
// archive bit. An entry is listed when its attributes and the mask share a bit.
constexpr uint32_t kDirectoryAttribute = 0x10;
constexpr uint32_t kArchiveAttribute = 0x20;
constexpr uint32_t kEveryAttribute = 0xFFFF;

// The bare names in the folder that match the pattern, without "." and "..". The pattern is
// matched as on Windows: '*' any run of characters, '?' one character, letter case ignored, and
// "*.*" every name with or without a dot. Empty when the folder cannot be read.
std::set<Str> listFiles(const Str& folder, const Str& pattern, uint32_t attributeMask);

// The full paths (folder, '\', path below it) of the entries matching the pattern in the folders
// below `folder` that have no sub-folder; a folder with sub-folders contributes only what they
// yield. A folder reached a second time (through a link) is passed over as if it were not there,
// so a link loop ends.
std::set<Str> findFilesRecursive(Str folder, const Str& pattern);

// Date-time values count days from 1899-12-30 with the time of day as the fraction; day 36526 is
// 2000-01-01. Seconds before 2000 give the days and times before it.
double secondsToDate(int32_t seconds);
double secondsToTime(int32_t seconds);
double secondsToDateTime(int32_t seconds);

}  // namespace Varnu
