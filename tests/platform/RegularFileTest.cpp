// Reading a file to send: what a name can lead to, and that none of it blocks or reads a device.
#include "platform/RegularFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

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
      {"dangling.bin", Fault::missing, ""},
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
  EXPECT_EQ(platform::readRegularFile((folder / "page.htm").string(), 99).fault, Fault::tooLarge);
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
