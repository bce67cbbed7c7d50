/*
 * Checks how interface keys become texts: the lookup in a language database, the choice of
 * language from a registry file, and the shared instance behind translateKey. Database files are
 * written by the sqlite3 program into temporary folders, so the code under test reads real files.
 * A file is opened first and the language set next, since setting the language is what loads the
 * table; lookups then work on that loaded table. The shared instance outlives a test, so the tests
 * that create it must destroy it again.
 */
#include "texts/LanguageDB.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "LanguageFixture.h"
#include "LiteFixture.h"
#include "support/TempProgramLog.h"

namespace Varnu {
namespace {

using testsupport::framePath;
using testsupport::liteFailure;
using testsupport::ScopedRegistry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The rows cover the states a cell can have: plain text, blanks and control characters only,
// empty, NULL, and text with control characters around it. STR_NOTHING has NULL even in English,
// which leaves the English fallback nothing to give.
const std::string kFixtureRows =
    "INSERT INTO Translation VALUES ('STR_HELLO', 'Hello', 'Ciao', 'Hallo', 'Bonjour', "
    "'\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82', 'Hola', 'Ol\xC3\xA1');\n"
    "INSERT INTO Translation VALUES ('STR_BLANK', '  English text ' || char(13, 10), ' ' || char(9) || ' ', '', "
    "'', '', '', '');\n"
    "INSERT INTO Translation (IdString, Eng) VALUES ('STR_NULL', 'English only');\n"
    "INSERT INTO Translation (IdString, Eng, Ita) VALUES ('STR_PADDED', char(9) || ' Padded' || char(10) || "
    "'inside ' || char(13, 10), char(1) || 'Imbottito ' || char(0));\n"
    "INSERT INTO Translation (IdString) VALUES ('STR_NOTHING');\n";

// The member order matters: file is built from folder, and db comes last so that it is destroyed
// before the folder that holds its file.
class LanguageFile : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::sqliteCli(file, testsupport::kTranslationTable + kFixtureRows); }

  // Opens the fixture file in the instance, as createLanguageDB would.
  LanguageDB& openAs(LanguageDB& target, const char* language, int mode = 1) {
    target.open(framePath(file));
    target.setLanguage(Str(language), false);
    // The mode is set after the language and still decides what a blank cell shows, so it need not
    // be known when the table is loaded.
    target.setMissingMode(mode);
    return target;
  }
  // Works on the fixture's one db, so a second call within a test switches the language of an
  // object that already holds a table.
  LanguageDB& database(const char* language, int mode = 1) { return openAs(db, language, mode); }

  testsupport::TempFolder folder;
  std::filesystem::path file = folder / "Language.db";
  LanguageDB db;
};

TEST_F(LanguageFile, EachLanguageReadsItsOwnColumn) {
  const std::pair<const char*, const char16_t*> cases[] = {
      {"Eng", u"Hello"}, {"Ita", u"Ciao"}, {"Ger", u"Hallo"}, {"Fre", u"Bonjour"},
      {"Rus", u"\u041f\u0440\u0438\u0432\u0435\u0442"},    {"Spa", u"Hola"}, {"Por", u"Ol\u00e1"}};
  for (const auto& [language, text] : cases) {
    // A new object per language, so that no text can be left over from the column read before.
    LanguageDB languageDb;
    EXPECT_EQ(openAs(languageDb, language).lookup(Str("STR_HELLO")), Str(text)) << language;
  }
}

// A key that is not found is its own text, with the blanks at its ends cut. STR_hello is not found
// either, as keys match by exact case.
TEST_F(LanguageFile, KeysOutsideTheTableOrBlankShowThemselvesTrimmed) {
  database("Ita");
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"STR_MISSING", u"STR_MISSING"},
      {u"", u""},
      {u" \t ", u""},
      // The key is searched with its blanks, so it is not found.
      {u" STR_HELLO ", u"STR_HELLO"},
      {u"STR_hello", u"STR_hello"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(db.lookup(Str(key)), Str(text)) << Str(key).toUtf8();
}

