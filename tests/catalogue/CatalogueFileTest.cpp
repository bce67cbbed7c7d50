// Reading whole catalogue files: the outcome of each fixture, the version check, and the
// product list and combo that survive a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "CatalogueTestSupport.h"
#include "catalogue/Catalogue.h"
#include "framework/Excpt.h"
#include "support/RecordingDialogs.h"
#include "support/TempProgramLog.h"

namespace {

using cataloguetest::fixturePath;
using cataloguetest::Parsed;
using cataloguetest::str;
using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::RecordingDialogs;
using Varnu::Str;

// What one call of open() leaves behind: the return value, the texts of the error boxes, the
// display names in the product list, the combo entries with the chosen index (-1 when nothing is
// chosen), and how often the handler ran.
struct Outcome {
  bool loaded;
  std::vector<Str> errors;
  std::vector<Str> products;
  std::vector<Str> combo;
  int comboIndex;
  int handlerRuns;
};

// Each call gets its own recorder and an empty list, so one fixture's boxes and products cannot
// show up in the next one's outcome. The recorder is created before the load because the boxes
// appear while openHwConfig runs.
Outcome open(const std::string& path) {
  RecordingDialogs dialogs;
  ProductList list;
  int runs = 0;
  const bool loaded = openHwConfig(str(path), list, [&] { ++runs; });
  // The values follow the member order of Outcome. The empty braces stand for products, which the
  // loop below fills from the list itself, so products kept after a failed load are reported too.
  Outcome outcome{loaded, dialogs.texts(RecordingDialogs::Box::Error), {}, list.comboItems, list.comboIndex, runs};
  for (const Product& p : list.products) outcome.products.push_back(p.displayName);
  return outcome;
}

// The bare text is expected where the file cannot be read as a catalogue at all. The messages
// below are this text, a colon and the reason.
const Str readError = u"Error reading configuration file";
const Str versionNotFound = u"Error reading configuration file: Hardware file version not found!";
const Str incompatible = u"Error reading configuration file: Hardware file is incompatible with this Software version!";
const Str processorNotFound = u"Error reading configuration file: Processor not found!";
const Str regionNot512 =
    u"Error reading configuration file: Processor \"ALPHA CPU\": the flash region MinFLASH1..MaxFLASH1 is not a whole "
    u"number of 512-byte blocks!";
// 4097 is one byte above the limit of 4096, so this case sits right at the boundary.
const Str chunkTooLarge =
    u"Error reading configuration file: Processor \"ALPHA CPU\": SpecialChunkSize 4097 is larger than the port's "
    u"4096-byte output buffer!";

// One fixture and what it must lead to. The products are given for failures as well, since a
// failed load can leave some in the list.
struct FileCase {
  const char* file;
  const char16_t* error;  // nullptr: loads without a box
  std::vector<Str> products;
};

// The products show how far a load got before it stopped. A refused version leaves none, a missing
// or empty processor still leaves ALPHA, and a processor with an unusable region or chunk size
// leaves none.
TEST(CatalogueFile, EachFixtureEndsAsTheCatalogueRulesSay) {
  const FileCase cases[] = {
      {"missing-file.xml", readError.c_str(), {}},
      {"not-well-formed.xml", readError.c_str(), {}},
      {"products-missing.xml", readError.c_str(), {}},
      {"version-missing.xml", versionNotFound.c_str(), {}},
      {"version-empty.xml", versionNotFound.c_str(), {}},
      {"version-14.xml", incompatible.c_str(), {}},
      {"version-11.9.xml", incompatible.c_str(), {}},
      {"version-letters.xml", incompatible.c_str(), {}},
      {"processor-missing.xml", processorNotFound.c_str(), {u"ALPHA"}},
      {"processor-empty.xml", processorNotFound.c_str(), {u"ALPHA"}},
      // Values no download could work with: mode 1 would write past the region, a chunk would
      // never fit the port.
      {"region-not-512.xml", regionNot512.c_str(), {}},
      {"chunk-too-large.xml", chunkTooLarge.c_str(), {}},
      {"bad-number.xml", nullptr, {u"ALPHA"}},
      {"empty-elements.xml", nullptr, {u"ALPHA"}},
      {"bad-compiler.xml", nullptr, {u"ALPHA"}},
      {"duplicate-block-ids.xml", nullptr, {u"ALPHA"}},
      {"gapped-block-ids.xml", nullptr, {u"ALPHA"}},
      {"unknown-block-node.xml", nullptr, {u"ALPHA"}},
      {"comments-in-products.xml", nullptr, {u"ALPHA", u"OMEGA"}},
  };
  testsupport::TempProgramLog log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome outcome = open(fixturePath(c.file));
    EXPECT_EQ(outcome.loaded, c.error == nullptr);
    if (c.error)
      EXPECT_THAT(outcome.errors, ElementsAre(Str(c.error)));
    else
      EXPECT_TRUE(outcome.errors.empty());
    EXPECT_EQ(outcome.products, c.products);
    // A failure keeps what was read, but chooses nothing and runs no handler.
    EXPECT_EQ(outcome.comboIndex, c.error ? -1 : 0);
    // The handler runs once per successful load, not once per product: comments-in-products.xml
    // lists two products and still expects 1.
    EXPECT_EQ(outcome.handlerRuns, c.error ? 0 : 1);
  }
}

