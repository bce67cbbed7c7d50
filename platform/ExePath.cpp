#include "platform/ExePath.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// What execvp would run, a regular file this user may execute, resolved; empty for anything else.
std::string executableFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || ::access(path.c_str(), X_OK) != 0) return {};
  char full[PATH_MAX];
  return ::realpath(path.c_str(), full) ? std::string(full) : std::string();
}

std::string searched(std::string_view name, std::string_view folders) {
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string_view folder = folders.substr(start, end - start);
    std::string found = executableFile((folder.empty() ? std::string(".") : std::string(folder)) + "/" + std::string(name));
    if (!found.empty()) return found;
    start = end + 1;
  }
  return {};
}

// readlink does not say whether it truncated, so the buffer grows until the link fits with room
// to spare.
std::string linkedExecutable() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

// The name the process was executed by, which the kernel hands every program beside its
// environment: the launcher executes the window program by the absolute path it found itself at,
// with or without /proc.
std::string executedFile() {
  const auto* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  return name ? executableFile(name) : std::string();
}

}  // namespace

std::string executablePath() {
  std::string path = linkedExecutable();
  return path.empty() ? executedFile() : path;
}

std::string invokedPath(const char* argv0, const char* searchPath) {
  if (!argv0 || !*argv0) return {};
  const std::string_view name(argv0);
  if (name.find('/') != std::string_view::npos) return executableFile(argv0);
  return searchPath ? searched(name, searchPath) : std::string();
}

std::string programPath() {
  std::string path = executablePath();
  const std::string suffix = kWindowProgramSuffix;
  if (path.ends_with(suffix)) path.resize(path.size() - suffix.size());
  return path;
}

}  // namespace platform
