/*
 * Checks loading XML from files and from text, and reading the resulting tree through nodes. A
 * node drives the walk over its own children: firstChild() starts it, nextChild() moves it on, and
 * an empty node marks the end. Most node tests share one fixture document that is loaded afresh
 * for each test, while the others parse short texts. At the end each fixture file is also judged
 * by xmllint, so the parser is compared with an independent one.
 */
#include "framework/XMLDoc.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/Excpt.h"
#include "platform/Utf8.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"

using Varnu::Str;
using Varnu::XMLDoc;
using Varnu::XMLElement;
using Varnu::XMLNode;

namespace {

// Every .xml file in this folder is also picked up by AgreesWithXmllintOnEveryFixture, so a new
// one that is not well-formed needs a name beginning with "bad-".
const std::filesystem::path kFixtures = std::filesystem::path(KESTRA_SOURCE_DIR) / "tests/framework/fixtures/xml";

Str docPath(const std::filesystem::path& path) { return Str(platform::utf8ToUtf16(path.string())); }

std::string utf8(const Str& text) { return platform::utf16ToUtf8(text); }

// The names of a node's children, walked as the catalogue reader walks them.
std::vector<std::string> childNames(XMLNode& parent) {
  std::vector<std::string> names;
  // The walk belongs to the parent, which is why it is passed by reference and not const: the
  // caller's node is left at the end of its walk.
  for (XMLNode child = parent.firstChild(); !child.isNull(); child = parent.nextChild()) names.push_back(utf8(child.name()));
  return names;
}

class CatalogueLike : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running on an empty document.
    ASSERT_TRUE(doc.load(docPath(kFixtures / "catalogue-like.xml")));
    root = doc.root();
    ASSERT_FALSE(root.isNull());
  }
  XMLDoc doc;
  XMLElement root;
};

TEST_F(CatalogueLike, ChildrenAreElementsCommentsAndInstructionsWithoutWhiteSpace) {
  EXPECT_EQ(utf8(root.name()), "ROOT");
  // The list is in document order. A comment appears as "#comment", and the white space between
  // the elements gives no "#text" entries.
  EXPECT_EQ(childNames(root), (std::vector<std::string>{"CURRENTVERSION", "#comment", "PRODUCTS", "note", "EMPTY", "BLANK",
                                                        "MIXED", "DATA"}));
}

TEST_F(CatalogueLike, WalkEndsWithEmptyNodesUntilRestarted) {
  XMLNode products = root.child(u"PRODUCTS");
  XMLNode first = products.firstChild();
  // Moves from A to B, and the next call to C. Their results are not needed, only the steps.
  products.nextChild();
  products.nextChild();
  EXPECT_TRUE(products.nextChild().isNull());
  EXPECT_TRUE(products.nextChild().isNull());
  EXPECT_TRUE(products.nextChild().isNull());
  // Starts the finished walk again at A. The node taken before the walk still reads as A too,
  // since moving on does not change nodes already given out.
  XMLNode again = products.firstChild();
  EXPECT_EQ(utf8(again.child(u"NAME").text()), "A");
  EXPECT_EQ(utf8(first.child(u"NAME").text()), "A");
}

TEST_F(CatalogueLike, InterleavedWalksAndLookupsKeepTheirOwnPositions) {
  XMLNode products = root.child(u"PRODUCTS");
  std::vector<std::string> seen;
  // The outer position is kept by products and the inner one by product, so the inner loop can run
  // to its end without ending the outer one.
  for (XMLNode product = products.firstChild(); !product.isNull(); product = products.nextChild()) {
    seen.push_back(utf8(product.child(u"NAME").text()));
    for (XMLNode part = product.firstChild(); !part.isNull(); part = product.nextChild()) {
      // A lookup and a walk on other nodes between two steps change neither walk.
      EXPECT_EQ(utf8(root.child(u"CURRENTVERSION").text()), "13.0");
      // Runs a whole walk over the root, the parent of products, between two steps of the inner
      // walk.
      childNames(root);
      seen.push_back(utf8(part.name()) + "=" + utf8(part.text()));
    }
  }
  // C is the only product with more than its NAME, so it shows the inner walk taking several
  // steps.
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "NAME=A", "B", "NAME=B", "C", "NAME=C", "OPTION=1", "OPTION=2"}));
}

TEST_F(CatalogueLike, AssigningTheLoopVariableLeavesItsOwnWalkAlone) {
  XMLNode node = root.child(u"PRODUCTS");
  EXPECT_EQ(utf8(node.firstChild().child(u"NAME").text()), "A");
  // The walk stood at A before this assignment, and nextChild() then gives B: assigning a node
  // does not rewind the walk.
  node = root.child(u"PRODUCTS");
  EXPECT_EQ(utf8(node.nextChild().child(u"NAME").text()), "B");
}

