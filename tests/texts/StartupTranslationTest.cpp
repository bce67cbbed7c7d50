/*
 * Follows the table of interface texts from its built-in English defaults to its translated state,
 * then audits the language database that ships with the program. The first tests pass in a lookup
 * of their own; the start-up tests run the whole path, where the registry names the language, the
 * file beside bin/ is loaded and the rows are filled from it. The last group reads the shipped
 * file both with the sqlite3 program and through translateKey and compares the two. Rows and
 * language instance are global, so the fixtures put both back after each test.
 */
#include "texts/StartupTranslation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LanguageFixture.h"
#include "LiteFixture.h"
#include "framework/MessageTexts.h"
#include "platform/Utf8.h"
#include "support/RecordingDialogs.h"

namespace Varnu {
namespace {

using testsupport::framePath;
using testsupport::RecordingDialogs;
using testsupport::ScopedRegistry;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The macro is a string literal that the compiler joins to the path, so the file must have been
// staged in the build tree before these tests run.
const std::filesystem::path kShippedDatabase = KESTRA_BINARY_DIR "/stage/Language/Language.db";
// The order is relied on: index 0 must be English, which the other texts are compared with, and
// kGlossaries follows the same order.
const char* const kLanguages[] = {"Eng", "Ita", "Ger", "Fre", "Rus", "Spa", "Por"};

// Every test leaves the table as static initialisation built it.
class MessageTable : public ::testing::Test {
 protected:
  // Each row points at a global text that loading overwrites, so the English default is written
  // back through the pointer.
  void TearDown() override {
    destroyLanguageDB();
    for (const MessageRow& row : messageRows()) *row.text = Str(row.englishDefault);
  }

  // A row without a key can be found by its English default alone. The reference is to the live
  // text, so a test sees what loading did to it; an unknown default throws rather than comparing
  // the wrong row.
  static const Str& unkeyedRow(const char* englishDefault) {
    for (const MessageRow& row : messageRows())
      if (!row.key && std::string_view(row.englishDefault) == englishDefault) return *row.text;
    throw std::logic_error("no such row");
  }
};

TEST_F(MessageTable, TheLookupSeesEveryKeyOnceInTableOrder) {
  std::vector<std::string> seen;
  loadLanguageStrings([&](const Str& key) {
    seen.push_back(key.toUtf8());
    return key;
  });
  ASSERT_EQ(seen.size(), 1178u);
  // The same count in a set as in the list proves that no key came twice.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1178u);
  EXPECT_EQ(seen.front(), "STR_PROP_ALGO");
  EXPECT_EQ(seen[1], "STR_PROP_ALGO_DESC");
  EXPECT_EQ(seen.back(), "STR_MSG_NOT_AVAIL_FOR_SELECTED_HW");
  std::vector<std::string> keyed;
  for (const MessageRow& row : messageRows())
    if (row.key) keyed.push_back(row.key);
  // Comparing with the table itself shows that no keyed row is left out and that rows without a
  // key are not looked up.
  EXPECT_EQ(seen, keyed);
}

// The lookup marks its texts with "tr " and lower case, so later changes show. The program word is
// put in capitals after the lookup, the order and offset rows add ": " to their source's text, and
// a row without a key keeps its English.
TEST_F(MessageTable, RowsTakeTheLookupsTextAndTheComposedRowsFollowTheirSources) {
  loadLanguageStrings([](const Str& key) { return Str(u"tr ") + key.toLower(); });
  EXPECT_EQ(STR_MSG_FINISHED, Str("tr str_msg_finished"));
  EXPECT_EQ(STR_MSG_PROGRAM, Str("TR STR_MSG_PROGRAM"));
  EXPECT_EQ(messageOrderRow(), Str("tr str_order: "));
  EXPECT_EQ(messageOffsetRow(), Str("tr str_offset: "));
  EXPECT_EQ(unkeyedRow("BACnet ID"), Str("BACnet ID"));
}

// A start-up tree: bin/ beside Language/, as installed.
class StartUp : public MessageTable {
 protected:
  // Only bin/ is made here. The Language folder appears when a test writes to it, so a test that
  // writes nothing starts without a language file.
  void SetUp() override { std::filesystem::create_directory(tree / "bin"); }
  // The path ends in a slash and names bin/, so start-up has to go up one level to reach the
  // Language folder.
  Str exeDir() const { return framePath(tree.path()) + "/bin/"; }
  std::filesystem::path languageFile() const { return tree / "Language" / "Language.db"; }
  void writeLanguageFile(const std::string& rows) {
    std::filesystem::create_directories(tree / "Language");
    testsupport::sqliteCli(languageFile(), testsupport::kTranslationTable + rows);
  }

