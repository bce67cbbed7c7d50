#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string_view>

namespace platform {

namespace {

// A name taken by another save (or left by a crash) is skipped for a fresh one.
constexpr int kNameAttempts = 100;
constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kRandomLetters = 10;

struct TempFile {
  std::string path;
  int fd = -1;
};

// Short and of one length whatever the target is called, as mkstemp makes them: a file whose
// name is near NAME_MAX must save wherever a plain write of it would.
std::string randomTempName() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kNameLetters.size() - 1);
  std::string name = ".";
  for (int i = 0; i < kRandomLetters; ++i) name += kNameLetters[pick(generator)];
  return name + ".tmp";
}

// The rename is atomic only within one filesystem, so the temporary file sits beside path.
TempFile createBeside(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/') + 1);  // npos + 1 == 0: a bare name
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = folder + randomTempName();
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

// The rename needs only the folder's write permission; a file its owner made read-only must
// still refuse the save, as writing it in place would.
bool writable(const std::string& file) {
  return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const unsigned char> bytes) {
  const std::string file = fileBehindLinks(path);
  if (!writable(file)) return false;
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
