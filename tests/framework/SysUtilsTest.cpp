/*
 * Compares the system helpers with real folders, fixed tables and the running program itself. The
 * listing tests fill a temporary folder, hand its path over as a Str and compare the returned set
 * with the full set of names expected. The version tests replace the source of the version
 * information, which outlives a single test and so has to be put back after each one. The log is
 * captured where a call is expected to write to it or to stay silent.
 */
#include "framework/SysUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/Excpt.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "support/TempFolder.h"
#include "support/TempProgramLog.h"

using Varnu::Str;
using testsupport::TempFolder;

namespace {

// Decodes UTF-8, so the bytes caf\xC3\xA9 become four units. Names that are not valid UTF-8 have
// to go through platform::bytesToUtf16 instead.
Str str(const std::string& utf8) { return Str(platform::utf8ToUtf16(utf8)); }

// Gives the same set type that listFiles returns, so the order in which a table row lists its
// names does not matter.
std::set<Str> strs(std::initializer_list<const char*> names) {
  std::set<Str> result;
  for (const char* name : names) result.insert(str(name));
  return result;
}

TEST(GetExeDir, IsTheRunningProgramsFolderWithItsSeparator) {
  // Linux keeps this link pointing at the running binary, so the expected folder depends neither
  // on the working directory nor on how the test was started.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  // parent_path() drops the last separator, which is put back here because the result has to end
  // with it.
  EXPECT_EQ(Varnu::getExeDir(), str(exe.parent_path().string() + "/"));
}

class ProductVersion : public testing::Test {
 protected:
  // Runs even after a failed assertion. Without it the source of one test would still be installed
  // in the next, and ComesFromTheBuild, which installs none, would see it.
  ~ProductVersion() override { Varnu::setVersionInfoSource(nullptr); }
  testsupport::TempProgramLog log;
};

TEST_F(ProductVersion, ComesFromTheBuild) { EXPECT_FALSE(Varnu::getProductVersion().isEmpty()); }

TEST_F(ProductVersion, NoVersionInformationGivesEmptyTextAndNoLogLine) {
  // A default VersionInfo means that there is no information at all, which is a quiet case.
  // Information that is present but lacks the product version, as in the next test, is an error.
  Varnu::setVersionInfoSource([] { return Varnu::VersionInfo{}; });
  EXPECT_TRUE(Varnu::getProductVersion().isEmpty());
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(ProductVersion, InformationWithoutProductVersionThrowsAndLogsOnce) {
  Varnu::setVersionInfoSource([] { return Varnu::VersionInfo{true, std::nullopt}; });
  try {
    Varnu::getProductVersion();
    // Reached only when nothing was thrown. An exception of another type passes the handler below
    // and fails the test as well.
    FAIL() << "no exception";
  } catch (const Varnu::LogExcpt& error) {
    EXPECT_STREQ(error.what(), "Error in reading product version.");
  }
  const std::vector<std::string> entries = log.entries();
  // Has to stop the test on a wrong count, since entries[0] is read below.
  ASSERT_EQ(entries.size(), 1u);
  // Each part is looked for on its own, so the rest of the entry and the order of the parts stay
  // free. The number behind getProductVersion is part of the expected text.
  for (const char* part : {"global", "getProductVersion:368", "Error in reading product version."}) {
    EXPECT_NE(entries[0].find(part), std::string::npos) << entries[0];
  }
}

TEST_F(ProductVersion, EndsAtItsTerminator) {
  // The length 8 covers "2.5", the zero and "junk". Without it the string would already end at the
  // zero here, and the cut made by getProductVersion would not be tested.
  Varnu::setVersionInfoSource([] { return Varnu::VersionInfo{true, std::u16string(u"2.5\0junk", 8)}; });
  EXPECT_EQ(Varnu::getProductVersion().view(), u"2.5");
}

// A folder whose names tell the wildcard rules apart.
class Listing : public testing::Test {
 protected:
  void SetUp() override {
    // B.BIN shows whether case matters, a.bin.bak whether a pattern has to match up to the end,
    // and ab and noext whether "*.*" demands a dot.
    for (const char* file : {"a.bin", "B.BIN", "a.bin.bak", "ab", "abc.tvxb", ".hidden", "noext", "caf\xC3\xA9.bin"})
      TempFolder::write(folder / file, "x");
    std::filesystem::create_directory(folder / "alpha");
    std::filesystem::create_directory(folder / "beta.d");
    // A link to a folder is expected wherever the directory mask asks for folders.
    std::filesystem::create_directory_symlink(folder / "alpha", folder / "linked");
  }
  Str path() const { return str(folder.path().string()); }
  TempFolder folder;
};

// One search with its complete result: a name too many fails the row just as a missing one does.
struct ListCase {
  const char* pattern;
  uint32_t mask;
  std::set<Str> names;
};

TEST_F(Listing, MatchesLikeTheWindowsSearch) {
  const std::set<Str> everything = strs({"a.bin", "B.BIN", "a.bin.bak", "ab", "abc.tvxb", ".hidden", "noext",
                                         "caf\xC3\xA9.bin", "alpha", "beta.d", "linked"});
  const std::vector<ListCase> cases = {
      {"*.*", Varnu::kDirectoryAttribute, strs({"alpha", "beta.d", "linked"})},
      {"*.*", Varnu::kEveryAttribute, everything},
      {"*", Varnu::kEveryAttribute, everything},
      {"*.bin", Varnu::kEveryAttribute, strs({"B.BIN", "a.bin", "caf\xC3\xA9.bin"})},
      {"*.BIN", Varnu::kArchiveAttribute, strs({"B.BIN", "a.bin", "caf\xC3\xA9.bin"})},
      {"*.bin", Varnu::kDirectoryAttribute, {}},
      {"*.tvxb", Varnu::kEveryAttribute, strs({"abc.tvxb"})},
      {"a?", Varnu::kEveryAttribute, strs({"ab"})},
      {"a??", Varnu::kEveryAttribute, {}},
      {"?", Varnu::kEveryAttribute, {}},
      {"a*", Varnu::kEveryAttribute, strs({"a.bin", "a.bin.bak", "ab", "abc.tvxb", "alpha"})},
      {"*b*n*", Varnu::kEveryAttribute, strs({"a.bin", "B.BIN", "a.bin.bak", "caf\xC3\xA9.bin"})},
      {".*", Varnu::kEveryAttribute, strs({".hidden"})},
      {"noext", Varnu::kEveryAttribute, strs({"noext"})},
      {"*.b?n", Varnu::kEveryAttribute, strs({"a.bin", "B.BIN", "caf\xC3\xA9.bin"})},
      {"nothing*", Varnu::kEveryAttribute, {}},
  };
  for (const ListCase& c : cases) {
    // The row is printed on failure, and the loop goes on to the remaining rows.
    EXPECT_EQ(Varnu::listFiles(path(), str(c.pattern), c.mask), c.names) << c.pattern << " mask " << c.mask;
  }
}

TEST_F(Listing, OrdersByCodeUnitsUpperCaseFirst) {
  const std::set<Str> names = Varnu::listFiles(path(), u"*.bin", Varnu::kEveryAttribute);
  // Guards the dereference of begin() below, which an empty set would not allow.
  ASSERT_EQ(names.size(), 3u);
  // 'B' is 0x42 and 'a' is 0x61, so B.BIN comes before a.bin. An order that ignored case would put
  // a.bin first.
  EXPECT_EQ(*names.begin(), Str(u"B.BIN"));
}

TEST_F(Listing, TrailingSeparatorChangesNothing) {
  const std::set<Str> expected = strs({"alpha", "beta.d", "linked"});
  // The empty string is the plain path for comparison; either kind of separator at the end has to
  // give the same names.
  for (const char16_t* separator : {u"", u"\\", u"/"}) {
    EXPECT_EQ(Varnu::listFiles(path() + Str(separator), u"*.*", Varnu::kDirectoryAttribute), expected);
  }
}

TEST_F(Listing, MissingFolderListsNothing) {
  // The result is an empty set and not an exception, which would fail the test.
  EXPECT_TRUE(Varnu::listFiles(path() + Str(u"\\missing"), u"*.*", Varnu::kEveryAttribute).empty());
}

class RecursiveSearch : public testing::Test {
 protected:
  void makeFile(const std::string& relative) {
    // Creates the missing parents first, because the file cannot be written into a folder that
    // does not exist. Existing folders are left as they are.
    std::filesystem::create_directories((folder / relative).parent_path());
    TempFolder::write(folder / relative, "x");
  }
  Str path() const { return str(folder.path().string()); }
  TempFolder folder;
};

// The top folder and beta have sub folders, so a.bin and c.bin are not found although they match.
// alpha and beta/deep have none and give their matches; notes.txt fails the pattern.
TEST_F(RecursiveSearch, OnlyFoldersWithoutSubFoldersContribute) {
  makeFile("a.bin");
  makeFile("alpha/b.bin");
  makeFile("alpha/notes.txt");
  makeFile("beta/c.bin");
  makeFile("beta/deep/d.bin");
  std::filesystem::create_directories(folder / "empty");
  EXPECT_EQ(Varnu::findFilesRecursive(path(), u"*.bin"),
            (std::set<Str>{path() + Str(u"\\alpha\\b.bin"), path() + Str(u"\\beta\\deep\\d.bin")}));
}

TEST_F(RecursiveSearch, FolderWithoutSubFoldersGivesItsOwnEntries) {
  makeFile("a.bin");
  makeFile("b.tvxb");
  // The separator that came with the path is kept, so the result holds "/a.bin" and no added
  // backslash.
  EXPECT_EQ(Varnu::findFilesRecursive(path() + Str(u"/"), u"*.bin"), (std::set<Str>{path() + Str(u"/a.bin")}));
}

TEST_F(RecursiveSearch, LinkLoopEnds) {
  makeFile("alpha/b.bin");
  makeFile("beta/gamma/c.bin");
  // One link leads from beta to the top, the other from gamma back to beta. gamma still gives
  // c.bin, so the link it holds does not count as a sub folder.
  std::filesystem::create_directory_symlink(folder.path(), folder / "beta" / "up");
  std::filesystem::create_directory_symlink(folder / "beta", folder / "beta" / "gamma" / "back");
  EXPECT_EQ(Varnu::findFilesRecursive(path(), u"*.bin"),
            (std::set<Str>{path() + Str(u"\\alpha\\b.bin"), path() + Str(u"\\beta\\gamma\\c.bin")}));
}

TEST_F(RecursiveSearch, MissingFolderFindsNothing) {
  EXPECT_TRUE(Varnu::findFilesRecursive(path() + Str(u"\\missing"), u"*").empty());
}

// A name that is not UTF-8 is listed and opens. One that holds a '\\' would be offered and then not
// open, a separator standing where its byte was: it is left out, and the log names it as it is.
TEST(Listings, KeepNamesThatAreNoUtf8AndLeaveOutNamesWithABackslash) {
  TempFolder folder;
  testsupport::TempProgramLog log;
  // The byte \xFF never occurs in UTF-8, and \xC3 is a lead byte without its second byte. One such
  // name is a file and the other a folder, so both kinds are covered.
  for (const char* file : {"good.bin", "bad\xFF.bin", "back\\slash.bin", "sub/deep.bin", "odd\xC3/lost.bin"}) {
    std::filesystem::create_directories((folder / file).parent_path());
    TempFolder::write(folder / file, "x");
  }
  const Str path = str(folder.path().string());
  const std::set<Str> listed = Varnu::listFiles(path, u"*.bin", Varnu::kEveryAttribute);
  EXPECT_EQ(listed, (std::set<Str>{u"good.bin", Str(platform::bytesToUtf16("bad\xFF.bin"))}));
  // good.bin is missing from this result because the top folder has sub folders.
  const std::set<Str> found = Varnu::findFilesRecursive(path, u"*.bin");
  EXPECT_EQ(found, (std::set<Str>{path + Str(u"\\sub\\deep.bin"), path + Str(platform::bytesToUtf16("\\odd\xC3\\lost.bin"))}));
  // Turns a listed name back into a native path, which has to restore the odd bytes and accept
  // both separators used below.
  const auto opens = [](const Str& file) { return std::filesystem::is_regular_file(platform::toNativePath(file)); };
  for (const Str& name : listed) EXPECT_TRUE(opens(path + "/" + name)) << name.toUtf8();
  for (const Str& file : found) EXPECT_TRUE(opens(file)) << file.toUtf8();
  // Joined into one text, so the checks do not depend on how many entries the two searches wrote.
  std::string all;
  for (const std::string& entry : log.entries()) all += entry + "\n";
  EXPECT_NE(all.find("Name left out of a listing: back\\slash.bin"), std::string::npos) << all;
  EXPECT_EQ(all.find("bad"), std::string::npos) << all;
}

struct DateCase {
  int32_t seconds;
  std::chrono::year_month_day date;
  int hour, minute, second;
};

// Day 0 is 30 December 1899, which makes 1 January 2000 day 36526.
double dayNumber(std::chrono::year_month_day date) {
  using namespace std::chrono;
  return static_cast<double>((sys_days(date) - sys_days(1899y / December / 30)).count());
}

// Negative seconds round down to the earlier day: -1 is 31 December 1999 at 23:59:59, not a
// negative time on 1 January. The largest value, 2147483647, is 24855 days and 11647 seconds,
// which is 03:14:07.
TEST(DateConversion, SecondsSince2000GiveDayNumberAndFractionOfTheDay) {
  using namespace std::chrono;
  const std::vector<DateCase> cases = {
      {0, 2000y / January / 1, 0, 0, 0},
      {3661, 2000y / January / 1, 1, 1, 1},
      {86399, 2000y / January / 1, 23, 59, 59},
      {86400, 2000y / January / 2, 0, 0, 0},
      {31622400, 2001y / January / 1, 0, 0, 0},
      {-1, 1999y / December / 31, 23, 59, 59},
      {-3600, 1999y / December / 31, 23, 0, 0},
      {-86400, 1999y / December / 31, 0, 0, 0},
      {-86401, 1999y / December / 30, 23, 59, 59},
      {INT32_MAX, 2068y / January / 19, 3, 14, 7},
      {INT32_MIN, 1931y / December / 13, 20, 45, 52},
  };
  // Checks the helper against a fixed number first, since every expected date below is computed
  // with it.
  EXPECT_EQ(dayNumber(2000y / January / 1), 36526.0);
  for (const DateCase& c : cases) {
    const double time = (c.hour * 3600 + c.minute * 60 + c.second) / 86400.0;
    // Whole days are compared exactly. The fractions below, such as 3661 / 86400, are rounded and
    // get a small tolerance.
    EXPECT_EQ(Varnu::secondsToDate(c.seconds), dayNumber(c.date)) << c.seconds;
    EXPECT_DOUBLE_EQ(Varnu::secondsToTime(c.seconds), time) << c.seconds;
    EXPECT_DOUBLE_EQ(Varnu::secondsToDateTime(c.seconds), dayNumber(c.date) + time) << c.seconds;
  }
}

}  // namespace
