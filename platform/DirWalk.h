#pragma once
// Reading folders for the framework's directory listings. Paths and names are the filesystem's
// bytes (UTF-8 as a rule).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct DirEntry {
  std::string name;
  // A symbolic link counts as what it leads to, as the Windows search reports a linked folder.
  bool isDirectory = false;
};

// Every entry of the folder, "." and ".." included, in the order the filesystem gives them.
// Nothing when the folder cannot be opened, and then error (when given) holds the errno; a read
// that fails part-way ends the list there.
std::optional<std::vector<DirEntry>> readDirectory(const std::string& folder, int* error = nullptr);

// What a folder is, whatever path leads to it: a walk that keeps these ends at a link loop.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FolderId&) const = default;
};

// The folder the path leads to (links followed); nothing when it is no folder.
std::optional<FolderId> folderId(const std::string& path);

}  // namespace platform
