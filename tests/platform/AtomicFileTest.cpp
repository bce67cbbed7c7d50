/*
 * Checks platform::writeFileAtomically on real files: after a success the target holds exactly the
 * new bytes, and after a failure what was there before is untouched. The fixture gives each test a
 * fresh folder and a target path in it that does not exist yet. Most tests also compare the
 * folder's listing, which would show a temporary file left behind. FileSizeLimit supplies a write
 * error partway through the data.
 */
#include "platform/AtomicFile.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace {

using testsupport::TempFolder;

// The span only points into text, which must outlive it. A temporary made from a literal lasts
// until the end of the full expression, long enough for the call it is passed to.
std::span<const unsigned char> bytesOf(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

mode_t permissionsOf(const std::filesystem::path& file) {
  struct stat info {};
  stat(file.c_str(), &info);
  // The mask drops the file type bits. If stat() fails, the zeroed info gives 0, which matches
  // none of the expected modes.
  return info.st_mode & 07777;
}

// While it lives no file may grow beyond the given size: write() then fails with EFBIG, a real
// failure in the middle of writing, as a full disk gives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard limit
    // again.
    limited.rlim_cur = bytes;
    // By default SIGXFSZ ends the process. It has to be ignored before the limit applies, so that
    // write() returns an error instead.
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved{};
  void (*previousHandler)(int);
};

class AtomicFile : public ::testing::Test {
 protected:
  TempFolder folder;
  std::filesystem::path target = folder / "Kestra.ini";
};

}  // namespace

TEST_F(AtomicFile, NewFileGetsTheUmasksPermissions) {
  // A fixed umask makes the result predictable: 0666 without 022 is 0644. A file left with a
  // temporary file's usual 0600 would fail here.
  const mode_t mask = umask(022);
  ASSERT_TRUE(platform::writeFileAtomically(target, bytesOf("fresh")));
  umask(mask);
  EXPECT_EQ(TempFolder::read(target), "fresh");
  EXPECT_EQ(permissionsOf(target), 0644u);
  EXPECT_EQ(folder.names(), std::set<std::string>{"Kestra.ini"});
}

// The temporary name must not grow with the target's: names near NAME_MAX save as a plain write would.
TEST_F(AtomicFile, LongestNamesSave) {
  for (const std::size_t length : {std::size_t{235}, std::size_t{NAME_MAX}}) {
    const std::string name(length, 'n');
    TempFolder::write(folder / name, "old");
    ASSERT_TRUE(platform::writeFileAtomically(folder / name, bytesOf("new"))) << length << ": " << std::strerror(errno);
    EXPECT_EQ(TempFolder::read(folder / name), "new");
    EXPECT_EQ(folder.names(), std::set<std::string>{name});
    std::filesystem::remove(folder / name);
  }
}

TEST_F(AtomicFile, ReplacesTheFileAndKeepsItsPermissions) {
  // Longer than the new text, so a write over the old bytes without truncation would leave a
  // visible tail.
  TempFolder::write(target, "old settings, longer than the new ones");
  chmod(target.c_str(), 0604);
  ASSERT_TRUE(platform::writeFileAtomically(target, bytesOf("new")));
  EXPECT_EQ(TempFolder::read(target), "new");
  EXPECT_EQ(permissionsOf(target), 0604u);
  EXPECT_EQ(folder.names(), std::set<std::string>{"Kestra.ini"});
}

TEST_F(AtomicFile, NoBytesGiveAnEmptyFile) {
  TempFolder::write(target, "old");
  ASSERT_TRUE(platform::writeFileAtomically(target, {}));
  EXPECT_EQ(TempFolder::read(target), "");
}

TEST_F(AtomicFile, FailedWriteKeepsTheOldFile) {
  TempFolder::write(target, "old settings");
  chmod(target.c_str(), 0600);
  const std::string large(100000, 'x');
  bool written;
  int reason;
  {
    FileSizeLimit limit(4096);
    written = platform::writeFileAtomically(target, bytesOf(large));
    // Taken before the limit's destructor runs, since its system calls may change errno.
    reason = errno;
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(reason, EFBIG);
  EXPECT_EQ(TempFolder::read(target), "old settings");
  EXPECT_EQ(permissionsOf(target), 0600u);
  EXPECT_EQ(folder.names(), std::set<std::string>{"Kestra.ini"});
}

TEST_F(AtomicFile, MissingFolderFails) {
  EXPECT_FALSE(platform::writeFileAtomically(folder / "missing" / "Kestra.ini", bytesOf("x")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(folder.names().empty());
}

TEST_F(AtomicFile, FolderInTheWayIsLeftAlone) {
  std::filesystem::create_directory(target);
  TempFolder::write(target / "inside", "kept");
  EXPECT_FALSE(platform::writeFileAtomically(target, bytesOf("x")));
  // The folder holds a file, so replacing or emptying it would show.
  EXPECT_EQ(TempFolder::read(target / "inside"), "kept");
  EXPECT_EQ(folder.names(), std::set<std::string>{"Kestra.ini"});
}

TEST_F(AtomicFile, LinkedFileIsReplacedWhereItLies) {
  std::filesystem::create_directory(folder / "real");
  const std::filesystem::path real = folder / "real" / "settings.ini";
  TempFolder::write(real, "old");
  chmod(real.c_str(), 0640);
  std::filesystem::create_symlink(real, target);
  ASSERT_TRUE(platform::writeFileAtomically(target, bytesOf("new")));
  EXPECT_TRUE(std::filesystem::is_symlink(target));
  EXPECT_EQ(TempFolder::read(real), "new");
  EXPECT_EQ(permissionsOf(real), 0640u);
  EXPECT_EQ(folder.names(), (std::set<std::string>{"Kestra.ini", "real"}));
  // One entry means no temporary file stayed beside the real file; the listing above covers the
  // link's own folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "real"), {}), 1);
}
