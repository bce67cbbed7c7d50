#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// Names are unique per process; a name left by a crashed process with the same id is skipped.
constexpr int kNameAttempts = 100;
std::atomic<unsigned> tempNumber{0};

struct TempFile {
  std::string path;
  int fd = -1;
};

// The rename is atomic only within one filesystem, so the temporary file sits beside path.
TempFile createBeside(const std::string& path) {
  const size_t nameStart = path.rfind('/') + 1;  // npos + 1 == 0: a bare name
  const std::string prefix =
      path.substr(0, nameStart) + "." + path.substr(nameStart) + ".tmp" + std::to_string(getpid());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = prefix + "-" + std::to_string(tempNumber++);
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return {std::move(candidate), fd};
    if (errno != EEXIST) break;
  }
  return {};
}

bool keepPermissions(int fd, const std::string& path) {
  struct stat old {};
  if (stat(path.c_str(), &old) != 0) return errno == ENOENT;
  return fchmod(fd, old.st_mode & 07777) == 0;
}

bool writeAll(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), std::min<size_t>(bytes.size(), SSIZE_MAX));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return true;
}

bool fillAndClose(int fd, const std::string& path, std::span<const unsigned char> bytes) {
  const bool filled = keepPermissions(fd, path) && writeAll(fd, bytes) && fsync(fd) == 0;
  const int reason = errno;
  // close() reports delayed write errors of some filesystems (NFS), so it counts too.
  const bool closed = close(fd) == 0;
  if (!filled) errno = reason;
  return filled && closed;
}

// Makes the rename itself durable. Some filesystems cannot sync a folder; the new file is in
// place by now either way, so this is best effort.
void syncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// A file reached through a symbolic link is replaced where it lies, so the link stays a link.
// A link that leads nowhere is replaced itself.
std::string fileBehindLinks(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  const std::unique_ptr<char, decltype(&std::free)> target(realpath(path.c_str(), nullptr), &std::free);
  return target ? std::string(target.get()) : path;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const unsigned char> bytes) {
  const std::string file = fileBehindLinks(path);
  const TempFile temp = createBeside(file);
  if (temp.fd < 0) return false;
  if (fillAndClose(temp.fd, file, bytes) && rename(temp.path.c_str(), file.c_str()) == 0) {
    syncFolderOf(file);
    return true;
  }
  const int reason = errno;
  unlink(temp.path.c_str());
  errno = reason;
  return false;
}

}  // namespace platform
