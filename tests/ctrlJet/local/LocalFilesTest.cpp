// The files the upload writes, output that replaces the user's file only when complete, and the
// names the web area stores.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/local/LocalFiles.h"
#include "ctrlJet/local/terminal/Upload.h"
#include "ctrlJet/local/terminal/WebArea.h"
#include "framework/Excpt.h"
#include "support/TempFolder.h"

namespace ctrljettest {
namespace {

using namespace Varnu::CTRLJET;
using testsupport::TempFolder;

// std::filesystem::path holds narrow bytes on Linux, so c_str() goes straight to fromUtf8; the
// length is passed explicitly as an int.
Str pathOf(const std::filesystem::path& path) {
  Str text;
  text.fromUtf8(path.c_str(), static_cast<int>(path.native().size()));
  return text;
}

class LocalFiles : public ::testing::Test {
 protected:
  TempFolder folder;
};

// The first write goes over an existing file and must leave only the new bytes; the second targets
// a folder that was never created and must throw.
TEST_F(LocalFiles, AFailedWriteKeepsTheOldFile) {
  TempFolder::write(folder / "prog.tvxb", "old program");
  writeUploadFile(pathOf(folder / "prog.tvxb"), {'n', 'e', 'w'});
  EXPECT_EQ(TempFolder::read(folder / "prog.tvxb"), "new");
  EXPECT_THROW(writeUploadFile(pathOf(folder / "gone" / "prog.tvxb"), {'n'}), Varnu::DeviceError);
  // One name in the listing shows that neither write left a helper file behind and that the failed
  // one did not create its folder.
  EXPECT_EQ(folder.names(), (std::set<std::string>{"prog.tvxb"}));
}

// Only a dot after the last separator, slash or backslash, starts an extension: the dot in "u.d"
// belongs to a folder, so ".tvxe" is appended, while "prog.a.tvxb" loses just its last part.
TEST(PagesPath, ReplacesOrAppendsTheExtension) {
  EXPECT_EQ(pagesPathOf(u"/home/u/prog.tvxb"), Str(u"/home/u/prog.tvxe"));
  EXPECT_EQ(pagesPathOf(u"/home/u/prog"), Str(u"/home/u/prog.tvxe"));
  EXPECT_EQ(pagesPathOf(u"/home/u.d/prog"), Str(u"/home/u.d/prog.tvxe"));
  EXPECT_EQ(pagesPathOf(u"C:\\p.x\\prog.a.tvxb"), Str(u"C:\\p.x\\prog.a.tvxe"));
}

// Characters that are not digits are skipped rather than ending the number: "1,234" gives 1234,
// and "0x1F" keeps 0 and 1, which reads as 1. No digits, a zero value or anything above the
// largest 32-bit int gives nullopt.
TEST(UploadSize, TheDigitsOfTheLineInOrder) {
  EXPECT_EQ(uploadSizeOf(u"2500\r\n"), 2500);
  EXPECT_EQ(uploadSizeOf(u"1,234\r\n"), 1234);
  EXPECT_EQ(uploadSizeOf(u"0x1F\r\n"), 1);
  EXPECT_EQ(uploadSizeOf(u"2147483647\r\n"), 2147483647);
  EXPECT_EQ(uploadSizeOf(u"2147483648\r\n"), std::nullopt);
  EXPECT_EQ(uploadSizeOf(u"000\r\n"), std::nullopt);
  EXPECT_EQ(uploadSizeOf(u"\r\n"), std::nullopt);
}

// The names the web area stores: what the maker's Windows tools could send, and what the terminal
// reads on its command line as one name.
TEST(WebFileName, WhatTheWebAreaCanStore) {
  struct Case {
    std::u16string name;
    std::optional<WebNameFault> fault;
  };
  // The limit is 24 characters: the name ending in an apostrophe has exactly 24 and passes, the
  // one ending in ".css" has 31. Thirty accented letters report notStorable, so a bad character
  // outranks excess length.
  const Case cases[] = {
      {u"index.html", std::nullopt},
      {u"my page.htm", std::nullopt},
      {u"load_file.html", std::nullopt},
      {u"a-b_c(1)+[2]{3}~!@#$%^&',;=.css", WebNameFault::tooLong},
      {u"a-b_c(1)+[2]{3}~!@#$%^&'", std::nullopt},
      {std::u16string(24, u'n'), std::nullopt},
      {std::u16string(25, u'n'), WebNameFault::tooLong},
      {u"caf\u00e9.htm", WebNameFault::notStorable},
      {u"\u0441\u0430\u0439\u0442.htm", WebNameFault::notStorable},
      {u"e\r\nformat 2\r\nx.htm", WebNameFault::notStorable},
      {u"tab\t.htm", WebNameFault::notStorable},
      {u"del\x7F.htm", WebNameFault::notStorable},
      {u" lead.htm", WebNameFault::notStorable},
      {u"trail.htm ", WebNameFault::notStorable},
      {u"", WebNameFault::notStorable},
      {std::u16string(30, u'\u00e9'), WebNameFault::notStorable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Str(c.name).toUtf8());
    EXPECT_EQ(webNameFault(c.name), c.fault);
  }
  // Each name is only six characters long, so the reserved character alone causes the refusal.
  for (char16_t reserved : std::u16string_view(u"\\/:*?\"<>|"))
    EXPECT_EQ(webNameFault(Str(u"a") + Str(std::u16string(1, reserved)) + Str(u".htm")), WebNameFault::notStorable) << char(reserved);
  EXPECT_EQ(webFileNameBytes(u"my page.htm"), bytesOf("my page.htm"));
}

}  // namespace
}  // namespace ctrljettest
