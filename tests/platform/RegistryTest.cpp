/*
 * Checks how registry text becomes keys, strings and signed numbers, how refused lines are
 * reported, and which file path the environment selects. The parsing tests write text into a
 * temporary folder, load it back through the real file and ask by root, key path and value name,
 * so reading the file and parsing it are covered together. The location test changes environment
 * variables, which the whole process shares, so its fixture saves them before the test and
 * restores them after.
 */
#include "platform/Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/TempFolder.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Optional;

// These paths leave out the root, which the calls pass separately; that lets one path be asked
// under both roots.
constexpr std::string_view kConfig = "Software\\Kelm\\Tavrix\\Settings\\Config";
constexpr std::string_view kKestra = "Software\\Tavrix\\Kestra";

class RegistryFile : public ::testing::Test {
 protected:
  // A test may call this repeatedly: the text goes to the same path each time, so a loop sees the
  // latest text.
  Registry loadText(const std::string& text) {
    testsupport::TempFolder::write(path, text);
    return Registry::load(path);
  }

  testsupport::TempFolder folder;
  // Built from folder, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string path = (folder / "registry").string();
};

TEST_F(RegistryFile, ReadsTheValuesTheProgramLooksFor) {
  // Mixes a comment, a blank line, and '=' with and without spaces around it; the empty problem
  // list below proves that none of these counts as a bad line.
  Registry registry = loadText(
      "; written by hand\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Kelm\\Tavrix\\Settings\\Config]\n"
      "Language = \"Ita\"\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\n"
      "operation=dword:00000002\n");
  EXPECT_THAT(registry.readString(RegistryRoot::localMachine, kConfig, "Language"), Optional(std::string("Ita")));
  EXPECT_THAT(registry.readDword(RegistryRoot::currentUser, kKestra, "operation"), Optional(2));
  EXPECT_TRUE(registry.problems().empty());
}

TEST_F(RegistryFile, KeysAndValueNamesIgnoreLetterCaseButRootsStayApart) {
  Registry registry = loadText("[hkey_local_machine\\SOFTWARE\\kelm\\tavrix\\settings\\config]\nLANGUAGE=\"Ger\"\n");
  EXPECT_THAT(registry.readString(RegistryRoot::localMachine, kConfig, "Language"), Optional(std::string("Ger")));
  // Backslashes before and after the asked path make no difference to the look-up.
  EXPECT_THAT(registry.readString(RegistryRoot::localMachine, "\\Software\\Kelm\\Tavrix\\Settings\\Config\\", "language"),
              Optional(std::string("Ger")));
  EXPECT_FALSE(registry.hasKey(RegistryRoot::currentUser, kConfig));
}

TEST_F(RegistryFile, StringsAndDwordsStayApart) {
  Registry registry = loadText("[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\ntext=\"2\"\nnumber=dword:2\n");
  // A value of the other type reads as absent, just like a missing name or key: the text "2" is
  // not converted to a number.
  EXPECT_EQ(registry.readDword(RegistryRoot::currentUser, kKestra, "text"), std::nullopt);
  EXPECT_EQ(registry.readString(RegistryRoot::currentUser, kKestra, "number"), std::nullopt);
  EXPECT_EQ(registry.readDword(RegistryRoot::currentUser, kKestra, "missing"), std::nullopt);
  EXPECT_EQ(registry.readString(RegistryRoot::currentUser, "Software\\Other", "text"), std::nullopt);
}

TEST_F(RegistryFile, DwordsAreTheRegistrysThirtyTwoBitsTakenAsSigned) {
  struct Case {
    const char* data;
    // The digits are hexadecimal and bit 31 is the sign, so FFFFFFFF reads as -1 and 80000000 as
    // the smallest 32-bit value.
    std::int32_t value;
  } cases[] = {{"dword:0", 0}, {"dword:7fffffff", 0x7fffffff}, {"dword:FFFFFFFF", -1}, {"dword:80000000", INT32_MIN}};
  for (const Case& c : cases) {
    Registry registry = loadText(std::string("[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\noperation=") + c.data + "\n");
    EXPECT_THAT(registry.readDword(RegistryRoot::currentUser, kKestra, "operation"), Optional(c.value)) << c.data;
  }
}

TEST_F(RegistryFile, QuotedTextKeepsEscapedQuotesBackslashesAndUtf8) {
  // Two layers of escaping: the file itself holds \"b\" and C:\\x, and the reader must undo its
  // own layer to give "b" and C:\x.
  Registry registry = loadText("[HKEY_CURRENT_USER\\K]\nv = \"a \\\"b\\\" C:\\\\x \xC3\xA9\"\n");
  EXPECT_THAT(registry.readString(RegistryRoot::currentUser, "K", "v"), Optional(std::string("a \"b\" C:\\x \xC3\xA9")));
}

TEST_F(RegistryFile, WindowsLineEndsAndAByteOrderMarkAreRead) {
  // A mark left in place would stand before the '[' and hide the key line, leaving v without a
  // key; a '\r' left in place would follow the digit or the closing quote.
  Registry registry = loadText("\xEF\xBB\xBF[HKEY_CURRENT_USER\\K]\r\nv=dword:1\r\nw=\"x\"\r\n");
  EXPECT_THAT(registry.readDword(RegistryRoot::currentUser, "K", "v"), Optional(1));
  EXPECT_THAT(registry.readString(RegistryRoot::currentUser, "K", "w"), Optional(std::string("x")));
  EXPECT_TRUE(registry.problems().empty());
}