TEST_F(CatalogueLike, ChildFindsTheFirstElementOfThatName) {
  // Several elements are called PRODUCT, and the first of them, A, is the one found.
  XMLNode last = root.child(u"PRODUCTS").child(u"PRODUCT");
  EXPECT_EQ(utf8(last.child(u"NAME").text()), "A");
  EXPECT_TRUE(root.child(u"NONE").isNull());
  // Names have to match in case and in full. The empty name matches nothing, and a slash is not a
  // path into deeper levels.
  EXPECT_TRUE(root.child(u"products").isNull());
  EXPECT_TRUE(root.child(u"").isNull());
  EXPECT_TRUE(root.child(u"PRODUCTS/PRODUCT").isNull());
}

TEST_F(CatalogueLike, TextsOfTheNodeKinds) {
  // This call only starts the walk; the comment is the second child and comes from the next step.
  XMLNode comment = root.firstChild();
  comment = root.nextChild();
  EXPECT_EQ(utf8(comment.text()), " products follow ");
  // The A stands in the NAME element below, so the text of an element includes that of its
  // descendants.
  EXPECT_EQ(utf8(root.child(u"PRODUCTS").child(u"PRODUCT").text()), "A");
  // The text of B is joined with the two pieces around it, and the spaces are kept.
  EXPECT_EQ(utf8(root.child(u"MIXED").text()), " a b c ");
  EXPECT_EQ(utf8(root.child(u"DATA").text()), " <raw> ");
  XMLNode mixed = root.child(u"MIXED");
  EXPECT_EQ(childNames(mixed), (std::vector<std::string>{"#text", "B", "#text"}));
  XMLNode data = root.child(u"DATA");
  // A CDATA section is a node of its own, and the angle brackets in its text are not parsed as an
  // element.
  EXPECT_EQ(childNames(data), (std::vector<std::string>{"#cdata-section"}));
}

TEST_F(CatalogueLike, ElementsWithoutChildrenHaveEmptyWalks) {
  for (const char16_t* name : {u"EMPTY", u"BLANK"}) {
    XMLNode node = root.child(name);
    EXPECT_TRUE(node.firstChild().isNull());
    // The walk is over as soon as it starts, so another step has to stay empty.
    EXPECT_TRUE(node.nextChild().isNull());
    EXPECT_EQ(node.text(), Str());
  }
}

TEST_F(CatalogueLike, NodesOutliveTheirDocumentsContent) {
  XMLNode version = root.child(u"CURRENTVERSION");
  // Replaces the tree inside the same document object. Nodes taken earlier, including the root of
  // the fixture, go on reading the old tree.
  ASSERT_TRUE(doc.loadText(u"<OTHER><X>1</X></OTHER>"));
  EXPECT_EQ(utf8(doc.root().name()), "OTHER");
  EXPECT_EQ(utf8(version.text()), "13.0");
  EXPECT_EQ(utf8(root.name()), "ROOT");
}

// Every node below the parent, descending into each child as a reader of nested settings would;
// gives up after `limit` nodes so that an endless walk fails instead of overflowing the stack.
void walkAll(XMLNode& parent, std::vector<std::string>& names, std::size_t limit) {
  // names is shared by all levels, so the limit counts the nodes of the whole walk. Each level
  // adds a name before it descends, which bounds the depth as well.
  for (XMLNode child = parent.firstChild(); !child.isNull() && names.size() < limit; child = parent.nextChild()) {
    names.push_back(utf8(child.name()));
    walkAll(child, names, limit);
  }
}

// The text expected of the root can be empty although the tree holds a reference node.
struct EntityCase {
  const char* text;
  const char* rootText;
};

// The replacement text is not expanded into the tree: a reference is a leaf, and one whose
// replacement names an unread external entity must not lead the walk into the declarations.
TEST(XMLNode, EntityReferencesAreLeaves) {
  // In the first document w leads to s, an external entity that is not read, so the text is empty.
  // In the second w stands for "x", which shows up in the text but not as a node.
  for (const EntityCase& c : {EntityCase{"<!DOCTYPE a [<!ENTITY s SYSTEM \"x\"><!ENTITY w \"&s;\">]><a>&w;</a>", ""},
                              EntityCase{"<!DOCTYPE a [<!ENTITY w \"x\">]><a>&w;</a>", "x"}}) {
    XMLDoc doc;
    ASSERT_TRUE(doc.loadText(Str(c.text))) << c.text;
    XMLElement root = doc.root();
    std::vector<std::string> names;
    // One node is expected, so a walk that strays appears as a longer list and stops at 100.
    walkAll(root, names, 100);
    EXPECT_EQ(names, std::vector<std::string>{"w"}) << c.text;
    XMLNode reference = root.firstChild();
    EXPECT_TRUE(reference.child(u"w").isNull()) << c.text;
    EXPECT_EQ(utf8(root.text()), c.rootText) << c.text;
  }
}

// Readers catch the strict DOM failures with a handler for every exception, apart from their own.
static_assert(!std::is_base_of_v<Varnu::Excpt, platform::XmlDomError>);

