// The settings file: its keys read and written through the record, the packed file's bytes, old
// and foreign content that must survive, and a save that cannot write.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <random>

#include "app/AppTestSupport.h"
#include "app/Settings.h"
#include "framework/Excpt.h"
#include "framework/Lzrw.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "support/TempProgramLog.h"

using Varnu::Str;
using apptest::str;
using testsupport::TempFolder;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

// The key defaults in save order: what a save of an empty section writes.
const std::string kDefaultText =
    "[SETTINGS]\r\nProductType=0\r\nAction=0\r\nConnection=0\r\nCOMnum=COM1\r\nUserProgramMode=0\r\n"
    "FullDownload=0\r\nCheckFlashAfterDownload=0\r\nShowDownloadReport=0\r\nRemDwl_COMnum=COM1\r\n"
    "RemDwl_NumReg=100\r\nRemDwl_NumRetry=3\r\nRemDwl_PreAddr=1\r\nRemDwl_PreBaud=3\r\nRemDwl_PreParity=2\r\n"
    "RemDwl_PreStopBit=1\r\nRemDwl_PostAddr=1\r\nRemDwl_PostBaud=3\r\nRemDwl_PostParity=2\r\n"
    "RemDwl_PostStopBit=1\r\nRemDwlTCP_IP1=127\r\nRemDwlTCP_IP2=0\r\nRemDwlTCP_IP3=0\r\nRemDwlTCP_IP4=1\r\n"
    "RemDwlTCP_Port=502\r\nRemDwlTCP_UID=1\r\nRemDwlTCP_PostIP1=127\r\nRemDwlTCP_PostIP2=0\r\n"
    "RemDwlTCP_PostIP3=0\r\nRemDwlTCP_PostIP4=1\r\nRemDwlTCP_PostPort=502\r\nRemDwlTCP_PostUID=1\r\n"
    "RemDwl_AutoUnlock=1\r\nRemDwl_SaveLog=1\r\nRemDwl_BinaryFileName=\r\nRemDwl_DwlFileType=0\r\n"
    "IPAddress=127.0.0.1\r\nRemotePort=21\r\nUsername=\r\nPassword=\r\nUseExistingFile=1\r\n"
    "BinaryFileName=\r\nBinaryFileIdx=-1\r\nWebSiteDir=\r\nWebSiteFile=\r\nWebSiteAll_Single=0\r\n\r\n";

Str address(const WindowSettings& settings) {
  return settings.RemDwlTCP_IP1 + Str(u".") + settings.RemDwlTCP_IP2 + Str(u".") + settings.RemDwlTCP_IP3 +
         Str(u".") + settings.RemDwlTCP_IP4;
}

// Goes through the parser but not through a file, so neither packing nor the choice of encoding
// plays a part.
WindowSettings fromText(const std::string& utf8) { return readSettings(IniDocument::parse(str(utf8))); }

// Writes into an empty document, so the text holds just what the record itself produces.
std::string savedText(const WindowSettings& settings) {
  IniDocument document;
  writeSettings(document, settings);
  return document.text().toUtf8();
}

std::string savedValue(const WindowSettings& settings, const char16_t* key) {
  IniDocument document;
  writeSettings(document, settings);
  // A key that was not written reads as "<missing>", which keeps it apart from a key saved with an
  // empty value, as in the BinaryFileName= case.
  return document.value(u"SETTINGS", key).value_or(u"<missing>").toUtf8();
}

// Unpacks in place. The EXPECT only records a failure and does not stop, so a broken container
// also shows up in the caller's text comparison.
std::string unpacked(const std::filesystem::path& file) {
  const std::string bytes = TempFolder::read(file);
  Varnu::Lzrw buffer;
  buffer.assign(bytes.begin(), bytes.end());
  EXPECT_TRUE(buffer.decompress()) << "not a valid container";
  return std::string(buffer.begin(), buffer.end());
}

class SettingsFile : public ::testing::Test {
 protected:
  // folder must stay the first member: path and file are built from it, and members are
  // initialised in the order they are declared.
  apptest::Folder folder;
  Str path = folder.file("Kestra.ini");
  std::filesystem::path file = folder.temp / "Kestra.ini";
};

