#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

RegularFile withFault(RegularFile::Fault fault, int error = 0) { return {fault, error, {}, 0}; }

RegularFile tooLarge(std::uint64_t size) { return {RegularFile::Fault::tooLarge, 0, {}, size}; }

RegularFile unreadable(int error) { return withFault(RegularFile::Fault::unreadable, error); }

// A name that is there but leads nowhere is the user's to mend; only a name that is not there at
// all is missing.
RegularFile notFound(const std::string& path, int error) {
  struct stat entry {};
  if (error == ENOENT && ::lstat(path.c_str(), &entry) == 0) return withFault(RegularFile::Fault::dangling);
  if (error == ENOENT || error == ENOTDIR) return withFault(RegularFile::Fault::missing);
  return unreadable(error);
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

RegularFile readToEnd(int fd, std::uint64_t expected, std::uint64_t limit) {
  RegularFile file;
  file.bytes.reserve(static_cast<std::size_t>(expected));
  for (;;) {
    const std::size_t size = file.bytes.size();
    file.bytes.resize(size + kChunk);
    const ssize_t got = ::read(fd, file.bytes.data() + size, kChunk);
    if (got < 0 && errno == EINTR) {
      file.bytes.resize(size);
      continue;
    }
    if (got < 0) return unreadable(errno);
    file.bytes.resize(size + static_cast<std::size_t>(got));
    if (file.bytes.size() > limit) return tooLarge(file.bytes.size());
    if (got == 0) return file;
  }
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

bool sameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Without /proc (a container or a chroot that lacks it) the name is opened again, and what it
// leads to is read only if it is still the file looked at. That leaves the one instant between the
// look and this open, in which a device put in the file's place would be opened, though not read.
int openedAgain(const std::string& path, const struct stat& looked) {
  const int fd = ::open(path.c_str(), kReadFlags);
  struct stat opened {};
  if (fd < 0 || (::fstat(fd, &opened) == 0 && sameFile(opened, looked))) return fd;
  ::close(fd);
  errno = ENOENT;
  return -1;
}

// The file behind a descriptor of O_PATH, opened for reading: the same inode whatever its path
// leads to by now.
int reopenForReading(int pathFd, const std::string& path, const struct stat& looked) {
  const std::string self = "/proc/self/fd/" + std::to_string(pathFd);
  const int fd = ::open(self.c_str(), kReadFlags);
  return fd < 0 && errno == ENOENT ? openedAgain(path, looked) : fd;
}

}  // namespace

RegularFile readRegularFile(const std::string& path, std::uint64_t limit) {
  // An O_PATH descriptor looks at what the path leads to without opening it; the read goes through
  // that descriptor, so a path swapped to a device after the look cannot get the device opened.
  const Descriptor found{::open(path.c_str(), O_PATH | O_CLOEXEC)};
  if (found.fd < 0) return notFound(path, errno);
  struct stat info {};
  if (::fstat(found.fd, &info) != 0) return unreadable(errno);
  if (!S_ISREG(info.st_mode)) return withFault(RegularFile::Fault::notRegular);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit) return tooLarge(size);
  const Descriptor file{reopenForReading(found.fd, path, info)};
  if (file.fd < 0) return unreadable(errno);
  return readToEnd(file.fd, size, limit);
}

}  // namespace platform
