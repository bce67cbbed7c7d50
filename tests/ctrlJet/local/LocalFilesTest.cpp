// The files the web area reads and the upload writes: whole reads only, the site's ordinary
// files in listing order, output that replaces the user's file only when complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/local/LocalFiles.h"
#include "ctrlJet/local/terminal/Upload.h"
#include "ctrlJet/local/terminal/WebArea.h"
#include "framework/Excpt.h"
#include "platform/DirWalk.h"
#include "support/TempFolder.h"

namespace ctrljettest {
namespace {

using namespace Varnu::CTRLJET;
using testsupport::TempFolder;

Str pathOf(const std::filesystem::path& path) {
  Str text;
  text.fromUtf8(path.c_str(), static_cast<int>(path.native().size()));
  return text;
}

class LocalFiles : public ::testing::Test {
 protected:
  TempFolder folder;
  std::unique_ptr<DwlJet> job = makeJob({}, 3, u"COM1", {0xAA, 0xBB, 0xCC});
};

TEST_F(LocalFiles, EachReadLeavesExactlyThatFilesBytes) {
  TempFolder::write(folder / "long", "0123456789");
  TempFolder::write(folder / "short", "ab");
  TempFolder::write(folder / "empty", "");
  ASSERT_TRUE(readLocalFile(*job, pathOf(folder / "long")));
  ASSERT_TRUE(readLocalFile(*job, pathOf(folder / "short")));
  EXPECT_EQ(job->programImage, (bVect{'a', 'b'}));
  ASSERT_TRUE(readLocalFile(*job, pathOf(folder / "empty")));
  EXPECT_TRUE(job->programImage.empty());
}

TEST_F(LocalFiles, AFileThatCannotBeOpenedLeavesTheImageAndFails) {
  EXPECT_FALSE(readLocalFile(*job, pathOf(folder / "missing")));
  EXPECT_EQ(job->programImage, (bVect{0xAA, 0xBB, 0xCC}));
}

// A kernel attribute file claims a page but delivers a few bytes: the read is short.
TEST_F(LocalFiles, AFileThatReadsShortFails) {
  const std::filesystem::path shortReader = "/sys/devices/system/cpu/online";
  if (!std::filesystem::exists(shortReader)) GTEST_SKIP() << "no sysfs here";
  EXPECT_FALSE(readLocalFile(*job, pathOf(shortReader)));
  EXPECT_EQ(job->programImage, (bVect{0xAA, 0xBB, 0xCC}));
}

// What is sent, in the folder's order, and every other entry with its reason; "load_file.html", in
// any letter case, is left out unless the job's parameters send it.
TEST_F(LocalFiles, TheSiteListsWhatIsSentAndWhatIsLeftOutInTheFoldersOrder) {
  for (const char* name : {"index.html", "b.css", "Load_File.HTML", ".hidden"}) TempFolder::write(folder / name, "x");
  std::filesystem::create_directory(folder / "images");
  std::filesystem::create_directory(folder / ".git");
  const std::map<std::string, LeftOutReason> leftOut = {
      {"images", LeftOutReason::SubFolder}, {".git", LeftOutReason::SubFolder}, {".hidden", LeftOutReason::HiddenFile}};
  for (const bool sendsLoadFilePage : {false, true}) {
    SCOPED_TRACE(sendsLoadFilePage);
    WebSiteListing expected;
    const std::optional<std::vector<platform::DirEntry>> entries = platform::readDirectory(folder.path().string());
    ASSERT_TRUE(entries);
    for (const platform::DirEntry& entry : *entries) {
      const Str name(entry.name.c_str());
      if (entry.name == "." || entry.name == "..") continue;
      if (leftOut.count(entry.name)) expected.leftOut.push_back({name, leftOut.at(entry.name)});
      else if (entry.name == "Load_File.HTML" && !sendsLoadFilePage) expected.leftOut.push_back({name, LeftOutReason::LoadFilePage});
      else expected.sent.push_back(name);
    }
    const std::optional<WebSiteListing> listing = listWebSite(pathOf(folder.path()), sendsLoadFilePage);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->sent, expected.sent);
    EXPECT_EQ(listing->leftOut, expected.leftOut);
    EXPECT_EQ(listing->sent.size(), sendsLoadFilePage ? 3u : 2u);
  }
  EXPECT_EQ(listWebSite(pathOf(folder / "none"), true), std::nullopt);
}

TEST_F(LocalFiles, AFailedWriteKeepsTheOldFile) {
  TempFolder::write(folder / "prog.tvxb", "old program");
  writeUploadFile(pathOf(folder / "prog.tvxb"), {'n', 'e', 'w'});
  EXPECT_EQ(TempFolder::read(folder / "prog.tvxb"), "new");
  EXPECT_THROW(writeUploadFile(pathOf(folder / "gone" / "prog.tvxb"), {'n'}), Varnu::DeviceError);
  EXPECT_EQ(folder.names(), (std::set<std::string>{"prog.tvxb"}));
}

TEST(PagesPath, ReplacesOrAppendsTheExtension) {
  EXPECT_EQ(pagesPathOf(u"/home/u/prog.tvxb"), Str(u"/home/u/prog.tvxe"));
  EXPECT_EQ(pagesPathOf(u"/home/u/prog"), Str(u"/home/u/prog.tvxe"));
  EXPECT_EQ(pagesPathOf(u"/home/u.d/prog"), Str(u"/home/u.d/prog.tvxe"));
  EXPECT_EQ(pagesPathOf(u"C:\\p.x\\prog.a.tvxb"), Str(u"C:\\p.x\\prog.a.tvxe"));
}

TEST(UploadSize, TheDigitsOfTheLineInOrder) {
  EXPECT_EQ(uploadSizeOf(u"2500\r\n"), 2500);
  EXPECT_EQ(uploadSizeOf(u"1,234\r\n"), 1234);
  EXPECT_EQ(uploadSizeOf(u"0x1F\r\n"), 1);
  EXPECT_EQ(uploadSizeOf(u"2147483647\r\n"), 2147483647);
  EXPECT_EQ(uploadSizeOf(u"2147483648\r\n"), std::nullopt);
  EXPECT_EQ(uploadSizeOf(u"000\r\n"), std::nullopt);
  EXPECT_EQ(uploadSizeOf(u"\r\n"), std::nullopt);
}

TEST(WebFileName, TheLowByteOfEachUnit) {
  EXPECT_EQ(webFileNameBytes(u"caf\u00e9\u20ac.htm"), (bVect{'c', 'a', 'f', 0xE9, 0xAC, '.', 'h', 't', 'm'}));
}

}  // namespace
}  // namespace ctrljettest