// Mode 0 shows the key, mode 1 the trimmed English text, and 2 or an unlisted mode such as 7
// nothing. With mode 1 and no English text the result is empty and does not go back to the key.
TEST_F(LanguageFile, ABlankOrNullTranslationFollowsTheMissingTextMode) {
  struct Case {
    const char* key;
    int mode;
    const char16_t* text;
  } cases[] = {
      {"STR_BLANK", 0, u"STR_BLANK"}, {"STR_BLANK", 1, u"English text"}, {"STR_BLANK", 2, u""},
      {"STR_BLANK", 7, u""},          {"STR_NULL", 0, u"STR_NULL"},      {"STR_NULL", 1, u"English only"},
      {"STR_NULL", 2, u""},           {"STR_NOTHING", 1, u""},
  };
  for (const Case& c : cases) {
    LanguageDB languageDb;
    EXPECT_EQ(openAs(languageDb, "Ita", c.mode).lookup(Str(c.key)), Str(c.text)) << c.key << " mode " << c.mode;
  }
}

// The line break between Padded and inside stays, while the tab, the blanks and the CR LF around
// the text go. In the Italian cell the characters 1 and 0 are cut in the same way.
TEST_F(LanguageFile, TranslationsLoseControlsAndBlanksAtTheirEndsOnly) {
  EXPECT_EQ(database("Eng").lookup(Str("STR_PADDED")), Str(u"Padded\ninside"));
  EXPECT_EQ(database("Ita").lookup(Str("STR_PADDED")), Str(u"Imbottito"));
}

TEST_F(LanguageFile, TheLanguageCodeIgnoresCaseAndAnUnknownOneMeansEnglish) {
  EXPECT_EQ(database("ita").lookup(Str("STR_HELLO")), Str("Ciao"));
  EXPECT_EQ(database("Klingon").lookup(Str("STR_HELLO")), Str("Hello"));
}

// The statement names the chosen column, so a table with English alone serves Eng but raises for
// Ger. The last key has a trailing blank and matches no row, so it comes back trimmed.
TEST_F(LanguageFile, EnglishNeedsNoOtherLanguageColumn) {
  std::filesystem::path englishOnly = folder / "English.db";
  testsupport::sqliteCli(englishOnly, "CREATE TABLE Translation (IdString TEXT, Eng TEXT);"
                                      "INSERT INTO Translation VALUES ('STR_HELLO', 'Hello');");
  db.open(framePath(englishOnly));
  db.setLanguage(Str("Eng"), false);
  EXPECT_EQ(db.lookup(Str("STR_HELLO")), Str("Hello"));
  EXPECT_THAT(liteFailure([&] { db.setLanguage(Str("Ger"), false); }).toUtf8(), HasSubstr("no such column: Ger"));
  EXPECT_EQ(db.lookup(Str("STR_HELLO ")), Str("STR_HELLO"));
}

TEST_F(LanguageFile, EveryStoredKeyIsFoundWhateverOrderTheRowsWereWritten) {
  std::vector<std::string> keys;
  // The keys run from STR_K1000 to STR_K1598 in steps of two. Their equal length makes text order
  // the same as number order.
  for (int i = 0; i < 300; ++i) keys.push_back("STR_K" + std::to_string(1000 + i * 2));
  std::vector<std::string> written = keys;
  // The fixed seed repeats the same shuffle on each run, so a failure can be reproduced.
  std::shuffle(written.begin(), written.end(), std::mt19937(4));
  std::string sql = std::string(testsupport::kTranslationTable) + "BEGIN;\n";
  for (const std::string& key : written)
    sql += "INSERT INTO Translation (IdString, Ger) VALUES ('" + key + "', 'de " + key + "');\n";
  std::filesystem::path many = folder / "Many.db";
  testsupport::sqliteCli(many, sql + "COMMIT;\n");
  db.open(framePath(many));
  db.setLanguage(Str("Ger"), false);
  for (const std::string& key : keys) {
    EXPECT_EQ(db.lookup(Str(key.c_str())), Str(("de " + key).c_str()));
    std::string between = key + "1";  // sorts after its key and before the next one
    // For example STR_K10001 falls between STR_K1000 and STR_K1002, where a search that settles
    // for a neighbour would return its row instead of -1.
    EXPECT_EQ(db.findRow(Str(between.c_str())), -1) << between;
  }
}

TEST_F(LanguageFile, AnEmptyTableShowsEveryKey) {
  std::filesystem::path empty = folder / "Empty.db";
  testsupport::sqliteCli(empty, testsupport::kTranslationTable);
  db.open(framePath(empty));
  db.setLanguage(Str("Ita"), false);
  EXPECT_TRUE(db.isOpen());
  EXPECT_EQ(db.lookup(Str(" STR_HELLO")), Str("STR_HELLO"));
}

