/*
 * Checks path conversion from UTF-16 with backslashes to native UTF-8, the tidying of paths for
 * display, and the lookup of the running program.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/ExePath.h"

TEST(Paths, BackslashesBecomeSlashesAndTextBecomesUtf8) {
  EXPECT_EQ(platform::toNativePath(u"..\\Config\\hwconfig.xml"), "../Config/hwconfig.xml");
  EXPECT_EQ(platform::toNativePath(u"/tmp/\u0434\u00E9\\x"), "/tmp/\xD0\xB4\xC3\xA9/x");
}

TEST(ExePath, NamesThisTestProgram) {
  const std::filesystem::path exe = platform::executablePath();
  EXPECT_TRUE(exe.is_absolute());
  // Ties the test to the name its program is built under; renaming that breaks it.
  EXPECT_EQ(exe.filename(), "test_platform");
  EXPECT_TRUE(std::filesystem::is_regular_file(exe));
}

// Works on the text alone. In the fourth case the first ".." cancels "relative" and the second has
// nothing left to cancel, so it stays.
TEST(Paths, AReadablePathHasSlashesOnlyAndNoFoldersToWalkBack) {
  const std::vector<std::pair<std::u16string, std::u16string>> cases{
      {u"/opt/kestra/bin/..\\Products\\Orvo320\\V3.0.0\\orvo320 App.tvxb", u"/opt/kestra/Products/Orvo320/V3.0.0/orvo320 App.tvxb"},
      {u"/opt/kestra/bin/../Products/", u"/opt/kestra/Products/"},
      {u"/a//b/./c", u"/a/b/c"},
      {u"relative\\..\\..\\x", u"../x"},
      {u"", u""},
  };
  for (const auto& [path, readable] : cases) EXPECT_EQ(platform::readablePath(path), readable);
}