// Each refused version adds one log entry, in the order of the two calls. The location text,
// number included, is part of what is expected, so it must stay as it is when loadData changes.
// The size is asserted first because the entries are then read by index.
TEST(CatalogueFile, RefusedVersionsAreLoggedWithTheirLine) {
  testsupport::TempProgramLog log;
  open(fixturePath("version-missing.xml"));
  open(fixturePath("version-14.xml"));
  ASSERT_EQ(log.entries().size(), 2u);
  EXPECT_THAT(log.entries()[0], HasSubstr("TfrmKestra::loadData:793"));
  EXPECT_THAT(log.entries()[0], HasSubstr("Hardware file version not found!"));
  EXPECT_THAT(log.entries()[1], HasSubstr("TfrmKestra::loadData:798"));
}

// An element that is present but empty is not treated like an absent one: websiteDim becomes 0
// instead of 2 MiB. The default depends on the element, as a malformed file gives websiteDim 0 but
// timeActiveReset 3000. The loads pass no handler and must still succeed.
TEST(CatalogueFile, EmptyAndMalformedValuesGetTheConversionDefaults) {
  ProductList list;
  ASSERT_TRUE(openHwConfig(str(fixturePath("empty-elements.xml")), list, {}));
  const Product& p = list.products.at(0);
  EXPECT_EQ(p.websiteDim, 0) << "not the 2 MiB of an absent element";
  EXPECT_TRUE(p.enableSw);
  EXPECT_EQ(p.processor.idSectionMask, 0) << "not the 388 of an absent element";
  EXPECT_EQ(p.processor.initStack, u"");

  ProductList bad;
  ASSERT_TRUE(openHwConfig(str(fixturePath("bad-number.xml")), bad, {}));
  EXPECT_EQ(bad.products.at(0).websiteDim, 0);
  EXPECT_EQ(bad.products.at(0).processor.timeActiveReset, 3000);
}

// Blocks are numbered by their place in the list, not by their Id. Two blocks with a gap between
// their Ids become From0 and From1 with FlashBlocks 2, and a repeated Id drops no block: all three
// reach the job.
TEST(CatalogueFile, GappedAndDuplicateIdsReachTheJobByPosition) {
  testsupport::TempProgramLog log;
  ProductList gapped;
  ASSERT_TRUE(openHwConfig(str(fixturePath("gapped-block-ids.xml")), gapped, {}));
  JobParameters parameters;
  gapped.products.at(0).processor.writeJobParameters(parameters);
  EXPECT_EQ(parameters.at(u"FlashBlocks"), u"2");
  EXPECT_EQ(parameters.at(u"From0"), u"8192");
  EXPECT_EQ(parameters.at(u"Length0"), u"256");
  EXPECT_EQ(parameters.at(u"From1"), u"32768");
  EXPECT_EQ(parameters.at(u"Length1"), u"1024");
  EXPECT_TRUE(log.entries().empty()) << "gaps are harmless now";

  ProductList duplicate;
  ASSERT_TRUE(openHwConfig(str(fixturePath("duplicate-block-ids.xml")), duplicate, {}));
  // Without this, keys left from the gapped file, such as From1, could hide one that the second
  // call failed to write.
  parameters.clear();
  duplicate.products.at(0).processor.writeJobParameters(parameters);
  EXPECT_EQ(parameters.at(u"FlashBlocks"), u"3");
  EXPECT_EQ(parameters.at(u"From1"), u"8192");
  EXPECT_EQ(parameters.at(u"From2"), u"12288");
  EXPECT_EQ(parameters.at(u"Length2"), u"512");
  // The log was empty after the gapped file, so this single entry comes from the duplicate Id.
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_THAT(log.entries()[0], HasSubstr("Duplicate block Id 1 in processor \"A1\""));
}

// The smallest catalogue that loads: one product with a named processor, so the version alone
// decides the outcome. The version goes into the XML unescaped and must not contain markup
// characters.
std::string catalogueWithVersion(const std::string& version) {
  return "<HWCONFIG><CURRENTVERSION>" + version +
         "</CURRENTVERSION><PRODUCTS><P><TAVRIX_NAME>A</TAVRIX_NAME><PROCESSOR><Name>N</Name></PROCESSOR></P>"
         "</PRODUCTS></HWCONFIG>";
}

// "" accepted; otherwise the exception's message.
std::string versionOutcome(const std::string& version) {
  Parsed parsed(catalogueWithVersion(version));
  ProductList list;
  try {
    // Calling loadData directly lets the exception reach this function, so the message comes
    // without the prefix that openHwConfig's box puts before it.
    loadData(parsed.root, list, {});
    return "";
  } catch (const Varnu::Excpt& error) {
    return error.what();
  }
}

