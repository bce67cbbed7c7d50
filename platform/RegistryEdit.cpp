/*
 * Runs a caller's change on a file's text as one read-modify-write under an exclusive flock.
 * editRegistryFile makes the folder, a LockedFile opens and locks the file and supplies the old
 * text, and the edited text is then dropped, written, or turned into a removal. The LockedFile
 * lives until the function returns, so the removal or replacement happens while its lock is held.
 */
#include "platform/RegistryEdit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/AtomicFile.h"

namespace platform {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int reason) {
  throw std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(reason));
}

class LockedFile {
 public:
  // A rename replaces the file that a waiting writer has locked: once it holds the lock, a writer
  // checks that its file is still the one at the path, and otherwise locks the new one.
  explicit LockedFile(const std::string& path) {
    for (;;) {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd_ < 0) fail("open", path, errno);
      while (flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) fail("lock", path, errno);
      struct stat held {}, named {};
      // A file removed meanwhile fails the stat, which counts as a mismatch too: the descriptor is
      // closed and the next round's O_CREAT makes a fresh file to lock.
      if (fstat(fd_, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino)
        return;
      ::close(fd_);
    }
  }
  ~LockedFile() { ::close(fd_); }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  std::string read(const std::string& path) const {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail("read", path, errno);
      if (got == 0) return text;
      text.append(buffer, static_cast<size_t>(got));
    }
  }

 private:
  int fd_ = -1;
};

void createFolderOf(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
}

}  // namespace

void editRegistryFile(const std::string& path, const std::function<void(std::string& text)>& edit) {
  createFolderOf(path);
  LockedFile file(path);
  const std::string old = file.read(path);
  std::string text = old;
  edit(text);
  // This test comes before the comparison with old because LockedFile has created a missing file
  // by now: when old and text are both empty, the file still has to go.
  if (text.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("remove", path, errno);
    return;
  }
  if (text == old) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (!writeFileAtomically(path, {bytes, text.size()})) fail("write", path, errno);
}

}  // namespace platform
