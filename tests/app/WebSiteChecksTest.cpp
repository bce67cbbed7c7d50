// The web-site checks on real folder trees.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/AppTestSupport.h"
#include "app/WebSiteChecks.h"

using Varnu::Str;
namespace fs = std::filesystem;

namespace {

class WebSite : public ::testing::Test {
 protected:
  void file(const std::string& relative, std::size_t size) {
    fs::create_directories((site / relative).parent_path());
    testsupport::TempFolder::write(site / relative, std::string(size, 'x'));
  }
  Str path(const std::string& relative = "") const { return apptest::str((site / relative).string()); }

  testsupport::TempFolder folder;
  fs::path site = folder / "site";
};

TEST_F(WebSite, SizeCountsHiddenFilesAndSubfolders) {
  file("index.htm", 1000);
  file(".hidden", 24);
  file("img/deep/logo.png", 976);
  EXPECT_EQ(getFolderSize(path()), 2000u);
  EXPECT_FALSE(isWebSiteTooLarge(path(), false, 2000));
  EXPECT_TRUE(isWebSiteTooLarge(path(), false, 1999));
  EXPECT_FALSE(isWebSiteTooLarge(path("index.htm"), true, 1000));
  EXPECT_TRUE(isWebSiteTooLarge(path("index.htm"), true, 999));
  EXPECT_FALSE(isWebSiteTooLarge(path("missing.htm"), true, 0));
  EXPECT_TRUE(isWebSiteTooLarge(path(), false, -1));
}

TEST_F(WebSite, LinkLoopEndsAndAFolderReachedTwiceCountsOnce) {
  file("a/page.htm", 100);
  fs::create_directory_symlink(site, site / "a" / "back");
  fs::create_directory_symlink(site / "a", site / "again");
  EXPECT_EQ(getFolderSize(path()), 100u);
}

TEST_F(WebSite, NamesOfPlainFilesDirectlyInTheFolder) {
  const std::string name24(24, 'n');
  file(name24, 1);
  EXPECT_TRUE(checkWebFileNames(path(), false));
  file("sub/" + std::string(30, 's'), 1);
  file("." + std::string(30, 'h'), 1);
  fs::create_directory(site / std::string(30, 'd'));
  EXPECT_TRUE(checkWebFileNames(path(), false));
  file(std::string(25, 'l'), 1);
  EXPECT_FALSE(checkWebFileNames(path(), false));
  // UTF-16 units count, not bytes: 24 Cyrillic letters are 48 bytes of UTF-8.
  std::string cyrillic;
  for (int letter = 0; letter < 24; ++letter) cyrillic += "ж";
  EXPECT_TRUE(checkWebFileNames(apptest::str("/x/" + cyrillic), true));
  EXPECT_TRUE(checkWebFileNames(path(name24), true));
  EXPECT_FALSE(checkWebFileNames(path(std::string(25, 'l')), true));
}

TEST_F(WebSite, EmptyOrMissingFolderPasses) {
  fs::create_directory(site);
  EXPECT_FALSE(isWebSiteTooLarge(path(), false, 0));
  EXPECT_TRUE(checkWebFileNames(path(), false));
  EXPECT_EQ(getFolderSize(path("missing")), 0u);
  EXPECT_TRUE(checkWebFileNames(path("missing"), false));
}

}  // namespace