TEST(SettingsRecord, EmptySectionGivesTheKeyDefaults) {
  const WindowSettings settings = fromText("[SETTINGS]\r\n");
  EXPECT_EQ(settings.ProductType, 0);
  EXPECT_EQ(settings.Action, Action::download);
  EXPECT_EQ(settings.Connection, 0);
  EXPECT_EQ(settings.COMnum, Str(u"COM1"));
  EXPECT_EQ(settings.RemDwl_COMnum, Str(u"COM1"));
  EXPECT_EQ(address(settings),
            Str(u"127.0.0.1"));
  EXPECT_EQ(settings.RemDwlTCP_Port, Str(u"502"));
  EXPECT_EQ(settings.RemDwlTCP_UID, Str(u"1"));
  EXPECT_EQ(settings.RemDwl_NumReg, Str(u"100"));
  EXPECT_EQ(settings.RemDwl_NumRetry, Str(u"3"));
  EXPECT_TRUE(settings.RemDwl_AutoUnlock);
  EXPECT_TRUE(settings.RemDwl_SaveLog);
  EXPECT_TRUE(settings.UseExistingFile);
  EXPECT_EQ(settings.BinaryFileIdx, -1);
  EXPECT_EQ(settings.RemDwl_PreStopBit, 1);
  // Defaults read from an empty section must write themselves back unchanged, which ties the
  // reading defaults to the saved ones.
  EXPECT_EQ(savedText(settings), kDefaultText);
}

TEST(SettingsRecord, DesignValuesStandWithoutAFile) {
  const WindowSettings settings = designSettings();
  EXPECT_EQ(address(settings),
            Str(u"192.168.0.1"));
  EXPECT_EQ(settings.RemDwl_PreStopBit, 0);
  EXPECT_EQ(settings.RemDwl_PostStopBit, 0);
  EXPECT_EQ(settings.COMnum, Str());
}

// A stored value, the field it gives and what the next save writes for it.
TEST(SettingsRecord, ValueMappings) {
  struct Case {
    const char* line;
    const char16_t* key;
    const char* saved;
  };
  // A value that cannot be used falls back to the key's default, so Connection=7 is saved as 0.
  // Numbers may be hexadecimal: X1F is 31. $FFFFFFFF fills 32 bits and reads as -1, while
  // 4294967296 needs 33 and gives the default 21. The 500 registers stay, because reading does not
  // apply the page's limit of 100. The password line splits at its first equals sign and loses its
  // outer blanks.
  const Case cases[] = {
      {"Action=2", u"Action", "1"},
      {"Action=3", u"Action", "3"},
      {"Action=x1", u"Action", "1"},
      {"Connection=7", u"Connection", "0"},
      {"Connection=1", u"Connection", "1"},
      {"UserProgramMode=4", u"UserProgramMode", "0"},
      {"UserProgramMode=$3", u"UserProgramMode", "3"},
      {"FullDownload=2", u"FullDownload", "0"},
      {"FullDownload=0x1", u"FullDownload", "1"},
      {"RemotePort=abc", u"RemotePort", "21"},
      {"RemotePort=X1F", u"RemotePort", "31"},
      {"RemotePort=-8", u"RemotePort", "-8"},
      {"RemotePort=4294967296", u"RemotePort", "21"},
      {"RemotePort=$FFFFFFFF", u"RemotePort", "-1"},
      {"COMnum= com3 ", u"COMnum", "COM3"},
      {"ProductType=7", u"ProductType", "7"},
      {"BinaryFileIdx=3", u"BinaryFileIdx", "3"},
      {"BinaryFileIdx=", u"BinaryFileIdx", "-1"},
      {"WebSiteAll_Single=2", u"WebSiteAll_Single", "1"},
      {"RemDwl_NumReg=500", u"RemDwl_NumReg", "500"},
      {"BinaryFileName=", u"BinaryFileName", ""},
      {"password = a = b ", u"Password", "a = b"},
  };
  // The section name is in lower case here, so each case also shows that its case does not matter.
  for (const Case& c : cases)
    EXPECT_EQ(savedValue(fromText(std::string("[settings]\r\n") + c.line + "\r\n"), c.key), c.saved) << c.line;
}

TEST(SettingsRecord, FieldsOfTheSpecialKeys) {
  // Action=2 gives no action at all, and the 1 that ValueMappings sees is what a save writes for
  // that empty field. UserProgramMode works alike: an unknown 9 is held as -1, and the table shows
  // an unknown 4 saved as 0.
  EXPECT_EQ(fromText("[SETTINGS]\nAction=2\n").Action, std::nullopt);
  EXPECT_EQ(fromText("[SETTINGS]\nWebSiteAll_Single=1\n").WebSiteAll_Single, 1);
  EXPECT_EQ(fromText("[SETTINGS]\nUserProgramMode=9\n").UserProgramMode, -1);
  // A key counts only inside its own section: one in another section, one before the first header
  // and one behind a semicolon all leave the default.
  EXPECT_EQ(fromText("[OTHER]\nProductType=4\n").ProductType, 0);
  EXPECT_EQ(fromText("ProductType=4\n[SETTINGS]\n").ProductType, 0);
  EXPECT_EQ(fromText("[SETTINGS]\n; ProductType=4\n").ProductType, 0);

  WindowSettings pages = fromText("");
  // The pages download has no stored number of its own: it is saved as 0, the value an empty
  // section gives for the plain download.
  pages.Action = Action::downloadPages;
  EXPECT_EQ(savedValue(pages, u"Action"), "0");
  pages.Action = std::nullopt;
  EXPECT_EQ(savedValue(pages, u"Action"), "1");
}

