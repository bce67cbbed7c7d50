// The web site as the start reads it, on real folder trees: what goes under which name and in
// which order, what stays on the PC, and every refusal with the file it names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/AppTestSupport.h"
#include "app/StartOutcome.h"
#include "app/WebSiteChecks.h"
#include "platform/DirWalk.h"
#include "platform/Utf8.h"
#include "support/Unprivileged.h"

using Varnu::Str;
using Varnu::CTRLJET::WebFile;
using Varnu::CTRLJET::WebFiles;
namespace fs = std::filesystem;

namespace {

class WebSite : public ::testing::Test {
 protected:
  WebSite() { fs::create_directory(site); }
  void file(const std::string& name, const std::string& bytes) { testsupport::TempFolder::write(site / name, bytes); }
  Str path(const std::string& name = "") const { return apptest::str((site / name).string()); }
  // The refusal's text, or empty when the folder is read.
  Str refusal(std::int32_t limit = 1000) {
    try {
      readWebSiteFolder(path(), limit, readSentFile);
    } catch (const Refused& refused) {
      EXPECT_TRUE(refused.refusal.webCheck);
      return refused.refusal.text;
    }
    return {};
  }

  testsupport::TempFolder folder;
  fs::path site = folder / "site";
};

bVect bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Each file goes with the bytes read now, in the folder's order; what the flat web area cannot
// take stays on the PC, counts toward nothing and is named on stderr.
TEST_F(WebSite, PlainFilesGoInTheFoldersOrderAndTheRestStaysNamed) {
  file("index.html", "<html>");
  file("my page.htm", std::string(500, 'p'));
  file("load_file.html", "loader");
  file(".htaccess", std::string(5000, 'h'));
  testsupport::TempFolder::write(folder / "about.htm", "about");
  fs::create_symlink(folder / "about.htm", site / "about.htm");
  fs::create_directories(site / "images");
  testsupport::TempFolder::write(site / "images" / "logo.png", std::string(5000, 'l'));
  fs::create_directory_symlink(site / "images", site / "pictures");
  fs::create_directory(site / "x\r\nkestra: Download OK");
  const std::map<std::string, std::string> sent = {
      {"index.html", "<html>"}, {"my page.htm", std::string(500, 'p')}, {"load_file.html", "loader"}, {"about.htm", "about"}};
  WebFiles expected;
  const std::optional<std::vector<platform::DirEntry>> entries = platform::readDirectory(site.string());
  ASSERT_TRUE(entries);
  for (const platform::DirEntry& entry : *entries)
    if (sent.count(entry.name)) expected.push_back({apptest::str(entry.name), bytesOf(sent.at(entry.name))});

  testing::internal::CaptureStderr();
  EXPECT_EQ(readWebSiteFolder(path(), 1000, readSentFile), expected);
  const std::string told = testing::internal::GetCapturedStderr();
  for (const char* line : {"kestra: \"images\" is a sub-folder: not sent, the controller's web area holds no folders\n",
                           "kestra: \"pictures\" is a sub-folder: not sent, the controller's web area holds no folders\n",
                           "kestra: \"x\\x0D\\x0Akestra: Download OK\" is a sub-folder: not sent, the controller's web "
                           "area holds no folders\n",
                           "kestra: \".htaccess\" is a hidden file: not sent\n"})
    EXPECT_NE(told.find(line), std::string::npos) << line << " in " << told;
}

// The refusal says how many bytes the site would send against how many the area holds; past the
// limit the files are counted by their sizes, not read.
TEST_F(WebSite, TheSizeCountsWhatIsSentUpToTheLimit) {
  file("a.htm", std::string(600, 'a'));
  file("b.htm", std::string(400, 'b'));
  file(".hidden", std::string(100, 'h'));
  const Str tooBig = Str(u"The folder exceeds the maximum allowed size \"") + path() + Str(u"\": 1000 bytes, more than the ");
  EXPECT_EQ(refusal(1000), Str());
  EXPECT_EQ(refusal(999), tooBig + Str(u"999 bytes allowed!"));
  EXPECT_EQ(refusal(500), tooBig + Str(u"500 bytes allowed!"));
  EXPECT_EQ(refusal(-1), tooBig + Str(u"0 bytes allowed!")) << "a room under none is none";
  const WebFiles single = readWebSiteFile(path("a.htm"), 600, readSentFile);
  EXPECT_EQ(single, (WebFiles{{u"a.htm", bytesOf(std::string(600, 'a'))}}));
  // One file is no folder: the refusal names it.
  try {
    readWebSiteFile(path("a.htm"), 599, readSentFile);
    ADD_FAILURE() << "a file larger than the web area went";
  } catch (const Refused& refused) {
    EXPECT_EQ(refused.refusal.text, Str(u"Cannot send web-site file \"") + path("a.htm") +
                                        Str(u"\": 600 bytes, more than the 599 bytes allowed!"));
    EXPECT_TRUE(refused.refusal.webCheck);
  }
}

// Whatever spoils a site refuses it naming the file: the job sends a site whole or not at all.
TEST_F(WebSite, EachFileThatCannotGoAsItIsRefusesTheSite) {
  file("index.html", "<html>");
  const Str cannot = u"Cannot send web-site file \"";
  const Str notStorable = u"\": the controller's web area cannot store this name (";
  const Str notRegular = u"\": not a regular file (a folder, a pipe, a device)!";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    Str shownName;
    Str reason;
  };
  const auto plain = [](const fs::path& at) { testsupport::TempFolder::write(at, "x"); };
  const Case cases[] = {
      {"feed.htm", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, u"feed.htm", notRegular},
      {"gone.htm", [](const fs::path& at) { fs::create_symlink(at.parent_path() / "nowhere", at); }, u"gone.htm",
       u"\": a link that leads nowhere!"},
      {"zero.bin", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, u"zero.bin", notRegular},
      {"loop.htm", [](const fs::path& at) { fs::create_symlink(at, at); }, u"loop.htm",
       u"\": Too many levels of symbolic links!"},
      {"страница.html", plain, u"страница.html", notStorable},
      {"caf\xC3\xA9.htm", plain, u"café.htm", notStorable},
      {"e\r\nformat 2\r\nx.htm", plain, u"e\\x0D\\x0Aformat 2\\x0D\\x0Ax.htm", notStorable},
      {"caf\xE9.htm", plain, u"caf\\xE9.htm", notStorable},
      {"a\\b.htm", plain, u"a\\b.htm", notStorable},
      {std::string(25, 'n'), plain, Str(std::u16string(25, u'n')),
       u"\": the name is longer than the 24 characters the controller's web area holds!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(apptest::str(c.name).toUtf8());
    c.make(site / c.name);
    const Str text = refusal();
    EXPECT_EQ(text.rfind(cannot + path() + c.shownName + c.reason, 0), 0u) << text.toUtf8();
    fs::remove(site / c.name);
  }
  EXPECT_EQ(refusal(), Str()) << "the good page alone goes";
}

// A folder named in bytes that are not UTF-8 is the folder it names.
TEST_F(WebSite, AFolderNamedInLatin1IsRead) {
  const fs::path latin1 = folder / "caf\xE9";
  fs::create_directory(latin1);
  testsupport::TempFolder::write(latin1 / "index.html", "<html>");
  EXPECT_EQ(readWebSiteFolder(Str(platform::bytesToUtf16(latin1.string())), 1000, readSentFile),
            (WebFiles{{u"index.html", bytesOf("<html>")}}));
}

TEST_F(WebSite, AFolderThisUserMayNotReadIsNamed) {
  file("index.html", "<html>");
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(site, fs::perms::none);
  const Str expected = Str(u"Cannot read web-site folder \"") + path() + Str(u"\": Permission denied!");
  EXPECT_EQ(testsupport::runUnprivileged([&] { return refusal() == expected ? 0 : 1; }), 0);
  fs::permissions(site, fs::perms::owner_all);
}

}  // namespace