// A missing file raises nothing; isOpen is what tells. Setting a language afterwards is quiet too.
TEST_F(LanguageFile, OpeningAMissingFileClosesTheLanguageForLaterLoads) {
  database("Ita");
  db.open(framePath(folder / "missing.db"));
  EXPECT_FALSE(db.isOpen());
  db.setLanguage(Str("Ger"), false);
  // Nothing was loaded for German; the Italian table stays until something replaces it.
  EXPECT_EQ(db.lookup(Str("STR_HELLO")), Str("Ciao"));
}

TEST_F(LanguageFile, OpeningTheOpenFileAgainKeepsItsTable) {
  database("Ita");
  db.open(framePath(file));
  EXPECT_TRUE(db.isOpen());
  EXPECT_EQ(db.lookup(Str("STR_HELLO")), Str("Ciao"));
}

// The setting is stricter than setLanguage: "ita" counts as English here, although the database
// object itself accepts it as Italian. A number in place of a string also gives English.
TEST(LanguageSetting, OnlyTheSevenCodesAsSpelledAreTaken) {
  const std::pair<std::string, const char*> cases[] = {
      {"\"Eng\"", "Eng"}, {"\"Ita\"", "Ita"}, {"\"Ger\"", "Ger"},   {"\"Fre\"", "Fre"},   {"\"Rus\"", "Rus"},
      {"\"Spa\"", "Spa"}, {"\"Por\"", "Por"}, {"\"ita\"", "Eng"},   {"\" Ita\"", "Eng"},  {"\"Xyz\"", "Eng"},
      {"\"\"", "Eng"},    {"dword:1", "Eng"},
  };
  for (const auto& [data, code] : cases) {
    ScopedRegistry registry(ScopedRegistry::language(data));
    EXPECT_EQ(readLanguageSetting(), Str(code)) << data;
  }
}

TEST(LanguageSetting, WithoutTheValueOrTheFileTheInterfaceIsEnglish) {
  {
    ScopedRegistry registry("[HKEY_CURRENT_USER\\Software\\Kelm\\Tavrix\\Settings\\Config]\nLanguage=\"Ita\"\n");
    EXPECT_EQ(readLanguageSetting(), Str("Eng"));
  }
  testsupport::TempFolder folder;
  setenv("KESTRA_REGISTRY", (folder / "none").c_str(), 1);
  EXPECT_EQ(readLanguageSetting(), Str("Eng"));
  // The environment belongs to the whole process, so the variable must not stay set for later
  // tests.
  unsetenv("KESTRA_REGISTRY");
}

// The bad line is reported with its number, and the value read before it still counts.
TEST(LanguageSetting, LinesOfTheRegistryFileThatCannotBeReadAreLogged) {
  testsupport::TempProgramLog log;
  ScopedRegistry registry(ScopedRegistry::language("\"Ger\"") + "oops\n");
  EXPECT_EQ(readLanguageSetting(), Str("Ger"));
  EXPECT_THAT(log.entries(), ElementsAre(HasSubstr("registry:3: expected name = value")));
}

class LanguageInstance : public ::testing::Test {
 protected:
  void TearDown() override { destroyLanguageDB(); }
  testsupport::TempFolder folder;
};

// Trimming tells the two states apart: without an instance the key returns with its blanks, with
// one it is trimmed even when the file is missing.
TEST_F(LanguageInstance, WithoutAnInstanceKeysComeBackUntouched) {
  EXPECT_EQ(translateKey(Str(" STR_HELLO ")), Str(" STR_HELLO "));
  createLanguageDB(1, framePath(folder / "missing.db"), Str("Ita"));
  EXPECT_EQ(translateKey(Str(" STR_HELLO ")), Str("STR_HELLO"));
  destroyLanguageDB();
  EXPECT_EQ(translateKey(Str(" STR_HELLO ")), Str(" STR_HELLO "));
}

// SQLite reads the file's header when it is first needed, not on opening, so the failure names the
// SELECT. The trimmed key at the end shows that the instance exists although its creation raised.
TEST_F(LanguageInstance, AFileThatIsNoDatabaseRaisesAndLeavesTheInstanceWithoutTable) {
  testsupport::TempFolder::write(folder / "Language.db", "not a database, just text that is long enough\n");
  Str failure = liteFailure([&] { createLanguageDB(1, framePath(folder / "Language.db"), Str("Ita")); });
  EXPECT_EQ(failure, Str(u"Error executing SQL.\rError [26]: File opened that is not a database file.\r"
                         u"\" SELECT IdString, Ita,Eng FROM Translation  ORDER BY IdString \": "
                         u"file is not a database"));
  EXPECT_EQ(translateKey(Str("STR_HELLO ")), Str("STR_HELLO"));
}

}  // namespace
}  // namespace Varnu
