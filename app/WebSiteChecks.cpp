#include "app/WebSiteChecks.h"

#include <filesystem>
#include <set>
#include <string>

#include "app/FileChecks.h"
#include "platform/DirWalk.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

using Varnu::Str;

namespace {

constexpr std::size_t kLongestName = 24;

std::uint64_t fileSize(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

bool isDots(const std::string& name) { return name == "." || name == ".."; }

std::uint64_t folderSize(const std::string& folder, std::set<platform::FolderId>& visited) {
  const std::optional<platform::FolderId> id = platform::folderId(folder);
  if (!id || !visited.insert(*id).second) return 0;
  const auto entries = platform::readDirectory(folder);
  if (!entries) return 0;
  std::uint64_t total = 0;
  for (const platform::DirEntry& entry : *entries) {
    if (isDots(entry.name)) continue;
    const std::string path = folder + "/" + entry.name;
    total += entry.isDirectory ? folderSize(path, visited) : fileSize(path);
  }
  return total;
}

}  // namespace

std::uint64_t getFolderSize(const Str& folder) {
  std::set<platform::FolderId> visited;
  return folderSize(platform::toNativePath(folder), visited);
}

bool isWebSiteTooLarge(const Str& path, bool singleFile, std::int32_t limit) {
  const std::uint64_t size = singleFile ? fileSize(platform::toNativePath(path)) : getFolderSize(path);
  return static_cast<std::int64_t>(size) > std::int64_t{limit};
}

bool checkWebFileNames(const Str& path, bool singleFile) {
  if (singleFile) return fileNameOf(path).size() <= kLongestName;
  const auto entries = platform::readDirectory(platform::toNativePath(path));
  if (!entries) return true;
  for (const platform::DirEntry& entry : *entries) {
    const bool plainFile = !entry.isDirectory && !entry.name.empty() && entry.name[0] != '.';
    if (plainFile && platform::utf8ToUtf16(entry.name).size() > kLongestName) return false;
  }
  return true;
}