TEST_F(RegistryFile, BadLinesAreSkippedAndReportedWhileTheRestIsRead) {
  // The numbers beside the strings are the file's line numbers, which the expected problems below
  // repeat; inserting a line shifts all that follow.
  Registry registry = loadText(
      "orphan=\"x\"\n"                    // 1: no key yet
      "[HKEY_CURRENT_USER\\K]\n"          // 2
      "no equals sign\n"                  // 3
      "plain=text\n"                      // 4: not quoted
      "big=dword:100000000\n"             // 5: nine digits
      "hex=dword:12G4\n"                  // 6
      "open=\"unterminated\n"             // 7
      "=\"no name\"\n"                    // 8
      "good=dword:5\n"                    // 9
      "good=dword:6\n"                    // 10: given twice
      "[HKEY_CLASSES_ROOT\\X]\n"          // 11: unknown root
      "lost=dword:1\n"                    // 12: belongs to the refused key
      "[HKEY_CURRENT_USER\\L\n"           // 13
      "[HKEY_CURRENT_USER\\K]\n"          // 14: the same key again
      "late=\"yes\"\n");                  // 15
  EXPECT_THAT(registry.readDword(RegistryRoot::currentUser, "K", "good"), Optional(5));
  EXPECT_THAT(registry.readString(RegistryRoot::currentUser, "K", "late"), Optional(std::string("yes")));
  EXPECT_THAT(registry.valueNames(RegistryRoot::currentUser, "K"), ElementsAre("good", "late"));
  std::vector<std::string> lines;
  // Each problem starts with the file's path, which differs from run to run; cutting it off leaves
  // text such as ":3: expected name = value".
  for (const std::string& problem : registry.problems()) lines.push_back(problem.substr(path.size()));
  EXPECT_THAT(lines, ElementsAreArray({HasSubstr(":1: a value needs a [key]"), HasSubstr(":3: expected name = value"),
                                 HasSubstr(":4: value plain must be"), HasSubstr(":5: value big must be"),
                                 HasSubstr(":6: value hex must be"), HasSubstr(":7: value open must be"),
                                 HasSubstr(":8: the value has no name"), HasSubstr(":10: value good is given twice"),
                                 HasSubstr(":11: a key must start with"), HasSubstr(":12: a value needs a [key]"),
                                 HasSubstr(":13: a key line must end with ']'")}));
}

TEST_F(RegistryFile, AMissingFileIsAnEmptyRegistryWithoutProblems) {
  Registry registry = Registry::load(path + "-missing");
  EXPECT_FALSE(registry.hasKey(RegistryRoot::localMachine, kConfig));
  EXPECT_TRUE(registry.problems().empty());
}

TEST_F(RegistryFile, AFolderInPlaceOfTheFileIsReported) {
  // Something exists at the path but has no text to read, which must not pass for the missing file
  // above.
  std::filesystem::create_directory(path);
  Registry registry = Registry::load(path);
  EXPECT_THAT(registry.problems(), ElementsAre(HasSubstr("cannot be read")));
}

TEST_F(RegistryFile, PortMapListsTheStringValuesOfTheSerialMapInFileOrder) {
  // COM10 standing before COM3 rules out sorting by port number, and COM4 yields no entry because
  // its value is a dword.
  Registry registry = loadText(
      "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
      "COM10=\"/dev/ttyUSB1\"\n"
      "COM3=\"/dev/serial/by-id/usb-Maker-if00\"\n"
      "COM4=dword:4\n");
  std::vector<std::pair<std::string, std::string>> entries;
  for (const PortMapEntry& entry : portMap(registry)) entries.emplace_back(entry.comName, entry.devicePath);
  EXPECT_THAT(entries, ElementsAre(std::pair<std::string, std::string>("COM10", "/dev/ttyUSB1"),
                                   std::pair<std::string, std::string>("COM3", "/dev/serial/by-id/usb-Maker-if00")));
}

class RegistryLocation : public ::testing::Test {
 protected:
  // Variables that are unset get no entry, which is how TearDown knows to leave them unset.
  void SetUp() override {
    for (const char* name : {"KESTRA_REGISTRY", "XDG_CONFIG_HOME", "HOME"})
      if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
  }
  void TearDown() override {
    // Clears all three first, so that a variable absent before the test does not keep the test's
    // value.
    for (const char* name : {"KESTRA_REGISTRY", "XDG_CONFIG_HOME", "HOME"}) unsetenv(name);
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(RegistryLocation, TheTestVariableComesFirstThenTheConfigFolders) {
  // Each step adds a stronger variable while the weaker ones stay set, so each result shows
  // precedence. HOME gets "/.config/kestra/registry" appended, XDG_CONFIG_HOME gets
  // "/kestra/registry", and KESTRA_REGISTRY names the file itself.
  setenv("HOME", "/home/tech", 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("KESTRA_REGISTRY");
  EXPECT_EQ(registryFilePath(), "/home/tech/.config/kestra/registry");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(registryFilePath(), "/cfg/kestra/registry");
  setenv("KESTRA_REGISTRY", "/tmp/own", 1);
  EXPECT_EQ(registryFilePath(), "/tmp/own");
}

}  // namespace
}  // namespace platform
