#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

RegularFile withFault(RegularFile::Fault fault, int error = 0) { return {fault, error, {}}; }

RegularFile failedWith(int error) {
  if (error == ENOENT || error == ENOTDIR) return withFault(RegularFile::Fault::missing);
  return withFault(RegularFile::Fault::unreadable, error);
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
    if (got < 0) return failedWith(errno);
    file.bytes.resize(size + static_cast<std::size_t>(got));
    if (file.bytes.size() > limit) return withFault(RegularFile::Fault::tooLarge);
    if (got == 0) return file;
  }
}

}  // namespace

RegularFile readRegularFile(const std::string& path, std::uint64_t limit) {
  // Asked before the open: opening a device can act on it (a serial port raises its lines).
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return failedWith(errno);
  if (!S_ISREG(info.st_mode)) return withFault(RegularFile::Fault::notRegular);
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return failedWith(errno);
  // The path may lead elsewhere since the stat: what counts is the file that was opened.
  if (::fstat(file.fd, &info) != 0) return failedWith(errno);
  if (!S_ISREG(info.st_mode)) return withFault(RegularFile::Fault::notRegular);
  if (static_cast<std::uint64_t>(info.st_size) > limit) return withFault(RegularFile::Fault::tooLarge);
  return readToEnd(file.fd, static_cast<std::uint64_t>(info.st_size), limit);
}

}  // namespace platform
