/*
 * Reads controller profiles from INI-like text and checks the fields they set, the defaults they
 * leave and the errors they raise. loadProfile takes a file's path; parseProfile takes the text
 * itself and the folder in which files it names are looked up. Bad input is thrown as a
 * ProfileError whose message carries the line number.
 */
#include "tools/ctrlsim/sim/Profile.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace ctrlsim {
namespace {

TEST(Profile, EveryShippedProfileLoads) {
  int count = 0;
  // Whatever stands in this folder is loaded as a profile, so a file of another kind put there
  // would fail the test.
  for (const auto& entry : std::filesystem::directory_iterator(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles")) {
    SCOPED_TRACE(entry.path().string());
    Profile profile = loadProfile(entry.path().string());
    EXPECT_FALSE(profile.id.model.empty());
    ++count;
  }
  // An empty folder would run the loop zero times and pass without this floor.
  EXPECT_GE(count, 4);
  Profile tessa = loadProfile(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/tessa5e.ini");
  EXPECT_EQ(tessa.downloadMode, 2);
  EXPECT_EQ(tessa.id.password, 1234u);
  EXPECT_FALSE(tessa.program.empty()) << "the stored program comes from the catalogue's data";
}

TEST(Profile, ValuesAndDefaults) {
  Profile p = parseProfile(
      "; comment\n"
      "[product]\n"
      "DownloadMode = 1\n"
      "ProgramLines = DTR-RTS\n"
      "[Identification]\n"
      "model = \"A B\"\n"
      "ToolVersion = 1.2.3.4\n"
      "Password = 0x11234\n"
      "[flash]\n"
      "Ranges = 0x4000..0x5000, 0x8000..0xA000\n"
      "[terminal]\n"
      "Banner = \"\\r\\n*** Kelm terminal ***\\r\\n>\"\n"
      "StatusLetter = H\n"
      "ResultCode = 4\n"
      "[remote]\n"
      "Result = 0\n"
      "[line]\n"
      "Kernel = 115200  8n1\n"
      "Remote = 38400 7O2\n",
      ".");
  EXPECT_EQ(p.downloadMode, 1);
  EXPECT_EQ(p.programLines, ProgramLines::DtrRts);
  EXPECT_EQ(p.id.model, "A B");
  EXPECT_EQ(p.id.toolVersion, (std::array<uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(p.id.password, 0x11234u);
  ASSERT_EQ(p.flash.size(), 2u);
  EXPECT_EQ(p.flash[1].start, 0x8000u);
  EXPECT_EQ(p.flash[1].end, 0xA000u);
  // The doubled backslashes in the source hand the parser a backslash and a letter; it turns them
  // into the real CR and LF.
  EXPECT_EQ(p.banner, "\r\n*** Kelm terminal ***\r\n>") << "blanks and '*' kept";
  EXPECT_EQ(p.statusLetter, 'H');
  EXPECT_EQ(p.resultCode, 4);
  EXPECT_EQ(p.remoteResult, 0);
  EXPECT_EQ(p.rebootValue, 0x4A51) << "the unconfirmed reading of the reboot value";
  // Given as "115200  8n1": the two blanks become one and the letter is raised to upper case.
  EXPECT_EQ(p.line.kernel, "115200 8N1");
  EXPECT_EQ(p.line.remote, "38400 7O2");
  EXPECT_EQ(p.line.identification, "19200 8E1");
}

TEST(Profile, MistakesAreNamedWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[product]\nDownloadMode = 4\n", "line 2: number out of range: 4"},
      {"[product]\nColour = red\n", "line 2: unknown key product.colour"},
      {"[identification]\nIdentCode = 12x\n", "line 2: not a number: 12x"},
      {"[identification]\nModel = ABCDEFGHIJKLMNOPQ\n", "line 2: text longer than 16"},
      {"[flash]\nRanges = 0x5000..0x4000\n", "line 2: bad flash range"},
      {"[product\n", "line 1: unclosed section"},
      {"[terminal]\nStatusLetter = PX\n", "line 2: a status letter is one character"},
      {"[product]\nModbusAddress = 0\n", "line 2: the Modbus address 0"},
      {"[line]\nBootRom = 9600 8X1\n", "line 2: line settings are RATE and a frame like 8E1"},
      {"[line]\nTerminal = 921600\n", "line 2: line settings are RATE and a frame like 8E1"},
      {"[storage]\nProgram = no-such-file.bin\n", "line 2: cannot read ./no-such-file.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseProfile(c.text, ".");
      // Without this, text that parses cleanly would pass the case unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const ProfileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace ctrlsim
