#include "platform/ExePath.h"

#include <unistd.h>

#include <vector>

namespace platform {

// readlink does not say whether it truncated, so the buffer grows until the link fits with room
// to spare.
std::string executablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string programPath() {
  std::string path = executablePath();
  const std::string suffix = kWindowProgramSuffix;
  if (path.ends_with(suffix)) path.resize(path.size() - suffix.size());
  return path;
}

}  // namespace platform
