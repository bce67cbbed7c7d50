// The result file a production script reads: exact bytes, its name, and a failed write.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/AppTestSupport.h"
#include "app/ResultFile.h"
#include "framework/Excpt.h"
#include "support/TempProgramLog.h"

using Varnu::Str;
using testsupport::TempFolder;

TEST(ResultFile, ExactBytes) {
  struct Case {
    const char16_t* suffix;
    const char16_t* word;
    const char16_t* message;
    const char* file;
    std::string bytes;
  };
  // The suffix goes between progRep and .txt, so A1 gives progRepA1.txt. The message's own line
  // breaks are kept, and one more closes the file.
  const Case cases[] = {
      {u"", u"OK", u"Download OK!", "progRep.txt", "OK\r\nDownload OK!\r\n"},
      {u"A1", u"NO UPDATE", u"line 1\r\nline 2\r\nline 3", "progRepA1.txt", "NO UPDATE\r\nline 1\r\nline 2\r\nline 3\r\n"},
      // UTF-8 without a byte-order mark, so that no interface language loses a letter.
      {u"", u"ERROR", u"caf\u00e9 \u20ac", "progRep.txt", "ERROR\r\ncaf\xC3\xA9 \xE2\x82\xAC\r\n"},
      {u"", u"OK", u"\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0430 OK!", "progRep.txt",
       "OK\r\n\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB0 OK!\r\n"},
  };
  for (const Case& c : cases) {
    // A new folder for each case lets the count below prove that the write leaves one file and
    // nothing temporary beside it.
    apptest::Folder folder;
    writeResultFile(folder.path, c.suffix, c.word, c.message);
    EXPECT_EQ(TempFolder::read(folder.temp / c.file), c.bytes) << c.file;
    EXPECT_EQ(folder.temp.names().size(), 1u);
  }
}

TEST(ResultFile, ReplacesAnOlderFile) {
  apptest::Folder folder;
  // The old content is longer than the new, so a write that did not cut the file would leave its
  // tail behind.
  folder.touch("progRep.txt", "ERROR\r\nan old and much longer message\r\n");
  writeResultFile(folder.path, u"", u"OK", u"x");
  EXPECT_EQ(TempFolder::read(folder.temp / "progRep.txt"), "OK\r\nx\r\n");
}

TEST(ResultFile, FailedWriteThrowsNamingTheFile) {
  testsupport::TempProgramLog log;
  apptest::Folder folder;
  // A folder that already has the file's name makes the write fail, whatever rights the test runs
  // with.
  std::filesystem::create_directory(folder.temp / "progRep.txt");
  try {
    writeResultFile(folder.path, u"", u"OK", u"x");
    FAIL() << "no exception";
  } catch (const Varnu::Excpt& error) {
    EXPECT_NE(std::string(error.what()).find("progRep.txt"), std::string::npos) << error.what();
  }
  // The failed write must not remove what stands in its place, and it is logged exactly once.
  EXPECT_TRUE(std::filesystem::is_directory(folder.temp / "progRep.txt"));
  EXPECT_EQ(log.entries().size(), 1u);
}
