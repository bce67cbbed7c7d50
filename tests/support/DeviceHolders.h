#pragma once
// Who holds a device open and who has its lock, read from /proc: a test whose port was refused as
// in use can name the other program, which the refusal's text cannot.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace testsupport {

// A folder's entries; a process that ends while its folder is read leaves it short, never raises.
inline std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    found.push_back(it->path());
  return found;
}

inline std::string commandLineOf(const std::filesystem::path& process) {
  std::string line = TempFolder::read(process / "cmdline");
  for (char& c : line)
    if (c == '\0') c = ' ';
  return line;
}

// One line per open descriptor of the device and per lock on it ("none" when there is neither).
inline std::string deviceHolders(const std::string& device) {
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0) return device + " does not exist\n";
  std::ostringstream out;
  const std::string self = std::to_string(getpid());
  for (const std::filesystem::path& process : entriesOf("/proc")) {
    const std::string pid = process.filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const std::filesystem::path& fd : entriesOf(process / "fd")) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(fd, unreadable).string() != device || unreadable) continue;
      out << device << " open in process " << pid << (pid == self ? " (this test)" : "") << ": "
          << commandLineOf(process) << "\n";
    }
  }
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(node.st_dev), minor(node.st_dev),
                static_cast<unsigned long long>(node.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find(id) != std::string::npos) out << device << " locked: " << line << "\n";
  const std::string found = out.str();
  return found.empty() ? device + ": none\n" : found;
}

}  // namespace testsupport