  testsupport::TempFolder tree;
  RecordingDialogs dialogs;
};

// A missing file is no failure: start-up succeeds, no box is shown and the rows read their keys.
// The registry's language is still taken over.
TEST_F(StartUp, WithoutALanguageFileEveryKeyedRowReadsItsKey) {
  ScopedRegistry registry(ScopedRegistry::language("\"Ita\""));
  EXPECT_TRUE(translateAtStartup(exeDir()));
  EXPECT_EQ(interfaceLanguage, Str("Ita"));
  EXPECT_EQ(STR_MSG_FINISHED, Str("STR_MSG_FINISHED"));
  EXPECT_EQ(STR_MSG_PROGRAM, Str("STR_MSG_PROGRAM"));
  EXPECT_EQ(messageOrderRow(), Str("STR_ORDER: "));
  EXPECT_EQ(messageOffsetRow(), Str("STR_OFFSET: "));
  EXPECT_EQ(unkeyedRow("Identifier of the BACnet object"), Str("Identifier of the BACnet object"));
  EXPECT_TRUE(dialogs.shown().empty());
}

// The Russian order text loses its blanks before ": " is added, and the NULL offset falls back to
// English. The capitals must work for Cyrillic as well as Latin letters. STR_ERROR has no row in
// this file, so it shows its key.
TEST_F(StartUp, RowsTakeTheRegistrysLanguageWithCapitalsForTheProgramWord) {
  writeLanguageFile(
      "INSERT INTO Translation (IdString, Eng, Rus) VALUES "
      "('STR_MSG_PROGRAM', 'Program', '\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0'),"
      "('STR_ORDER', 'Order', '  \xD0\x9F\xD0\xBE\xD1\x80\xD1\x8F\xD0\xB4\xD0\xBE\xD0\xBA '),"
      "('STR_OFFSET', 'Offset', NULL),"
      "('STR_MSG_FINISHED', 'Finished', '\xD0\x93\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBE');");
  ScopedRegistry registry(ScopedRegistry::language("\"Rus\""));
  EXPECT_TRUE(translateAtStartup(exeDir()));
  EXPECT_EQ(STR_MSG_PROGRAM, Str(u"\u041f\u0420\u041e\u0413\u0420\u0410\u041c\u041c\u0410"));
  EXPECT_EQ(messageOrderRow(), Str(u"\u041f\u043e\u0440\u044f\u0434\u043e\u043a: "));
  EXPECT_EQ(messageOffsetRow(), Str("Offset: "));
  EXPECT_EQ(STR_MSG_FINISHED, Str(u"\u0413\u043e\u0442\u043e\u0432\u043e"));
  EXPECT_EQ(STR_ERROR, Str("STR_ERROR"));
  EXPECT_EQ(unkeyedRow("BACnet ID"), Str("BACnet ID"));
}

// Unlike a missing file, an unreadable one makes start-up return false after one error box. The
// rows keep their English defaults, since loading fails before any of them is written.
TEST_F(StartUp, ALanguageFileThatIsNoDatabaseIsShownAndEndsStartUp) {
  std::filesystem::create_directories(tree / "Language");
  testsupport::TempFolder::write(languageFile(), std::string(2048, '\x5A'));
  ScopedRegistry registry(ScopedRegistry::language("\"Eng\""));
  EXPECT_FALSE(translateAtStartup(exeDir()));
  // Must be an ASSERT, because the next lines index the first box.
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].box, RecordingDialogs::Box::Error);
  EXPECT_THAT(dialogs.shown()[0].text.toUtf8(),
              StartsWith("Error executing SQL.\rError [26]: File opened that is not a database file."));
  EXPECT_EQ(STR_MSG_FINISHED, Str("Finished"));
}

