#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ExePath.h"

TEST(Paths, BackslashesBecomeSlashesAndTextBecomesUtf8) {
  EXPECT_EQ(platform::toNativePath(u"..\\Config\\hwconfig.xml"), "../Config/hwconfig.xml");
  EXPECT_EQ(platform::toNativePath(u"/tmp/\u0434\u00E9\\x"), "/tmp/\xD0\xB4\xC3\xA9/x");
}

TEST(ExePath, NamesThisTestProgram) {
  const std::filesystem::path exe = platform::executablePath();
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_EQ(exe.filename(), "test_platform");
  EXPECT_TRUE(std::filesystem::is_regular_file(exe));
}