// Accepted is 12 up to, but not including, 14, judged by the number at the start of the text. So
// 13.5abc counts as 13.5 and 1.35e1 as 13.5, while 1.4e1 is 14 and refused. 13.999999999 passes,
// so nothing is rounded up.
const std::pair<const char*, bool> versionCases[] = {
    {"12", true},    {"12.0", true},  {"13.0", true},    {"13.99", true},    {"13.5abc", true}, {" 13", true},
    {"1.35e1", true}, {"13,5", true}, {"14", false},     {"14.0", false},    {"11.9", false},   {"letters", false},
    {"-13", false},  {"1.4e1", false}, {"13.999999999", true},
};

// Both locale tests run this, so they hold the reader to the same table. The empty version is
// checked apart because it has a message of its own.
void expectVersionCases() {
  for (const auto& [version, accepted] : versionCases)
    EXPECT_EQ(versionOutcome(version), accepted ? "" : "Hardware file is incompatible with this Software version!")
        << version;
  EXPECT_EQ(versionOutcome(""), "Hardware file version not found!");
}

TEST(CatalogueFile, VersionRange) {
  testsupport::TempProgramLog log;
  expectVersionCases();
}

TEST(CatalogueFile, VersionRangeUnderADecimalCommaLocale) {
  testsupport::DecimalCommaLocale german;
  if (!german.active()) GTEST_SKIP() << "no de_DE locale and no locale sources to make one";
  // Here strtod stops at the point and yields 13. Without this check the test could pass under a
  // locale that changes nothing. In the table, 1.35e1 is the telling row: a reader bound to the
  // locale would see 1 and refuse it.
  ASSERT_EQ(std::strtod("13.25", nullptr), 13.0) << "the locale is not in force";
  testsupport::TempProgramLog log;
  expectVersionCases();
  const Outcome shipped = open(cataloguetest::shippedCatalogue);
  EXPECT_TRUE(shipped.loaded);
  EXPECT_EQ(shipped.products.size(), 6u);
}

// The second load adds to what the first left, so a caller that wants only one catalogue must pass
// an empty list.
TEST(CatalogueFile, ListAndComboAreAppendedToNotReplaced) {
  Parsed parsed(catalogueWithVersion("13.0"));
  ProductList list;
  loadData(parsed.root, list, {});
  loadData(parsed.root, list, {});
  EXPECT_EQ(list.products.size(), 2u);
  EXPECT_THAT(list.comboItems, ElementsAre(Str(u"A"), Str(u"A")));
}

// A disabled product stays in the list but gets no combo entry, so list positions and combo
// positions can differ.
TEST(CatalogueFile, AllProductsDisabledLeavesTheComboEmptyAndRunsNoHandler) {
  Parsed parsed(
      "<R><CURRENTVERSION>13</CURRENTVERSION><PRODUCTS>"
      "<P><TAVRIX_NAME>A</TAVRIX_NAME><ENABLE_SW>0</ENABLE_SW><PROCESSOR><Name>N</Name></PROCESSOR></P>"
      "</PRODUCTS></R>");
  ProductList list;
  int runs = 0;
  loadData(parsed.root, list, [&] { ++runs; });
  EXPECT_EQ(list.products.size(), 1u);
  EXPECT_TRUE(list.comboItems.empty());
  EXPECT_EQ(list.comboIndex, -1);
  EXPECT_EQ(runs, 0);
}

// The handler runs inside the load's error handling, after the products are read. Its exception
// therefore makes openHwConfig return false and show its message behind the usual prefix, and a
// thrown value that is no exception object gives "(?)" instead.
TEST(CatalogueFile, AFailingHandlerIsReportedByTheCatalogueBox) {
  RecordingDialogs dialogs;
  ProductList list;
  EXPECT_FALSE(openHwConfig(str(cataloguetest::shippedCatalogue), list,
                            [] { throw Varnu::Excpt("wndKestra", "handler", 1, u"Picture broken", false); }));
  EXPECT_THAT(dialogs.texts(RecordingDialogs::Box::Error),
              ElementsAre(Str(u"Error reading configuration file: Picture broken")));
  // Checked before the second call, which loads into the same list again.
  EXPECT_EQ(list.products.size(), 6u) << "the products stay";

  RecordingDialogs unknown;
  EXPECT_FALSE(openHwConfig(str(cataloguetest::shippedCatalogue), list, [] { throw 42; }));
  EXPECT_THAT(unknown.texts(RecordingDialogs::Box::Error), ElementsAre(Str(u"Error reading configuration file(?)")));
}

// shown() holds boxes of every kind, so this also proves that no second box appears. With an empty
// message the text ends right after the colon and space.
TEST(CatalogueFile, AnExceptionWithoutAMessageShowsOnlyTheCatalogueBox) {
  RecordingDialogs dialogs;
  ProductList list;
  EXPECT_FALSE(openHwConfig(str(cataloguetest::shippedCatalogue), list, [] { throw std::runtime_error(""); }));
  EXPECT_THAT(dialogs.shown(), ElementsAre(RecordingDialogs::Shown{RecordingDialogs::Box::Error,
                                                                   Str(u"Error reading configuration file: ")}));
}

}  // namespace