TEST_F(StartUp, ARegistryValueOutsideTheSevenCodesReadsTheEnglishColumn) {
  writeLanguageFile("INSERT INTO Translation (IdString, Eng, Ita) VALUES ('STR_MSG_FINISHED', 'All done', 'Finito');");
  const std::pair<std::string, const char16_t*> cases[] = {
      {"\"Ita\"", u"Finito"}, {"\"ita\"", u"All done"}, {"\"Italiano\"", u"All done"},
      {"\"\"", u"All done"},   {"dword:1", u"All done"},
  };
  for (const auto& [data, text] : cases) {
    ScopedRegistry registry(ScopedRegistry::language(data));
    EXPECT_TRUE(translateAtStartup(exeDir())) << data;
    EXPECT_EQ(STR_MSG_FINISHED, Str(text)) << data;
    // Each case needs its own instance, created after the registry value has changed.
    destroyLanguageDB();
  }
  EXPECT_TRUE(dialogs.shown().empty());
}

// The file opens, but loading it fails: the message names the step, the library's code, the
// statement and the library's reason, and no row is translated.
TEST_F(StartUp, ALanguageFileThatCannotBeLoadedIsShownAndEndsStartUp) {
  // The chosen column is read together with Eng, which supplies the fallback text. The first two
  // cases fail while the statement is prepared, the third while rows are fetched, hence its
  // different opening words.
  const Str statement(u"\" SELECT IdString, Ger,Eng FROM Translation  ORDER BY IdString \": ");
  const Str unknownName(u"Error executing SQL.\rError [1]: SQL error or missing database.\r");
  struct Case {
    std::string sql;
    bool damageRows;  // every page after the schema's is overwritten
    Str message;
  } cases[] = {
      {"CREATE TABLE Texts (IdString TEXT, Eng TEXT, Ger TEXT);", false,
       unknownName + statement + "no such table: Translation"},
      {"CREATE TABLE Translation (IdString TEXT, Eng TEXT);", false, unknownName + statement + "no such column: Ger"},
      {"PRAGMA page_size = 4096;" + std::string(testsupport::kTranslationTable) +
           "INSERT INTO Translation (IdString, Eng, Ger) VALUES ('STR_MSG_FINISHED', 'Finished', 'Fertig');",
       true,
       Str(u"Could not retrieve data.\rError [11]: The database disk image is malformed.\r") + statement +
           "database disk image is malformed"},
  };
  std::filesystem::create_directories(tree / "Language");
  ScopedRegistry registry(ScopedRegistry::language("\"Ger\""));
  for (const Case& c : cases) {
    // The sqlite3 program would add to a file that is already there, and the table of the case
    // before would still be in it.
    std::filesystem::remove(languageFile());
    testsupport::sqliteCli(languageFile(), c.sql);
    // Page 1 holds the header and the schema, so it is left intact and the statement can still be
    // prepared. Everything from byte 4096 to the old end is overwritten: in a file of two pages,
    // 8192 bytes, that is 4096 bytes. Opening for both reading and writing keeps the file from
    // being truncated, and the end of the block flushes and closes it before start-up reads it.
    if (c.damageRows) {
      std::fstream file(languageFile(), std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(4096);
      file << std::string(std::filesystem::file_size(languageFile()) - 4096, '\xFF');
    }
    // The recorded boxes pile up over the cases, so each case checks for one more than before.
    std::size_t before = dialogs.shown().size();
    EXPECT_FALSE(translateAtStartup(exeDir())) << c.sql;
    ASSERT_EQ(dialogs.shown().size(), before + 1) << c.sql;
    EXPECT_EQ(dialogs.shown().back(), (RecordingDialogs::Shown{RecordingDialogs::Box::Error, c.message})) << c.sql;
    EXPECT_EQ(STR_MSG_FINISHED, Str("Finished")) << c.sql;
    // A failed load can leave an instance behind, which must not reach the next case.
    destroyLanguageDB();
  }
}

// The rows whose English text the message table gives: the rest of the database is the project's.
bool isTranscribed(const MessageRow& row) { return row.key && std::string_view(row.key) != row.englishDefault; }

class ShippedDatabase : public MessageTable {
 protected:
  // Every row's key and its seven texts (a NULL text reads as empty), listed by the sqlite3 program
  // in hexadecimal so that no text can break the listing.
  struct Row {
    // The key is listed as it is, not in hexadecimal, so it must contain neither a bar nor a line
    // break.
    std::string key;
    std::vector<std::string> texts;  // in the order of kLanguages
  };
  static std::vector<Row> rows() {
    testsupport::TempFolder folder;
    // The sqlite3 program works on a copy, which leaves the shipped file untouched.
    std::filesystem::copy_file(kShippedDatabase, folder / "Language.db");
    std::string columns = "IdString";
    // Joins everything into one column, as in IdString || '|' || hex(Eng) || '|' || hex(Ita).
    // hex() turns NULL into an empty string; a bare NULL would make the whole joined line NULL.
    for (const char* language : kLanguages) columns += std::string(" || '|' || hex(") + language + ")";
    std::istringstream listing(
        testsupport::sqliteCli(folder / "Language.db", "SELECT " + columns + " FROM Translation;"));
    std::vector<Row> result;
    for (std::string line; std::getline(listing, line);) {
      std::istringstream fields(line);
      Row row;
      std::getline(fields, row.key, '|');
      for (std::string hex; std::getline(fields, hex, '|');) row.texts.push_back(fromHex(hex));
      // getline yields no field after a final bar: "K|41|" gives the key and "A" but not the empty
      // last text. Without this line such a row would be one text short.
      if (line.back() == '|') row.texts.emplace_back();
      result.push_back(row);
    }
    return result;
  }
  static std::string fromHex(const std::string& hex) {
    std::string bytes;
    // Two digits make one byte, so "4F6B" becomes "Ok". The cast keeps bytes above 7F, which UTF-8
    // texts need.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
  }
};

// What a translation must keep of its English text, in order: the blanks and control characters
// it starts with, every printf field and line break inside, and the blanks it ends with.
std::string shapeOf(const std::string& text) {
  // The pattern also takes "%%" as a field, and a backslash followed by n as two characters,
  // besides a real line break.
  static const std::regex kept(R"(%[-+ #0]*[0-9*]*(\.[0-9*]+)?(hh|h|ll|l|L|z|j|t)?[diouxXeEfgGaAcspn%]|\\n|\n|\r|\t)");
  // Where char is signed, UTF-8 bytes above 7F are negative; without the cast they would count as
  // blanks.
  const auto edge = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const auto first = std::find_if_not(text.begin(), text.end(), edge);
  // base() turns the reverse position into the one just past the last character that is not blank.
  const auto last = std::find_if_not(text.rbegin(), text.rend(), edge).base();
  // In a blank or empty text the first search stops at the end and the second at the beginning, so
  // the ranges below would be invalid.
  if (first >= last) return "blank";
  std::string shape = "[" + std::string(text.begin(), first) + "]";
  for (std::sregex_iterator it(first, last, kept), end; it != end; ++it) shape += " " + it->str();
  // For example " %d Bytes: %s\n" becomes "[ ] %d %s [\n]", with a real line break in the last
  // brackets.
  return shape + " [" + std::string(last, text.end()) + "]";
}

// Each pair differs in one thing a translator could lose, such as the order of fields, a line
// break or an edge blank. The last two checks show that changed words, and a first letter of
// several bytes, leave the shape alone.
TEST(TranslationShape, SeesTheFieldsLineBreaksAndEdgeBlanksAProgramJoinsTextsBy) {
  const std::pair<std::string, std::string> differentPairs[] = {
      {"%d of %s", "%s of %d"},           {"Block %u\n", "Block %u"},       {"Line\nbreak", "Line break"},
      {"File ", "File"},                  {" (ORMA)", "(ORMA)"},             {"%-5ld%%", "%-5ld"},
      {"Done", "  "},                     {"Port %02X", "Port %2X"},         {"tab\tstop", "tab stop"},
  };
  for (const auto& [english, translation] : differentPairs)
    EXPECT_NE(shapeOf(english), shapeOf(translation)) << english << " / " << translation;
  EXPECT_EQ(shapeOf(" %d Bytes: %s\n"), shapeOf(" %d octets : %s\n"));
  EXPECT_EQ(shapeOf("Download OK!"), shapeOf("¡Descarga OK!"));
}

// Every language has its own text for every row, keeping what the program relies on when it joins
// texts, and the look-up gives exactly that text (trimmed) whatever the language: the Russian
// texts come through the database and the program's UTF-16 texts unchanged.
TEST_F(ShippedDatabase, EveryRowHasATextInEveryLanguageThatTheLookupFinds) {
  ASSERT_TRUE(std::filesystem::exists(kShippedDatabase));
  const std::vector<Row> all = rows();
  // Guards against a short or empty listing, with which the loops below would pass without
  // checking much.
  ASSERT_GT(all.size(), 200u);
  for (const Row& row : all) {
    ASSERT_EQ(row.texts.size(), std::size(kLanguages)) << row.key;
    // Since a blank text has a shape of its own, a translation left empty fails here unless the
    // English is blank too. The lookup alone would hide it behind the English fallback.
    for (std::size_t language = 0; language < std::size(kLanguages); ++language)
      EXPECT_EQ(shapeOf(row.texts[language]), shapeOf(row.texts[0])) << row.key << " in " << kLanguages[language];
  }
  for (std::size_t language = 0; language < std::size(kLanguages); ++language) {
    createLanguageDB(1, framePath(kShippedDatabase), Str(kLanguages[language]));
    for (const Row& row : all)
      EXPECT_EQ(translateKey(Str(platform::utf8ToUtf16(row.key))), Str(platform::utf8ToUtf16(row.texts[language])).trim())
          << row.key << " in " << kLanguages[language];
    destroyLanguageDB();
  }
}

// Each row the program shows has its English default as the shipped English text.
TEST_F(ShippedDatabase, GivesEveryShownRowItsEnglishDefaultInEnglish) {
  createLanguageDB(1, framePath(kShippedDatabase), Str("Eng"));
  loadLanguageStrings();
  int shown = 0;
  for (const MessageRow& row : messageRows()) {
    if (!isTranscribed(row)) continue;
    ++shown;
    EXPECT_EQ(*row.text, Str(row.englishDefault)) << row.key;
  }
  // Pins how many rows were compared, so that rows dropping out through the filter above are
  // noticed.
  EXPECT_EQ(shown, 138);
}

// How each language says download and upload, as its STR_DOWNLOAD and STR_UPLOAD rows and the
// message table do (upload reads from the controller), and the words that would stand in for them.
// All in lower case and found anywhere in a text; one entry per language, in the order of kLanguages.
struct Glossary {
  const char* language;
  std::vector<std::string> download;
  std::vector<std::string> upload;
  std::vector<std::string> stray;
};
// The entries are stems, so one covers many forms: "caric" is found in both "caricare" and
// "scaricare". They must be in lower case, as the texts are lowered before the search.
const Glossary kGlossaries[] = {
    {"Eng", {"download"}, {"upload"}, {"transfer", "read back", "upload to", "download from"}},
    {"Ita", {"download"}, {"upload"}, {"caric", "trasferi"}},
    {"Ger", {"download"}, {"upload"}, {"hochlad", "hochzulad", "herunterlad", "herunterzulad", "übertrag"}},
    {"Fre", {"transf"}, {"lire", "lecture"}, {"télécharg", "téléverse", "download", "upload"}},
    {"Rus", {"загру"}, {"счит"}, {"выгру", "скач", "закач"}},
    {"Spa", {"descarg"}, {"leer", "lectura"}, {"subi", "transfer", "download", "upload"}},
    {"Por", {"grava"}, {"ler", "leitura"}, {"baixa", "carrega", "transfer", "download", "upload"}},
};

bool containsAny(const std::string& text, const std::vector<std::string>& words) {
  const auto found = [&](const std::string& word) { return text.find(word) != std::string::npos; };
  return std::any_of(words.begin(), words.end(), found);
}

// Goes through UTF-16 because lowering single UTF-8 bytes would miss Cyrillic and accented
// letters, and "Загрузка" would then not contain "загру".
std::string lowerCase(const std::string& text) { return Str(platform::utf8ToUtf16(text)).toLower().toUtf8(); }

// Where a translation leaves its glossary: a term of the English text it lacks, a stray word it uses.
std::vector<std::string> glossaryFaults(const Glossary& glossary, const std::string& englishText,
                                        const std::string& translation) {
  const std::string english = lowerCase(englishText);
  const std::string text = lowerCase(translation);
  std::vector<std::string> faults;
  // A term is required only where the English uses it, while stray words count in any translation.
  // For "Download finished", the Spanish "Transferencia terminada" gives two faults: "no download
  // term" and "transfer".
  if (containsAny(english, {"download"}) && !containsAny(text, glossary.download)) faults.push_back("no download term");
  if (containsAny(english, {"upload"}) && !containsAny(text, glossary.upload)) faults.push_back("no upload term");
  for (const std::string& word : glossary.stray)
    if (text.find(word) != std::string::npos) faults.push_back(word);
  return faults;
}

// The texts the project wrote itself, beyond the message table, keep to their language's words.
TEST_F(ShippedDatabase, TheProjectsOwnRowsSayDownloadAndUploadInTheWordsOfTheirLanguage) {
  std::set<std::string> transcribed;
  for (const MessageRow& row : messageRows())
    if (isTranscribed(row)) transcribed.insert(row.key);
  const std::vector<Row> all = rows();
  ASSERT_EQ(std::size(kGlossaries), std::size(kLanguages));
  for (std::size_t language = 0; language < std::size(kLanguages); ++language) {
    const Glossary& glossary = kGlossaries[language];
    // The two arrays are paired by index, so a glossary out of order stops the test before texts
    // are judged by another language's words.
    ASSERT_STREQ(glossary.language, kLanguages[language]);
    int projectRows = 0;
    for (const Row& row : all) {
      // Empty texts are left to the shape test, which compares them with the English.
      if (transcribed.count(row.key) || row.texts[language].empty()) continue;
      ++projectRows;
      EXPECT_THAT(glossaryFaults(glossary, row.texts[0], row.texts[language]), IsEmpty())
          << row.key << " in " << glossary.language << ": " << row.texts[language];
    }
    // Fails if the filter left no row to judge, as the loop would then have proved nothing.
    EXPECT_GT(projectRows, 0) << glossary.language;
  }
}

// A key missing from the shipped file would come back as itself, so comparing with the English
// text also proves that the row exists.
TEST_F(ShippedDatabase, HoldsTheTextsTheModbusMasterTheRemoteJobAndTheWindowLookUp) {
  createLanguageDB(1, framePath(kShippedDatabase), Str("Eng"));
  EXPECT_EQ(translateKey(Str("STR_MSG_ILLEGAL_DATA_ADDRESS")), Str("Illegal data address"));
  EXPECT_EQ(translateKey(Str("STR_MSG_FILE_SIZE")), Str("File size"));
  EXPECT_EQ(translateKey(Str("STR_MSG_USE_ONLY_SHR_FILE")), Str("Use only SHR image files"));
  EXPECT_EQ(translateKey(Str("STR_CONTROLLER_CONNECTED")), Str("Connected controller"));
}

}  // namespace
}  // namespace Varnu