// An empty node answers each call with something empty, so a chain of child() calls needs no check
// at every step.
TEST(XMLNode, EmptyNodeAnswersEmpty) {
  XMLNode empty;
  EXPECT_TRUE(empty.isNull());
  EXPECT_EQ(empty.text(), Str());
  EXPECT_EQ(empty.name(), Str());
  EXPECT_TRUE(empty.child(u"A").isNull());
  EXPECT_TRUE(empty.firstChild().isNull());
  EXPECT_TRUE(empty.nextChild().isNull());
}

struct TextCase {
  const char* name;
  std::u16string text;
  bool wellFormed;
  const char* rootText;
};

class LoadingText : public testing::TestWithParam<TextCase> {};

TEST_P(LoadingText, ParsesTheDecodedText) {
  const TextCase& c = GetParam();
  XMLDoc doc;
  // Loaded first so that a failed load is seen to remove the earlier root instead of leaving it in
  // place.
  ASSERT_TRUE(doc.loadText(u"<previous/>"));
  EXPECT_EQ(doc.loadText(c.text), c.wellFormed);
  EXPECT_EQ(doc.root().isNull(), !c.wellFormed);
  EXPECT_EQ(utf8(doc.root().text()), c.rootText);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LoadingText,
    testing::Values(TextCase{"Plain", u"<a>x</a>", true, "x"},
                    TextCase{"AnsiReadMarkIsDropped", u"\u00EF\u00BB\u00BF<a>x</a>", true, "x"},
                    TextCase{"AnsiReadMarkAlone", u"\u00EF\u00BB\u00BF", false, ""},
                    TextCase{"Empty", u"", false, ""},
                    TextCase{"NotWellFormed", u"<a><b></a>", false, ""},
                    TextCase{"DeclaredLatin1IsNotAppliedAgain", u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00E9\u20AC</a>",
                             true, "\xC3\xA9\xE2\x82\xAC"},
                    TextCase{"DeclaredUtf16IsNotAppliedAgain", u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u0416</a>", true,
                             "\xD0\x96"},
                    TextCase{"OutsideTheBasicPlane", u"<a>\U0001F600</a>", true, "\xF0\x9F\x98\x80"},
                    TextCase{"ZeroUnit", std::u16string(u"<a>x\0</a>", 9), false, ""}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(XMLDoc, ExternalEntitiesAreNeverRead) {
  XMLDoc doc;
  ASSERT_TRUE(doc.load(docPath(kFixtures / "external-entity.xml")));
  const std::string text = utf8(doc.root().text());
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  // Shows that the text was read at all; an empty text would pass the check above.
  EXPECT_NE(text.find("[inner]"), std::string::npos) << text;
}

TEST(XMLDoc, FileEncodingsAreDecodedOnce) {
  XMLDoc doc;
  ASSERT_TRUE(doc.load(docPath(kFixtures / "declared-latin1-utf8-bom.xml")));
  // Latin-1 has no euro sign, so decoding by such a declaration could not give this text.
  EXPECT_EQ(doc.root().text(), Str(u"caf\u00E9 \u20AC"));
  ASSERT_TRUE(doc.load(docPath(kFixtures / "declared-1252-ansi.xml")));
  EXPECT_EQ(doc.root().text(), Str(u"caf\u00E9 \u20AC"));
}

TEST(XMLDoc, MissingFileIsNotWellFormed) {
  testsupport::RecordingDialogs dialogs;
  XMLDoc doc;
  EXPECT_FALSE(doc.load(docPath(kFixtures / "missing.xml")));
  EXPECT_TRUE(doc.root().isNull());
  // A missing file is told by the result alone, without a box.
  EXPECT_TRUE(dialogs.shown().empty());
}

bool xmllintCallsWellFormed(const std::filesystem::path& file) {
  // The quotes keep a path with spaces in one piece, and --nonet stops xmllint from fetching
  // anything over the network.
  const std::string command = "xmllint --noout --nonet '" + file.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // The shell returns 127 when it cannot find the command, which would otherwise look like a file
  // that is not well-formed. ASSERT cannot be used here because the function returns a value.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 127) << "xmllint is missing";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Fixtures named "bad-*" are not well-formed; xmllint reads the same files as a reference.
TEST(XMLDoc, AgreesWithXmllintOnEveryFixture) {
  testsupport::RecordingDialogs dialogs;  // the empty fixtures report their empty conversion
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
    if (entry.path().extension() != ".xml") continue;
    // The expectation comes from the file name alone, and both parsers have to agree with it.
    const bool expected = !entry.path().filename().string().starts_with("bad-");
    XMLDoc doc;
    EXPECT_EQ(doc.load(docPath(entry.path())), expected) << entry.path();
    EXPECT_EQ(xmllintCallsWellFormed(entry.path()), expected) << entry.path();
    ++checked;
  }
  // Keeps the test from passing when the folder holds few files or none.
  EXPECT_GE(checked, 10);
}

}  // namespace