TEST_F(SettingsFile, WrittenFromScratchUnpacksToBomAndSaveOrder) {
  saveIniFile(path, fromText(""));
  EXPECT_EQ(unpacked(file), kBom + kDefaultText);
}

TEST_F(SettingsFile, MissingFileIsNoRecordAndNoLogLine) {
  testsupport::TempProgramLog log;
  // Loading must not create the file either: an empty result tells the caller that there is
  // nothing to read.
  EXPECT_FALSE(loadIniFile(path));
  EXPECT_FALSE(folder.has("Kestra.ini"));
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(SettingsFile, PlainFileIsReadThenReplacedByAPackedOneKeepingItsSections) {
  testsupport::TempProgramLog log;
  TempFolder::write(file, "[Other]\r\nkept=yes\r\n\r\n[SETTINGS]\r\nProductType=2\r\nRemDwl_PreStopBit=0\r\n");
  const std::optional<WindowSettings> settings = loadIniFile(path);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->ProductType, 2);
  EXPECT_EQ(settings->RemDwl_PreStopBit, 0);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_NE(log.entries()[0].find("Load ini configuration " + apptest::utf8(path)), std::string::npos);

  saveIniFile(path, *settings);
  const std::string text = unpacked(file);
  // rfind with position 0 can match at the very start only, so this asks whether the text begins
  // with the given lines. The foreign section has to stay in front of [SETTINGS].
  EXPECT_EQ(text.rfind(kBom + "[Other]\r\nkept=yes\r\n\r\n[SETTINGS]\r\nProductType=2\r\n", 0), 0u) << text;
  EXPECT_EQ(loadIniFile(path)->ProductType, 2);
}

TEST_F(SettingsFile, MissingStopBitKeyInAFileGivesTwoBits) {
  TempFolder::write(file, "[SETTINGS]\r\nProductType=1\r\n");
  // The 1 is the default for a key missing from a file. The record without a file holds 0 here, so
  // loading must not start from those values.
  EXPECT_EQ(loadIniFile(path)->RemDwl_PreStopBit, 1);
  EXPECT_EQ(loadIniFile(path)->RemDwl_PostStopBit, 1);
}

TEST_F(SettingsFile, BrokenContainerIsReadAsText) {
  saveIniFile(path, fromText("[SETTINGS]\nProductType=3\n"));
  std::string bytes = TempFolder::read(file);
  // Changes one byte in the middle of the packed data so that it no longer unpacks. Read as text
  // it holds no usable setting, and the product type comes back as the default 0, not as the saved
  // 3 and not as an error.
  bytes[bytes.size() / 2] ^= 0x55;
  TempFolder::write(file, bytes);
  const std::optional<WindowSettings> settings = loadIniFile(path);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->ProductType, 0);
}

TEST_F(SettingsFile, OldWindows1252FileAndCyrillicPathSurvive) {
  // E9 and 80 in these places are not valid UTF-8, so the file is read as Windows-1252, where they
  // are é and €.
  TempFolder::write(file, "[SETTINGS]\r\nBinaryFileName=C:\\caf\xE9\\\x80.bin\r\n");
  WindowSettings settings = *loadIniFile(path);
  EXPECT_EQ(settings.BinaryFileName, str("C:\\café\\€.bin"));
  // Windows-1252 has no Cyrillic letters, so this folder survives only if the save goes over to
  // UTF-8 and the next load recognises it.
  settings.WebSiteDir = str("/home/пользователь/сайт");
  saveIniFile(path, settings);
  const WindowSettings reloaded = *loadIniFile(path);
  EXPECT_EQ(reloaded.BinaryFileName, str("C:\\café\\€.bin"));
  EXPECT_EQ(reloaded.WebSiteDir, str("/home/пользователь/сайт"));
}

// A path named in Latin-1 comes back as the same bytes, so that it still leads to its file.
TEST_F(SettingsFile, APathThatIsNoUtf8KeepsItsBytes) {
  WindowSettings settings = designSettings();
  // E9 and FF must pass through UTF-16 and the packed file as they are. If the load took them for
  // Windows-1252 letters, as it does in an old plain file, the native path would have other bytes
  // and lead nowhere.
  settings.BinaryFileName = Str(platform::bytesToUtf16("/srv/caf\xE9/app\xFF.bin"));
  saveIniFile(path, settings);
  EXPECT_NE(unpacked(file).find("BinaryFileName=/srv/caf\xE9/app\xFF.bin\r\n"), std::string::npos);
  EXPECT_EQ(platform::toNativePath(loadIniFile(path)->BinaryFileName), "/srv/caf\xE9/app\xFF.bin");
}

