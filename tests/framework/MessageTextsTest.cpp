/*
 * Checks the message table as messageRows() hands it out: each row ties an optional key and an
 * English default to the Str the program reads. The helpers sort rows into keyed, unkeyed and
 * composed, and find a row by the address of its text, which is how the order checks relate named
 * texts to table positions. The tests only read these shared texts, and they expect the defaults,
 * so they hold only while nothing else in the process has replaced a text.
 */
#include "framework/MessageTexts.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using Varnu::MessageRow;
using Varnu::messageRows;
using Varnu::Str;

namespace {

// Composed rows are told by the address of their text, because they have no key either and would
// otherwise pass for unkeyed ones.
bool isComposed(const MessageRow& row) {
  return row.text == &Varnu::messageOrderRow() || row.text == &Varnu::messageOffsetRow();
}

bool isUnkeyed(const MessageRow& row) { return row.key == nullptr && !isComposed(row); }

// Compares addresses, so the argument must be the table's own Str; a copy with the same words is
// not found. An unknown text gives rows.size(), which callers must rule out before indexing.
std::size_t indexOf(const Str& text) {
  const auto rows = messageRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].text == &text) return i;
  }
  return rows.size();
}

}  // namespace

// The kinds do not overlap and together cover the table: 1178 + 107 + 2 = 1287. Adding a row means
// changing the total and the count of its kind.
TEST(MessageTexts, TableHasItsRowsOfEachKind) {
  std::size_t keyed = 0, unkeyed = 0, composed = 0;
  for (const MessageRow& row : messageRows()) {
    keyed += row.key != nullptr;
    unkeyed += isUnkeyed(row);
    composed += isComposed(row);
  }
  EXPECT_EQ(messageRows().size(), 1287u);
  EXPECT_EQ(keyed, 1178u);
  EXPECT_EQ(unkeyed, 107u);
  EXPECT_EQ(composed, 2u);
}

TEST(MessageTexts, EachRunStartsAndEndsInItsPlace) {
  struct Case {
    std::size_t index;
    const char* key;
    const char16_t* text;
  };
  // The pairs mark where one run stops and the next starts: 155 and 156, 364 and 365, 463 and 464,
  // 785 and 786. A row inserted or dropped inside a run shifts the later edges and shows here.
  const Case cases[] = {
      {0, "STR_PROP_ALGO", u"STR_PROP_ALGO"},
      {155, "STR_PROP_LIBSINGLEISTANCE_DESC", u"STR_PROP_LIBSINGLEISTANCE_DESC"},
      {156, "STR_PROP_ORMA_ALIGN", u"STR_PROP_ORMA_ALIGN"},
      {364, "STR_PROP_ORMA_VIS_DEPENDS_DESC", u"STR_PROP_ORMA_VIS_DEPENDS_DESC"},
      {365, nullptr, u"(RESERVED)"},
      {366, nullptr, u"Load Page"},
      {463, nullptr, u"Read Project Info"},
      {464, "STR_ENTITY_VAR", u"STR_ENTITY_VAR"},
      {785, "STR_PREVIOUS_KEY", u"STR_PREVIOUS_KEY"},
      {786, "STR_MSG_EXAMPLE", u"STR_MSG_EXAMPLE"},
      {1286, "STR_MSG_NOT_AVAIL_FOR_SELECTED_HW", u"STR_MSG_NOT_AVAIL_FOR_SELECTED_HW"},
  };
  const auto rows = messageRows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // EXPECT_STREQ accepts two null pointers as equal, so the rows without a key need no branch of
    // their own.
    EXPECT_STREQ(rows[c.index].key, c.key);
    EXPECT_EQ(*rows[c.index].text, c.text);
  }
}

