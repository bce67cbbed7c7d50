/*
 * Checks the decisions behind the product selection: finding a product by name, which controls its
 * download mode, Ethernet option, chosen action and operation level allow, and which folders and
 * program files belong to it. Products come from makeProduct, which goes through the real XML
 * constructor, so no test depends on the shipped catalogue. The registry and file tests write
 * their own temporary files first and then call the function under test, which has to see the
 * state just written.
 */
#include "catalogue/ProductChoice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "CatalogueTestSupport.h"
#include "framework/Excpt.h"
#include "support/ScopedRegistry.h"
#include "support/TempFolder.h"

namespace {

using cataloguetest::Parsed;
using cataloguetest::str;
using testing::ElementsAre;
using Varnu::Str;

// One display name also serves as firmware folder and as picture name, which the path tests rely
// on: "Orvo" gives the folder Orvo and the picture Orvo.png. The name goes into the XML unescaped,
// so it must not contain characters such as < or &. The DownloadMode text is also what keeps the
// PROCESSOR from being refused.
Product makeProduct(const std::string& displayName, int downloadMode, bool ethernet, bool enabled = true) {
  Parsed parsed("<P><TAVRIX_NAME>" + displayName + "</TAVRIX_NAME><ETHERNET>" + (ethernet ? "1" : "0") +
                "</ETHERNET><ENABLE_SW>" + (enabled ? "1" : "0") + "</ENABLE_SW><FW_DIR_NAME>" + displayName +
                "</FW_DIR_NAME><IMG_FILE>" + displayName + ".png</IMG_FILE><PROCESSOR><DownloadMode>" +
                std::to_string(downloadMode) + "</DownloadMode></PROCESSOR></P>");
  return Product(parsed.root);
}

// An empty result means the product was found; otherwise it is the text of the exception. This
// lets the tests compare the two refusals by their wording.
std::string lookupError(const std::vector<Product>& products, const Str& name) {
  try {
    findProduct(products, name);
    return "";
  } catch (const Varnu::Excpt& error) {
    return error.what();
  }
}

// The two products named B differ only in their mode, 1 and 2, so the mode tells which one came
// back.
TEST(FindProduct, FirstExactMatchEnabledOrNot) {
  const std::vector<Product> products = {makeProduct("A", 0, false, false), makeProduct("B", 1, false),
                                         makeProduct("B", 2, false)};
  EXPECT_EQ(findProduct(products, u"A").displayName, u"A") << "disabled products can be found";
  EXPECT_EQ(findProduct(products, u"B").processor.downloadMode, 1) << "the first of two with one name";
  // An empty name gets its own message. Any other name has to match exactly: neither case nor a
  // trailing blank is forgiven.
  EXPECT_EQ(lookupError(products, u""), "Select a product!");
  EXPECT_EQ(lookupError(products, u"b"), "Product not found!");
  EXPECT_EQ(lookupError(products, u"B "), "Product not found!");
}

// A fresh list has nothing selected, so its combo text is empty and the lookup refuses it. With
// index 1 the text is "B" and the second product is found. Combo items and products are separate
// lists, and the combo may be shorter because it leaves disabled products out.
TEST(FindProduct, TheSelectedComboItem) {
  ProductList list;
  list.products = {makeProduct("A", 0, false), makeProduct("B", 2, true)};
  list.comboItems = {u"A", u"B"};
  EXPECT_EQ(lookupError(list.products, list.comboText()), "Select a product!");
  list.comboIndex = 1;
  EXPECT_EQ(getSelectedProduct(list).displayName, u"B");
}

// The first four fields are the input and the rest the expected outcome. The rows are filled by
// position, so a new field needs a value at the same place in each row.
struct ControlsCase {
  int mode;
  bool ethernet;
  Action selected;
  int level;
  // expected
  Action action;
  bool web, remote, remoteTcp, uploadTarget, localPort, showReport, retryCount, checkFlash, programMode;
};

TEST(ProductControls, FollowTheModeTheActionAndTheLevel) {
  using enum Action;
  // Read down the columns, the web action needs Ethernet and a mode other than 3. The remote page
  // needs mode 2 and the resulting action download, and its TCP page Ethernet too. The local port
  // belongs to modes 0 and 1, the report to 2 and 3, where the retry counter joins from level 1.
  const ControlsCase cases[] = {
      // mode 2 with Ethernet: both remote pages, web action
      {2, true, download, 0, download, true, true, true, false, false, true, false, false, false},
      // without Ethernet only the RTU page
      {2, false, download, 0, download, false, true, false, false, false, true, false, false, false},
      // mode 3: no remote page, no web action even with Ethernet; retry counter at level 1
      {3, true, download, 1, download, false, false, false, false, false, true, true, false, false},
      // web action hidden while selected: Download takes its place, and the remote rule follows it
      {2, false, downloadWeb, 0, download, false, true, false, false, false, true, false, false, false},
      {3, true, downloadWeb, 0, download, false, false, false, false, false, true, false, false, false},
      {0, true, downloadWeb, 0, downloadWeb, true, false, false, false, true, false, false, false, false},
      // upload target only at level 2 on a mode-2 product
      {2, true, upload, 2, upload, true, false, false, true, false, true, true, false, false},
      {2, true, upload, 1, upload, true, false, false, false, false, true, true, false, false},
      {1, false, upload, 2, upload, false, false, false, false, true, false, false, true, true},
      // mode 0: local port controls, nothing else
      {0, false, download, 2, download, false, false, false, false, true, false, false, false, false},
      // mode 1: flash check always, program mode from level 1
      {1, false, download, 0, download, false, false, false, false, true, false, false, true, false},
      {1, false, download, 1, download, false, false, false, false, true, false, false, true, true},
      // the pages action shows no remote page
      {2, true, downloadPages, 0, downloadPages, true, false, false, false, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    const ProductControls got = productControls(makeProduct("X", c.mode, c.ethernet), c.selected, c.level);
    // The action is printed as its number in the enumeration, which is enough to find the failing
    // row.
    const std::string trace = "mode " + std::to_string(c.mode) + " eth " + std::to_string(c.ethernet) + " action " +
                              std::to_string(static_cast<int>(c.selected)) + " level " + std::to_string(c.level);
    // May differ from the selected action: a web action that is not visible falls back to
    // download.
    EXPECT_EQ(got.action, c.action) << trace;
    EXPECT_EQ(got.webActionVisible, c.web) << trace;
    EXPECT_EQ(got.remoteTabVisible, c.remote) << trace;
    EXPECT_EQ(got.remoteTcpTabVisible, c.remoteTcp) << trace;
    // Expected hidden in all rows, which is why it has no column in the table.
    EXPECT_FALSE(got.remoteOldTabVisible) << trace;
    EXPECT_EQ(got.uploadTargetVisible, c.uploadTarget) << trace;
    EXPECT_EQ(got.localPortEnabled, c.localPort) << trace;
    EXPECT_EQ(got.showReportEnabled, c.showReport) << trace;
    EXPECT_EQ(got.retryCountVisible, c.retryCount) << trace;
    EXPECT_EQ(got.checkFlashEnabled, c.checkFlash) << trace;
    EXPECT_EQ(got.programModeVisible, c.programMode) << trace;
  }
}

// Each round replaces the registry file and asks again within the same process, so a level
// remembered from an earlier call would fail the next case.
TEST(OperationLevel, ReadFromTheRegistryEveryTime) {
  testsupport::ScopedRegistry registry("");
  // Only a DWORD of 1 or 2 under the current user gives a level here. The string "2" counts as 0,
  // and so does the same value under the local machine. The DWORD ffffffff, which is -1 as a
  // signed 32-bit number, also gives 0.
  const std::pair<const char*, int> cases[] = {
      {"", 0},
      {"[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\noperation = dword:00000001\n", 1},
      {"[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\noperation = dword:00000002\n", 2},
      {"[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\noperation = \"2\"\n", 0},
      {"[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\noperation = dword:ffffffff\n", 0},
      {"[HKEY_LOCAL_MACHINE\\Software\\Tavrix\\Kestra]\noperation = dword:00000002\n", 0},
  };
  for (const auto& [text, level] : cases) {
    testsupport::TempFolder::write(registry.path(), text);
    EXPECT_EQ(operationLevel(), level) << text;
  }
}

// The number of lines is the number of line feeds plus one: "one\ntwo\n" has two feeds and gives
// three lines, the last one empty. An empty text is therefore one empty line, not none. A carriage
// return stays at the end of its line.
TEST(DescriptionLines, CutAtEveryLineFeed) {
  EXPECT_THAT(descriptionLines(u"one\ntwo\n"), ElementsAre(Str(u"one"), Str(u"two"), Str(u"")));
  EXPECT_THAT(descriptionLines(u"single"), ElementsAre(Str(u"single")));
  EXPECT_THAT(descriptionLines(u""), ElementsAre(Str(u"")));
  EXPECT_THAT(descriptionLines(u"a\r\nb"), ElementsAre(Str(u"a\r"), Str(u"b")));
}

// The executable folder is passed with its trailing slash, and the results lie beside it, without
// "bin" or ".." in them.
TEST(ProductPaths, BesideTheExecutableFolder) {
  const Product p = makeProduct("Orvo", 0, false);
  EXPECT_EQ(productFolder(u"/opt/kestra/bin/", p), u"/opt/kestra/Products/Orvo");
  EXPECT_EQ(picturePath(u"/opt/kestra/bin/", p), u"/opt/kestra/Images/Jpg/Orvo.png");
  // Slash and backslash both end a folder name. Without either, the whole text is the file name;
  // after a trailing one, nothing is left.
  EXPECT_EQ(fileNamePart(u"C:\\a\\b.bin"), u"b.bin");
  EXPECT_EQ(fileNamePart(u"/a/b/c.tvxb"), u"c.tvxb");
  EXPECT_EQ(fileNamePart(u"plain"), u"plain");
  EXPECT_EQ(fileNamePart(u"/folder/"), u"");
}

// The parent folders are made first, since the tests name files several levels down. The content
// does not matter, as the tests look only at names and folders.
void touch(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  testsupport::TempFolder::write(file, "x");
}

// Of the five files two are listed. Files count only in folders that have no sub-folders, and
// notes.txt matches no pattern. For V1/sub/app.BIN the version is V1, the first folder, and not
// sub, the one that holds the file. V2 is created first, so the expected order cannot come from
// the order of creation.
TEST(ProgramFiles, VersionsAreTheFirstFolderBelowTheProductFolder) {
  testsupport::TempFolder folder;
  touch(folder / "V2/app.tvxb");
  touch(folder / "V1/sub/app.BIN");
  touch(folder / "V1/sub/notes.txt");
  touch(folder / "V1/old.bin");  // beside a sub-folder: not listed
  touch(folder / "top.bin");     // beside sub-folders: not listed
  const Str root = str(folder.path().string());
  const auto rows = listExistingBinaryFiles(root, u"ORVO-210");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].version, u"V1");
  EXPECT_EQ(fileNamePart(rows[0].path), u"app.BIN") << "patterns match without regard to case";
  EXPECT_EQ(rows[1].version, u"V2");
  EXPECT_EQ(rows[1].controller, u"ORVO-210");
}

TEST(ProgramFiles, FlatFolderAndMissingFolder) {
  testsupport::TempFolder folder;
  touch(folder / "b.tvxb");
  touch(folder / "a.bin");
  touch(folder / "A.Tvxb");
  touch(folder / "pages.tvxe");
  const auto rows = listExistingBinaryFiles(str(folder.path().string()), u"X");
  std::vector<Str> versions;
  for (const auto& row : rows) versions.push_back(row.version);
  // Names are ordered by character code, where A is 65, a is 97 and b is 98. The .tvxe file is not
  // a program file and does not appear.
  EXPECT_THAT(versions, ElementsAre(Str(u"A.Tvxb"), Str(u"a.bin"), Str(u"b.tvxb"))) << "upper case before lower case";
  // A folder that does not exist gives an empty list and no exception.
  EXPECT_TRUE(listExistingBinaryFiles(str((folder / "missing").string()), u"X").empty());
}

}  // namespace
