// The container's file side: load and save by framework path.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "framework/Lzrw.h"
#include "platform/Utf8.h"
#include "support/TempFolder.h"

namespace {

using testsupport::TempFolder;
using Varnu::Lzrw;
using Varnu::Str;

// The framework's form of a path: Windows separators.
Str frameworkPath(const std::filesystem::path& path) {
  // The UTF-16 result is edited unit by unit. Both separators are single units, so the swap can't
  // split a character of the name.
  Str text = platform::utf8ToUtf16(path.string());
  for (char16_t& unit : text)
    if (unit == u'/') unit = u'\\';
  return text;
}

class LzrwFile : public ::testing::Test {
 protected:
  // Must stay declared ahead of the file member, whose initialiser uses it: members are built in
  // declaration order.
  TempFolder folder;
  // Outside Windows-1252 on purpose: the name must reach the filesystem as UTF-8.
  std::filesystem::path file = folder / "Einstellungen \xE2\x82\xAC \xCE\xA9.ini";
};

}  // namespace

TEST_F(LzrwFile, SavedContainerLoadsAndUnpacks) {
  const std::string text = "[SETTINGS]\r\nLastFolder=C:\\Products\\\r\n";
  Lzrw written;
  written.assign(text.begin(), text.end());
  written.compress(false);
  ASSERT_TRUE(written.save(frameworkPath(file)));
  // The file is read back without load, so this shows that save writes the container's bytes and
  // nothing more.
  EXPECT_EQ(TempFolder::read(file), std::string(written.begin(), written.end()));

  Lzrw read;
  read.load(frameworkPath(file));
  EXPECT_EQ(static_cast<bVect&>(read), static_cast<bVect&>(written));
  ASSERT_TRUE(read.decompress());
  EXPECT_EQ(std::string(read.begin(), read.end()), text);
}

TEST_F(LzrwFile, LoadOfAMissingFileEmptiesTheBuffer) {
  Lzrw buffer;
  // Filled first, so that the emptiness below can only come from load.
  buffer.assign(10, 'x');
  buffer.load(frameworkPath(file));
  EXPECT_TRUE(buffer.empty());
}

TEST_F(LzrwFile, LoadReadsFilesLargerThanOneBlock) {
  std::string bytes(10000, '\0');
  // The values wrap within a byte (8 gives 248, 9 gives 23), so zero and high bytes occur and a
  // text-mode or NUL-terminated read would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  TempFolder::write(file, bytes);
  Lzrw buffer;
  buffer.load(frameworkPath(file));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), bytes);
}

TEST_F(LzrwFile, SaveOfAnEmptyBufferLeavesAnEmptyFile) {
  // Old content makes the test notice a save that skips truncation when it has nothing to write.
  TempFolder::write(file, "old");
  ASSERT_TRUE(Lzrw().save(frameworkPath(file)));
  EXPECT_EQ(TempFolder::read(file), "");
}

TEST_F(LzrwFile, FailedSaveSaysSo) {
  Lzrw buffer;
  buffer.assign(5, 'x');
  // The parent folder does not exist, and save must neither create it nor leave anything behind.
  EXPECT_FALSE(buffer.save(frameworkPath(folder / "missing" / "Kestra.ini")));
  EXPECT_TRUE(folder.names().empty());
}