// A sample of the rows the program shows, with the defaults it shows before any translation,
// in table order. Their keys are kept as they are spelt, misspellings included.
TEST(MessageTexts, RowsTheProgramReadsHoldTheirEnglishDefaults) {
  struct Case {
    // Has to be a reference: indexOf goes by address, and a Str held by value would never be
    // found.
    const Str& row;
    const char* key;
    const char16_t* text;
  };
  const Case cases[] = {
      {STR_YES, "STR_YES", u"Yes"},
      {STR_ERROR, "STR_ERROR", u"Error"},
      {STR_ORMA_PAGES, "STR_ORMA_PAGES", u"ORMA Pages"},
      {STR_MSG_FINISHED, "STR_MSG_FINISHED", u"Finished"},
      {STR_MSG_SELECTED_FOLDER_NOT_EXISTS, "STR_MSG_SELECTED_FOLDER_NOT_EXISTS",
       u"The selected folder/file does not exists!"},
      {STR_MSG_ERROR_TRANSLATING_SOME_CHAR, "STR_MSG_ERROR_TRANSLATING_SOME_CHAR",
       u"Error translating some chars"},
      {STR_MSG_MORE_ST_CONNECTED_KEEP_ONLY_ONE_AND_RETRY, "STR_MSG_MORE_ST_CONNECTED_KEEP_ONLY_ONE_AND_RETRY",
       u"The system has detected more than one connected device, keep connected only the selected device "
       u"and retry."},
      {STR_MSG_DONLOADING_KERNEL, "STR_MSG_DONLOADING_KERNEL", u"Downloading kernel"},
      {STR_MSG_COMMUNICATION_NOT_ESTABILISHED, "STR_MSG_COMMUNICATION_NOT_ESTABILISHED",
       u"Communication not established"},
      {STR_MSG_BLANK_CHECK_CONTROL_ERROR_AFTER_ERASE, "STR_MSG_BLANK_CHECK_CONTROL_ERROR_AFTER_ERASE",
       u"Blank check error after erase!"},
      {STR_MSG_OPENED, "STR_MSG_OPENED", u"opened"},
      {STR_BAD_FILE_TYPE, "STR_BAD_FILE_TYPE", u"Bad file type"},
      {STR_MSG_PROGRAMMATION_END, "STR_MSG_PROGRAMMATION_END", u"Programming completed"},
      {STR_MSG_VERIFYING_CRCE, "STR_MSG_VERIFYING_CRCE", u"Verifying CRC of ORMA"},
      {STR_MSG_PROGRAM, "STR_MSG_PROGRAM", u"PROGRAM"},
      {STR_MSG_UNAVAIL_CONNECTION, "STR_MSG_UNAVAIL_CONNECTION", u"Unavailable connection"},
      {STR_MSG_PROTECTION_DATA_NOT_RECOGNIZED, "STR_MSG_PROTECTION_DATA_NOT_RECOGNIZED",
       u"Protection data not recognized"},
  };
  const auto rows = messageRows();
  std::size_t previous = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.row, c.text);
    const std::size_t index = indexOf(c.row);
    // Stops the test before rows[index] could read past the end for a text that is not in the
    // table.
    ASSERT_LT(index, rows.size()) << "the named text is not a row of the table";
    EXPECT_STREQ(rows[index].key, c.key);
    // Holds the cases to table order: an index lower than the one before fails, so a new case must
    // go in its proper place.
    EXPECT_GE(index, previous);
    previous = index;
  }
}

TEST(MessageTexts, KeysAreUniqueAndBeginWithStr) {
  std::set<std::string> keys;
  for (const MessageRow& row : messageRows()) {
    // Skipped before the std::string below, which must not be built from a null pointer.
    if (row.key == nullptr) continue;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(std::string(row.key).rfind("STR_", 0), 0u) << row.key;
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
  }
}

TEST(MessageTexts, EveryRowHasItsOwnTextHoldingItsDefault) {
  // Collects addresses, not words: two rows may read alike, but sharing one Str would make a
  // change to one show in the other.
  std::set<const Str*> texts;
  for (const MessageRow& row : messageRows()) {
    EXPECT_TRUE(texts.insert(row.text).second) << row.englishDefault;
    EXPECT_EQ(*row.text, Str(row.englishDefault));
  }
}

TEST(MessageTexts, ComposedRowsFollowTheirSources) {
  EXPECT_EQ(Varnu::messageOrderRow(), u"Order: ");
  EXPECT_EQ(Varnu::messageOffsetRow(), u"Offset: ");
  // The two sources and their composed forms stand in four successive rows. If STR_ORDER were
  // missing, order would be 1287 and the sums below would lie beyond anything indexOf returns.
  const std::size_t order = indexOf(STR_ORDER);
  EXPECT_EQ(indexOf(STR_OFFSET), order + 1);
  EXPECT_EQ(indexOf(Varnu::messageOrderRow()), order + 2);
  EXPECT_EQ(indexOf(Varnu::messageOffsetRow()), order + 3);
}

// Besides the command captions, only these rows have no key.
TEST(MessageTexts, RowsWithoutAKeyOutsideTheCommandCaptions) {
  const auto rows = messageRows();
  std::vector<Str> found;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The captions fill 99 rows, 365 to 463. With the eight expected below, that accounts for the
    // 107 unkeyed rows counted above.
    const bool commandCaption = i >= 365 && i <= 463;
    if (isUnkeyed(rows[i]) && !commandCaption) found.push_back(*rows[i].text);
  }
  const std::vector<Str> expected = {u"BACnet ID", u"Identifier of the BACnet object", u"Model",
                                     u"Metadata file", u"Encryption file", u"BIN files",
                                     u"Website", u"Program data file"};
  EXPECT_EQ(found, expected);
  // The unkeyed "Model" has no named text here, so it is located through its neighbours: one row
  // after the version and one before the revision.
  EXPECT_EQ(indexOf(STR_REVISION), indexOf(STR_VERSION) + 2);
  EXPECT_EQ(*rows[indexOf(STR_VERSION) + 1].text, u"Model");
}
