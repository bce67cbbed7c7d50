/*
 * Lists folders and identifies them through opendir, readdir and stat. readDirectory passes each
 * entry to leadsToDirectory, which calls stat only when the entry's type leaves the question open.
 */
#include "platform/DirWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool leadsToDirectory(const std::string& folder, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};
  // stat follows links, so a link to a folder counts as a folder. A dangling link makes stat fail
  // and is listed as no directory.
  return ::stat((folder + "/" + entry.d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<std::vector<DirEntry>> readDirectory(const std::string& folder, int* error) {
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    if (error != nullptr) *error = errno;
    return std::nullopt;
  }
  std::vector<DirEntry> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    entries.push_back({entry->d_name, leadsToDirectory(folder, *entry)});
  }
  return entries;
}

std::optional<FolderId> folderId(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return FolderId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace platform