TEST_F(SettingsFile, TenSavesKeepAForeignSectionAndAddNothing) {
  TempFolder::write(file, "[Foreign]\r\nA=1\r\n[SETTINGS]\r\nCOMnum=COM4\r\n");
  WindowSettings settings = *loadIniFile(path);
  saveIniFile(path, settings);
  const std::string once = unpacked(file);
  // Each round loads what the last one saved, so a blank line or a key added by a save would pile
  // up and differ from the first result.
  for (int save = 0; save < 9; ++save) saveIniFile(path, *loadIniFile(path));
  EXPECT_EQ(unpacked(file), once);
  // The key the file had keeps its place; the others follow in save order.
  std::string rest = kDefaultText.substr(kDefaultText.find("ProductType="));
  // 13 is the length of COMnum=COM1 with its line break. The same text also ends the RemDwl_COMnum
  // line, but find stops at the first match, which is the right one because COMnum comes earlier
  // in the save order.
  rest.erase(rest.find("COMnum=COM1\r\n"), 13);
  // The file had no blank line between its two sections; the first save puts one in, and the later
  // ones add no more.
  EXPECT_EQ(once, kBom + "[Foreign]\r\nA=1\r\n\r\n[SETTINGS]\r\nCOMnum=COM4\r\n" + rest);
}

// Caps the size of files this process writes, so that a write fails as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
    // the write returns an error instead.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. A process without special rights cannot raise a lowered hard
    // limit, so the destructor could not restore it.
    const rlimit limit{bytes, previous_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit is lifted before the old handler returns, so that no write can meet the limit
    // while the signal would end the process.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(SettingsFile, FailedWriteLeavesTheOldFileAndLogs) {
  // Random letters hardly pack: 400 lines of 60 stay well above the 8192 bytes allowed below even
  // when compressed, so the write is sure to fail. The fixed seed makes every run the same.
  std::mt19937 random(7);
  std::string foreign = "[Foreign]\r\n";
  for (int line = 0; line < 400; ++line) {
    foreign += "K" + std::to_string(line) + "=";
    for (int letter = 0; letter < 60; ++letter) foreign += static_cast<char>('!' + random() % 90);
    foreign += "\r\n";
  }
  // The old file is itself larger than 8192 bytes, so it has to be written before the limit is in
  // force.
  TempFolder::write(file, foreign);
  testsupport::TempProgramLog log;
  {
    // The inner block ends the limit before the checks, so that the test's own output is not held
    // to it.
    FileSizeLimit limit(8192);
    EXPECT_THROW(saveIniFile(path, fromText("")), Varnu::Excpt);
  }
  EXPECT_EQ(TempFolder::read(file), foreign);
  // Nothing half written may stay behind beside the old file.
  EXPECT_EQ(folder.temp.names(), std::set<std::string>{"Kestra.ini"});
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_NE(log.entries()[0].find("Cannot create file " + apptest::utf8(path)), std::string::npos);
}

TEST_F(SettingsFile, MissingFolderThrowsNamingTheFile) {
  // The folder Config does not exist, and a save does not create it.
  const Str nowhere = folder.file("Config/Kestra.ini");
  try {
    saveIniFile(nowhere, fromText(""));
    FAIL() << "no exception";
  } catch (const Varnu::Excpt& error) {
    EXPECT_NE(std::string(error.what()).find(apptest::utf8(nowhere)), std::string::npos) << error.what();
  }
}

TEST(SettingsPath, BesideTheExecutablesFolder) {
  // The path goes up from the program's folder to a Config folder next to it, not below it.
  EXPECT_EQ(settingsPath(u"/opt/kestra/bin/"), Str(u"/opt/kestra/Config/Kestra.ini"));
}

TEST(IniInteger, Forms) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // An optional sign comes first, then $, 0x or x for hexadecimal, so -$10 is -16. A prefix
  // without digits, a blank in front or a letter behind refuses the whole text. Decimal numbers
  // must fit an int: 2147483647 passes and 2147483648 does not. The lowest int is written as a
  // subtraction because 2147483648 is no int literal.
  const Case cases[] = {{"12", 12},          {"-12", -12},          {"+7", 7},         {"$1f", 31},
                        {"0X1F", 31},        {"x1F", 31},           {"-$10", -16},     {"2147483647", 2147483647},
                        {"-2147483648", -2147483647 - 1},           {"2147483648", std::nullopt},
                        {"", std::nullopt},  {"$", std::nullopt},   {"1 2", std::nullopt}, {"0x", std::nullopt},
                        {"$100000000", std::nullopt},               {"12a", std::nullopt}, {" 5", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(iniInteger(str(c.text)), c.value) << c.text;
}

}  // namespace
