/*
 * Checks the program's shared text constants for their values, for being separate objects, and for
 * being ready while other units are still initialising. Two file-scope copies are taken before
 * main and compared later. Two tests use hand-picked lists of constants, while the last two expand
 * the same data file through locally defined row macros, once into rows with address and literal
 * and once into name and value pairs. The pairs are compared position by position with a list
 * typed apart from the data file, so a change to the data needs a matching change here.
 */
#include "framework/Constants.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using Varnu::Str;

namespace {

// Built by this unit's static initialisation, which may run before the constants' own unit.
const Str registryKeyAtStart = Str("Software\\") + COMPANY_NAME + "\\" + PRODUCT_NAME + "\\Settings\\Config";
const platform::UnicodeString pageAtStart = LOAD_FILE_PAGE;

// By the time a test body runs the constants are certainly built, so comparing them directly would
// prove nothing about start-up order. The copies made during static initialisation are compared
// instead: a constant not yet built at that moment would have left them short or empty.
TEST(SharedConstants, HoldTheirValuesForStaticInitialisersOfOtherUnits) {
  EXPECT_EQ(registryKeyAtStart, Str(u"Software\\Kelm\\Tavrix\\Settings\\Config"));
  EXPECT_EQ(pageAtStart.view(), u"load_file.html");
}

TEST(SharedConstants, TheOnesTheProgramReads) {
  // The table holds pointers so that the constants themselves are read. LOAD_FILE_PAGE is checked
  // on its own below because it is not a Str and cannot go into this list.
  const std::vector<std::pair<const Str*, std::u16string>> read = {
      {&PRODUCT_NAME, u"Tavrix"},      {&SECOND_BRAND_NAME, u"Brevan"},
      {&PRODUCT_NAME_TAG, u"TAVRIX_NAME"}, {&COMPANY_NAME, u"Kelm"},
      {&EXT_PAGES, u".tvxe"},          {&EXT_SHR, u".shr"},
      {&EXT_PROGRAM, u".tvxb"},        {&USB_DRIVE_WORD, u"Kelm"},
      {&USB_PORT_WORD_GD32, u"GD32"},  {&USB_PORT_WORD_ACM, u"TAVRIX  _ACM"},
      {&USB_PORT_WORD_ST, u"STMicroelectronics"},
  };
  for (const auto& [constant, value] : read) EXPECT_EQ(std::u16string(*constant), value);
  EXPECT_EQ(LOAD_FILE_PAGE.view(), u"load_file.html");
}

// PRODUCT_FAMILY_NAME and PRODUCT_NAME both read "Tavrix", and COMPANY_NAME and USB_DRIVE_WORD
// both read "Kelm". Comparing addresses as well makes the test fail if one of a pair becomes a
// mere alias of the other.
TEST(SharedConstants, EqualValuesAreSeparateObjects) {
  EXPECT_EQ(PRODUCT_FAMILY_NAME, PRODUCT_NAME);
  EXPECT_NE(&PRODUCT_FAMILY_NAME, &PRODUCT_NAME);
  EXPECT_EQ(COMPANY_NAME, USB_DRIVE_WORD);
  EXPECT_NE(&COMPANY_NAME, &USB_DRIVE_WORD);
}

// The four browser blocks are one pattern over the resolution suffixes.
TEST(SharedConstants, BrowserSourceNamesFollowTheirSuffixes) {
  // The order here must match the loops below: four suffixes, the empty one first, of nine names
  // each, so 36 pointers. Entry 13, for example, is suffix 1 and name 4 (9 + 4), which is
  // SRC_GVARS_CAN_BROWSER_320X240 and must read "GVars_CAN_Browser320x240.c".
  const std::vector<const Str*> blocks = {
      &SRC_GVARS_BROWSER, &SRC_GVARS_BROWSER_COLOR_PAGES, &SRC_GVARS_BROWSER_BACKGROUNDS, &SRC_GVARS_BROWSER_FONTS,
      &SRC_GVARS_CAN_BROWSER, &SRC_GVARS_BROWSER_ICONS, &SRC_GVARS_BROWSER_ICONS_DB, &SRC_GVARS_BROWSER_STRINGS_ID,
      &SRC_GVARS_BROWSER_STRINGS_TABLE,
      &SRC_GVARS_BROWSER_320X240, &SRC_GVARS_BROWSER_COLOR_PAGES_320X240, &SRC_GVARS_BROWSER_BACKGROUNDS_320X240,
      &SRC_GVARS_BROWSER_FONTS_320X240, &SRC_GVARS_CAN_BROWSER_320X240, &SRC_GVARS_BROWSER_ICONS_320X240,
      &SRC_GVARS_BROWSER_ICONS_DB_320X240, &SRC_GVARS_BROWSER_STRINGS_ID_320X240, &SRC_GVARS_BROWSER_STRINGS_TABLE_320X240,
      &SRC_GVARS_BROWSER_800X480, &SRC_GVARS_BROWSER_COLOR_PAGES_800X480, &SRC_GVARS_BROWSER_BACKGROUNDS_800X480,
      &SRC_GVARS_BROWSER_FONTS_800X480, &SRC_GVARS_CAN_BROWSER_800X480, &SRC_GVARS_BROWSER_ICONS_800X480,
      &SRC_GVARS_BROWSER_ICONS_DB_800X480, &SRC_GVARS_BROWSER_STRINGS_ID_800X480, &SRC_GVARS_BROWSER_STRINGS_TABLE_800X480,
      &SRC_GVARS_BROWSER_480X800, &SRC_GVARS_BROWSER_COLOR_PAGES_480X800, &SRC_GVARS_BROWSER_BACKGROUNDS_480X800,
      &SRC_GVARS_BROWSER_FONTS_480X800, &SRC_GVARS_CAN_BROWSER_480X800, &SRC_GVARS_BROWSER_ICONS_480X800,
      &SRC_GVARS_BROWSER_ICONS_DB_480X800, &SRC_GVARS_BROWSER_STRINGS_ID_480X800, &SRC_GVARS_BROWSER_STRINGS_TABLE_480X800,
  };
  // Runs on across the suffixes and is not reset for each one. It is not checked against the list,
  // so a name added to the inner loop needs four more pointers above.
  std::size_t i = 0;
  for (const std::string suffix : {"", "320x240", "800x480", "480x800"}) {
    for (const std::string& name :
         {"GVars_Browser" + suffix + ".c", "GVars_ORMABrowser" + suffix + "ColorPages.c",
          "GVars_ORMABrowser" + suffix + "BackGrounds.c", "GVars_ORMABrowser" + suffix + "Fonts.c",
          "GVars_CAN_Browser" + suffix + ".c", "GVars_ORMABrowser" + suffix + "Icons.c",
          "GVars_ORMABrowser" + suffix + "IconsDB.c", "GVars_ORMABrowser" + suffix + "StringsID.c",
          "GVars_ORMABrowser" + suffix + "StringsTable.c"}) {
      EXPECT_EQ(*blocks[i++], Str(name.c_str()));
    }
  }
}

// One line of the data file as seen by the test. The address is untyped so that constants of both
// text types fit in one list.
struct Row {
  const char* name;
  const void* object;
  std::u16string value;
  const char* literal;
};

// These overloads bring both text types to one UTF-16 string, so the row macros need not know
// which type a constant has.
std::u16string valueOf(const Str& text) { return text; }
std::u16string valueOf(const platform::UnicodeString& text) { return std::u16string(text.view()); }

// Every row is its own object holding its literal: a slot given to two rows, or a row built from
// another's value, shows here.
TEST(SharedConstants, EveryRowIsItsOwnObjectWithItsLiteral) {
// Each line of the data file becomes a braced Row with a trailing comma, so the include below
// supplies the whole initialiser list. #name gives the constant's spelling for failure messages.
// The macros are undefined straight afterwards because the last test expands the same file with
// other bodies.
#define SHARED_TEXT(name, value) {#name, &name, valueOf(name), value},
#define SHARED_UNICODE(name, value) {#name, &name, valueOf(name), value},
  const std::vector<Row> rows = {
#include "framework/ConstantsData.inc"
  };
#undef SHARED_TEXT
#undef SHARED_UNICODE
  // A row added to or removed from the data file has to be reflected here and in kVocabulary.
  EXPECT_EQ(rows.size(), 95u);  // 98 shared constants less three file names of other tools
  std::set<const void*> objects;
  for (const Row& row : rows) {
    EXPECT_EQ(row.value, std::u16string(Str(row.literal))) << row.name;
    // insert reports false when the address is already in the set, which means that two rows name
    // the same object.
    EXPECT_TRUE(objects.insert(row.object).second) << row.name;
    // Only a space at the very end is refused: ";\n" ends in a line feed and passes, as do the two
    // inner spaces of "TAVRIX  _ACM".
    EXPECT_FALSE(row.value.empty() || row.value.back() == u' ') << row.name;
  }
}

// Typed from the shared vocabulary's own list, apart from the data file the constants are built
// from, in its order of definition (less the three file names of other tools that are not defined).
const std::vector<std::u16string> kVocabulary = {
    u"Tavrix", u"Brevan", u"TAVRIX_NAME", u"Debugger", u"Tavrix", u"Kelm", u".tvxe", u"tvxe", u".shr", u"shr",
    u".tvxb", u"tvxb", u".tvxp", u"tvxp", u".tvxl", u"tvxl", u".htm", u".etpf", u"etpf",
    u"_BACnet-Profile.xml", u"Kelm", u"STMicroelectronics", u"GD32", u"TAVRIX  _ACM",
    u"__PRIVATE_SRC_FILES__.c", u"PSrcWorkAlgo.c", u"PSrcWorkTask.c", u"GVars.c", u"GVars_CAN.c",
    u"GVars_ORMAPages.c", u"GVars_ORMABackGrounds.c", u"GVars_ORMAFonts.c", u"GVars_ORMAIcons.c",
    u"GVars_ORMAIconsDB.c", u"GVars_ORMAStringsID.c", u"GVars_ORMAStringsTable.c", u"GVars_Browser.c",
    u"GVars_ORMABrowserColorPages.c", u"GVars_ORMABrowserBackGrounds.c", u"GVars_ORMABrowserFonts.c",
    u"GVars_CAN_Browser.c", u"GVars_ORMABrowserIcons.c", u"GVars_ORMABrowserIconsDB.c",
    u"GVars_ORMABrowserStringsID.c", u"GVars_ORMABrowserStringsTable.c", u"GVars_Browser320x240.c",
    u"GVars_ORMABrowser320x240ColorPages.c", u"GVars_ORMABrowser320x240BackGrounds.c",
    u"GVars_ORMABrowser320x240Fonts.c", u"GVars_CAN_Browser320x240.c", u"GVars_ORMABrowser320x240Icons.c",
    u"GVars_ORMABrowser320x240IconsDB.c", u"GVars_ORMABrowser320x240StringsID.c",
    u"GVars_ORMABrowser320x240StringsTable.c", u"GVars_Browser800x480.c",
    u"GVars_ORMABrowser800x480ColorPages.c", u"GVars_ORMABrowser800x480BackGrounds.c",
    u"GVars_ORMABrowser800x480Fonts.c", u"GVars_CAN_Browser800x480.c", u"GVars_ORMABrowser800x480Icons.c",
    u"GVars_ORMABrowser800x480IconsDB.c", u"GVars_ORMABrowser800x480StringsID.c",
    u"GVars_ORMABrowser800x480StringsTable.c", u"GVars_Browser480x800.c",
    u"GVars_ORMABrowser480x800ColorPages.c", u"GVars_ORMABrowser480x800BackGrounds.c",
    u"GVars_ORMABrowser480x800Fonts.c", u"GVars_CAN_Browser480x800.c", u"GVars_ORMABrowser480x800Icons.c",
    u"GVars_ORMABrowser480x800IconsDB.c", u"GVars_ORMABrowser480x800StringsID.c",
    u"GVars_ORMABrowser480x800StringsTable.c", u"load_file.html", u"update-info.jsn", u"WebSite.bin",
    u"ca-chain.cert.pem", u"client.cert.pem", u"client.key.pem", u"Tavrix.bin", u"TavrixOrma.bin",
    u"TavrixHS.bin", u"Tavrixid.bin", u"TavrixCRPT.tvxk", u"Tavrix.tvxc", u";\n", u"\n",
    u"STR_MSG_INCOMPATIBLE_ARRAY_SIZES", u"STR_MSG_INCOMPATIBLE_DATA_TYPE", u"STR_MSG_CONST_VALUE",
    u"STR_MSG_ALREADY_LINKED", u"STR_MSG_NO_INPUT", u"STR_MSG_NO_OUTPUT", u"STR_MSG_NO_ELEMENT",
    u"STR_MSG_DUPLICATE_VALUE", u"STR_MSG_OUT_OF_RANGE",
};

// A mistyped, dropped or swapped value in the data file shows here by name.
TEST(SharedConstants, HoldTheVocabularysValuesInItsOrder) {
// The literal is left out on purpose. This test compares the built constant with the separately
// typed list, since a literal mistyped in the data file would agree with its own constant.
#define SHARED_TEXT(name, value) {#name, valueOf(name)},
#define SHARED_UNICODE(name, value) {#name, valueOf(name)},
  const std::vector<std::pair<const char*, std::u16string>> built = {
#include "framework/ConstantsData.inc"
  };
#undef SHARED_TEXT
#undef SHARED_UNICODE
  // This must stop the test on a mismatch, because the loop indexes both lists by the same
  // position. Swapped values keep the size equal and are reported below under the names of the
  // constants concerned.
  ASSERT_EQ(built.size(), kVocabulary.size());
  for (std::size_t i = 0; i < built.size(); ++i) EXPECT_EQ(built[i].second, kVocabulary[i]) << built[i].first;
}

}  // namespace
