/*
 * Builds Product objects from short PRODUCT texts and checks how elements become fields: texts,
 * flags, numbers, the compiler table, BIN_OPTIONS and the translated description. The product()
 * helper appends a minimal PROCESSOR to the elements a test is about, because the constructor
 * throws without one; tests that need another processor, or none, parse their own text. Only one
 * test opens the language database, which is shared by the whole program, and it has to close it
 * again for the others.
 */
#include "catalogue/Product.h"

#include <gtest/gtest.h>

#include "CatalogueTestSupport.h"
#include "framework/Excpt.h"
#include "support/SqliteCli.h"
#include "support/TempFolder.h"
#include "texts/LanguageDB.h"

namespace {

using cataloguetest::Parsed;
using Varnu::Str;

// The least a processor needs to be accepted: one element with text in it.
const std::string processor = "<PROCESSOR><DownloadMode>0</DownloadMode></PROCESSOR>";

Product product(const std::string& elements) {
  Parsed parsed("<PRODUCT>" + elements + processor + "</PRODUCT>");
  EXPECT_TRUE(parsed.ok) << elements;
  return Product(parsed.root);
}

// Each option is given a value other than its default, so that a field that was not read stands
// out.
TEST(Product, ReadsTextsAndOptions) {
  const Product p = product(
      "<NAME>ORVO210</NAME><TAVRIX_NAME>ORVO-210</TAVRIX_NAME><DESC>Two\nlines</DESC>"
      "<FW_DIR_NAME>Orvo210</FW_DIR_NAME><IMG_FILE>orvo.png</IMG_FILE><HW_FAMILY>ORVO</HW_FAMILY>"
      "<WEBSITE_DIM>1048576</WEBSITE_DIM><BMS_ZIZAZ>1</BMS_ZIZAZ><ETHERNET>1</ETHERNET><ENABLE_SW>0</ENABLE_SW>"
      "<COMPILER>IAR</COMPILER><COLOR_HW>$FF</COLOR_HW>"
      "<BIN_OPTIONS><GEN_EXE_MODE>3</GEN_EXE_MODE><USE_FILE_SYS>1</USE_FILE_SYS><GEN_FILE_ORMA>2</GEN_FILE_ORMA>"
      "<GEN_FILE_HS>2</GEN_FILE_HS><GEN_FILE_ID>1</GEN_FILE_ID></BIN_OPTIONS>");
  EXPECT_EQ(p.name, u"ORVO210");
  EXPECT_EQ(p.displayName, u"ORVO-210");
  EXPECT_EQ(p.description, u"Two\nlines");
  EXPECT_EQ(p.fwDirName, u"Orvo210");
  EXPECT_EQ(p.imgFile, u"orvo.png");
  EXPECT_EQ(p.hwFamily, u"ORVO");
  EXPECT_EQ(p.websiteDim, 1048576);
  EXPECT_TRUE(p.bmsZizaz);
  EXPECT_TRUE(p.ethernet);
  EXPECT_FALSE(p.enableSw);
  EXPECT_EQ(p.compiler, 2);
  // The dollar sign marks hexadecimal: FF is 15 * 16 + 15 = 255.
  EXPECT_EQ(p.colorHw, 255);
  EXPECT_EQ(p.genExeMode, 3);
  EXPECT_TRUE(p.useFileSys);
  // Both elements hold 2 in the text, which shows the difference: this one stays 2, while
  // GEN_FILE_HS collapses to true.
  EXPECT_EQ(p.genFileOrma, 2) << "kept as a number";
  EXPECT_TRUE(p.genFileHs) << "turned into a flag";
  EXPECT_TRUE(p.genFileId);
}

// ENABLE_SW is the one flag that is on when absent; the others are off. The web site size falls
// back to 2 * 1024 * 1024 = 2097152.
TEST(Product, AbsentElementsGetTheirDefaults) {
  const Product p = product("");
  EXPECT_TRUE(p.displayName.empty());
  EXPECT_TRUE(p.description.empty());
  EXPECT_EQ(p.websiteDim, 2097152);
  EXPECT_FALSE(p.bmsZizaz);
  EXPECT_FALSE(p.ethernet);
  EXPECT_TRUE(p.enableSw);
  EXPECT_EQ(p.compiler, 0);
  EXPECT_EQ(p.genExeMode, 0);
  EXPECT_EQ(p.genFileOrma, 0);
  EXPECT_FALSE(p.useFileSys || p.genFileHs || p.genFileId);
  EXPECT_EQ(p.colorHw, 0);
}

// Present but empty or malformed: the conversion's default, not the absent element's value.
TEST(Product, NumbersOfPresentElements) {
  struct Case {
    const char* element;
    int32_t websiteDim;
  };
  // The whole text has to be a number: "2 MB" gives 0, not 2, unlike the processor's numbers,
  // where "3000ms" gives 3000. Both 0x100 and $100 are hexadecimal for 256. 4294967296 is 2 to the
  // power of 32, does not fit into 32 bits and gives 0. None of these cases returns the 2097152 of
  // an absent element.
  const Case cases[] = {
      {"<WEBSITE_DIM>1048576</WEBSITE_DIM>", 1048576}, {"<WEBSITE_DIM>0x100</WEBSITE_DIM>", 256},
      {"<WEBSITE_DIM>$100</WEBSITE_DIM>", 256},        {"<WEBSITE_DIM></WEBSITE_DIM>", 0},
      {"<WEBSITE_DIM>2 MB</WEBSITE_DIM>", 0},          {"<WEBSITE_DIM>4294967296</WEBSITE_DIM>", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(product(c.element).websiteDim, c.websiteDim) << c.element;
  EXPECT_TRUE(product("<ENABLE_SW></ENABLE_SW>").enableSw) << "an empty ENABLE_SW leaves the product enabled";
  // A text that is no number falls back to the flag's own default, so "yes" enables ENABLE_SW but
  // leaves ETHERNET off. Only a real zero, here written 0x0, disables the product.
  EXPECT_TRUE(product("<ENABLE_SW>yes</ENABLE_SW>").enableSw);
  EXPECT_FALSE(product("<ENABLE_SW>0x0</ENABLE_SW>").enableSw);
  EXPECT_FALSE(product("<ETHERNET>yes</ETHERNET>").ethernet);
}

// The names must match exactly, in case and without blanks around them; anything else gives 0, the
// same as an absent element.
TEST(Product, CompilerTable) {
  const std::pair<const char*, int32_t> cases[] = {
      {"FUJITSU", 1}, {"IAR", 2}, {"ARMSourcery", 3}, {"ARMEmbedded", 4}, {"ARMCortex", 5},
      {"iar", 0},     {"", 0},    {" IAR", 0},        {"GCC", 0},
  };
  for (const auto& [text, compiler] : cases)
    EXPECT_EQ(product(std::string("<COMPILER>") + text + "</COMPILER>").compiler, compiler) << text;
}

TEST(Product, BinOptionsTakeTheLastOfARepeatedNameAndIgnoreOthers) {
  // Of the two GEN_EXE_MODE elements the later one wins, so the result is 4. The comment between
  // them carries the same word but is no element and must not count.
  const Product p = product(
      "<BIN_OPTIONS><GEN_EXE_MODE>1</GEN_EXE_MODE><!-- GEN_EXE_MODE --><OTHER>9</OTHER>"
      "<GEN_EXE_MODE>4</GEN_EXE_MODE><gen_file_hs>1</gen_file_hs></BIN_OPTIONS>");
  EXPECT_EQ(p.genExeMode, 4);
  EXPECT_FALSE(p.genFileHs) << "names are matched with case";
}

// No language database is open in these tests: a description key comes back as itself.
TEST(Product, DescriptionFallsBackToDescWithoutATranslation) {
  EXPECT_EQ(product("<DESC>Plain</DESC><DESC_LANG_ID>STR_DESC_UNKNOWN</DESC_LANG_ID>").description, u"Plain");
  EXPECT_EQ(product("<DESC>Plain</DESC><DESC_LANG_ID/>").description, u"Plain");
  // Without a DESC to fall back to, the description is empty; the bare key is never shown to the
  // user.
  EXPECT_EQ(product("<DESC_LANG_ID>STR_DESC_UNKNOWN</DESC_LANG_ID>").description, u"");
}

TEST(Product, DescriptionFromTheLanguageDatabase) {
  testsupport::TempFolder folder;
  const std::string database = (folder / "Language.db").string();
  testsupport::sqliteCli(database,
                         "CREATE TABLE Translation (IdString TEXT PRIMARY KEY, Eng TEXT, Ita TEXT, Ger TEXT, Fre TEXT, "
                         "Rus TEXT, Spa TEXT, Por TEXT); INSERT INTO Translation (IdString, Eng, Ita) "
                         "VALUES ('STR_DESC_A', 'English text', 'Testo italiano');");
  // Ita selects the column of the table, so the first check expects the Italian text although an
  // English one is stored beside it.
  Varnu::createLanguageDB(1, cataloguetest::str(database), u"Ita");
  EXPECT_EQ(product("<DESC>Plain</DESC><DESC_LANG_ID>STR_DESC_A</DESC_LANG_ID>").description, u"Testo italiano");
  EXPECT_EQ(product("<DESC>Plain</DESC><DESC_LANG_ID>STR_DESC_B</DESC_LANG_ID>").description, u"Plain");
  // The key comes back without its blanks and so no longer equals the element's text; it must
  // still be recognised as untranslated.
  EXPECT_EQ(product("<DESC>Plain</DESC><DESC_LANG_ID> STR_DESC_B </DESC_LANG_ID>").description, u"Plain")
      << "the lookup trims the key it does not know";
  // Closes the shared database while its folder still exists, and leaves later tests in this
  // process without one, as they expect.
  Varnu::destroyLanguageDB();
}

// The exception of Processor::load passes through the constructor, so no product without a
// processor comes into being.
TEST(Product, ProcessorNotFoundStopsTheProduct) {
  Parsed parsed("<PRODUCT><TAVRIX_NAME>X</TAVRIX_NAME></PRODUCT>");
  EXPECT_THROW(Product{parsed.root}, Varnu::Excpt);
}

// Changes both a nested block and a plain text in the copy, so sharing at either level would show
// in the original.
TEST(Product, CopiesAreIndependent) {
  Product original = product("<TAVRIX_NAME>A</TAVRIX_NAME>");
  original.processor.blocks.push_back({0, 1, 2});
  Product copy = original;
  copy.processor.blocks[0].From = 7;
  copy.displayName = u"B";
  EXPECT_EQ(original.processor.blocks[0].From, 1);
  EXPECT_EQ(original.displayName, u"A");
}

// One call writes the product's own keys and those of its processor into the same map;
// DownloadMode stands for the processor's part.
TEST(Product, JobParametersOfTheProduct) {
  Parsed parsed(
      "<PRODUCT><TAVRIX_NAME>TESSA-5E</TAVRIX_NAME><HW_FAMILY>TESSA</HW_FAMILY><ETHERNET>1</ETHERNET>"
      "<BIN_OPTIONS><GEN_EXE_MODE>3</GEN_EXE_MODE></BIN_OPTIONS>"
      "<PROCESSOR><DownloadMode>2</DownloadMode></PROCESSOR></PRODUCT>");
  JobParameters parameters;
  writeJobParameters(Product(parsed.root), parameters);
  EXPECT_EQ(parameters.at(u"HwName"), u"TESSA-5E");
  EXPECT_EQ(parameters.at(u"HwFamily"), u"TESSA");
  EXPECT_EQ(parameters.at(u"GenExeMode"), u"3");
  EXPECT_EQ(parameters.at(u"Ethernet"), u"1");
  EXPECT_EQ(parameters.at(u"DownloadMode"), u"2");
}

}  // namespace
