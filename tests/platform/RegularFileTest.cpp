// Reading a file to send: what a name can lead to, and that none of it blocks or reads a device.
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;
using Fault = platform::RegularFile::Fault;

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(RegularFile, WhatANameLeadsTo) {
  TempFolder folder;
  TempFolder::write(folder / "app.bin", "PROGRAM");
  TempFolder::write(folder / "empty.bin", "");
  fs::create_symlink(folder / "app.bin", folder / "link.bin");
  fs::create_symlink(folder / "gone.bin", folder / "dangling.bin");
  fs::create_symlink("/dev/zero", folder / "zero.bin");
  fs::create_symlink(folder / "loop.bin", folder / "loop.bin");
  ASSERT_EQ(::mkfifo((folder / "fifo.bin").c_str(), 0600), 0);
  fs::create_directory(folder / "folder.bin");
  struct Case {
    const char* name;
    Fault fault;
    std::string bytes;
    int error = 0;
  };
  const Case cases[] = {
      {"app.bin", Fault::none, "PROGRAM"},
      {"empty.bin", Fault::none, ""},
      {"link.bin", Fault::none, "PROGRAM"},
      {"missing.bin", Fault::missing, ""},
      // The name is there: a link that leads nowhere is no missing file.
      {"dangling.bin", Fault::dangling, ""},
      {"app.bin/inner", Fault::missing, ""},
      // A writer never comes: an open or a read that waited for one would hang here.
      {"fifo.bin", Fault::notRegular, ""},
      // Endless zeros: a read to the end would never end.
      {"zero.bin", Fault::notRegular, ""},
      {"folder.bin", Fault::notRegular, ""},
      {"loop.bin", Fault::unreadable, "", ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::RegularFile file = platform::readRegularFile((folder / c.name).string());
    EXPECT_EQ(file.fault, c.fault);
    EXPECT_EQ(file.bytes, bytesOf(c.bytes));
    EXPECT_EQ(file.error, c.error);
  }
}

TEST(RegularFile, NotReadPastTheLimit) {
  TempFolder folder;
  TempFolder::write(folder / "page.htm", std::string(100, 'x'));
  EXPECT_EQ(platform::readRegularFile((folder / "page.htm").string(), 100).bytes.size(), 100u);
  const platform::RegularFile over = platform::readRegularFile((folder / "page.htm").string(), 99);
  EXPECT_EQ(over.fault, Fault::tooLarge);
  EXPECT_EQ(over.size, 100u);
  // A disk image picked by mistake is refused by its size: 5 GB would not fit in memory.
  TempFolder::write(folder / "disk.img", "");
  fs::resize_file(folder / "disk.img", std::uintmax_t{5} << 30);
  const platform::RegularFile disk = platform::readRegularFile((folder / "disk.img").string(), 1 << 20);
  EXPECT_EQ(disk.fault, Fault::tooLarge);
  EXPECT_EQ(disk.size, std::uint64_t{5} << 30);
}

// Opens of a file as inotify reports them; a look through O_PATH is none.
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, file.c_str(), IN_OPEN);
  }
  ~OpenWatch() { ::close(fd_); }
  bool opened() const {
    alignas(inotify_event) char events[4096];
    return ::read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

// The path is swapped between a file and a pipe while the reader looks at it and opens it: the
// reader reads the file or refuses the pipe, and never opens the pipe (for a serial port, the open
// itself raises its lines). The swaps run as fast as they can, so some fall between a look at the
// path and an open of it.
TEST(RegularFile, APathSwappedToAPipeNeverGetsThePipeOpened) {
  TempFolder folder;
  TempFolder::write(folder / "app.bin", "PROGRAM");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_symlink(folder / "app.bin", folder / "swapped.bin");
  fs::create_symlink(folder / "fifo", folder / "other.bin");
  const OpenWatch fifo(folder / "fifo");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, (folder / "swapped.bin").c_str(), AT_FDCWD, (folder / "other.bin").c_str(), RENAME_EXCHANGE);
  });
  int read = 0;
  int refused = 0;
  bool pipeOpened = false;
  for (int attempt = 0; attempt < 10000 && !pipeOpened; ++attempt) {
    const platform::RegularFile file = platform::readRegularFile((folder / "swapped.bin").string());
    if (file.fault == Fault::none && file.bytes == bytesOf("PROGRAM")) ++read;
    else if (file.fault == Fault::notRegular) ++refused;
    else ADD_FAILURE() << "fault " << static_cast<int>(file.fault) << ", error " << file.error;
    pipeOpened = fifo.opened();
  }
  stop = true;
  swapper.join();
  EXPECT_FALSE(pipeOpened) << "after " << read << " reads and " << refused << " refusals";
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

// A file whose size says nothing of its contents, as the kernel's own files do, is read to its end.
TEST(RegularFile, ReadToTheEndWhateverItsSizeSays) {
  const platform::RegularFile file = platform::readRegularFile("/proc/self/status");
  ASSERT_EQ(file.fault, Fault::none);
  EXPECT_NE(std::string(file.bytes.begin(), file.bytes.end()).find("Name:"), std::string::npos);
}

TEST(RegularFile, OneTheUserMayNotReadSaysWhy) {
  TempFolder folder;
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec);
  TempFolder::write(folder / "secret.htm", "x");
  fs::permissions(folder / "secret.htm", fs::perms::none);
  const int status = testsupport::runUnprivileged([&] {
    const platform::RegularFile file = platform::readRegularFile((folder / "secret.htm").string());
    return file.fault == Fault::unreadable && file.error == EACCES && file.bytes.empty() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
