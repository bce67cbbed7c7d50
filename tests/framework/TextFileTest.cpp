/*
 * Checks how bytes become text and text becomes bytes, first from a buffer in memory and then
 * through files. Most of it is driven by tables whose rows hold the input, the exact result and
 * whether an error box is expected. A RecordingDialogs object catches the boxes while it lives, so
 * it has to be created before the call under test. Each file test works in its own temporary
 * folder.
 */
#include "framework/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Utf8.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"

using Varnu::Str;
using Varnu::TEncoding;
using testsupport::RecordingDialogs;
using testsupport::TempFolder;

namespace {

Str pathOf(const std::filesystem::path& path) { return Str(platform::utf8ToUtf16(path.string())); }

// Builds text from single units so that a zero can stand inside it; a plain literal would be cut
// at the first zero.
std::u16string units(std::initializer_list<char16_t> list) { return std::u16string(list); }

// The buffer and the file report differ only in their number, so comparing the whole text also
// shows which of the two paths raised it.
const Str kBufferReport(u"Error #MBW002\nError translating some chars (87)");
const Str kFileReport(u"Error #MBW005\nError translating some chars (87)");

struct BufferCase {
  const char* name;
  std::string bytes;
  std::u16string text;
  bool reported;
};

class DecodingBuffer : public testing::TestWithParam<BufferCase> {};

TEST_P(DecodingBuffer, GivesTheTextAndReportsOnlyAnEmptyConversion) {
  RecordingDialogs dialogs;
  const BufferCase& c = GetParam();
  // The size is passed along because the bytes may hold zeros, which must not end the buffer.
  const Str text(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
  EXPECT_EQ(std::u16string(text), c.text);
  // The list holds one box or none, so a box shown twice fails too.
  const std::vector<Str> expectedBoxes = c.reported ? std::vector<Str>{kBufferReport} : std::vector<Str>{};
  EXPECT_EQ(dialogs.texts(RecordingDialogs::Box::Error), expectedBoxes);
}

// Only the mark EF BB BF selects UTF-8; without it C3 A9 21 becomes three ANSI letters. Two bytes
// give empty text without a box, while the mark alone leaves nothing to convert and is reported.
// In malformed UTF-8 the bad byte becomes U+FFFD and the '(' behind it is kept. Some literals are
// split because a hex escape would take in a following A or B as further digits.
INSTANTIATE_TEST_SUITE_P(
    Bytes, DecodingBuffer,
    testing::Values(BufferCase{"Utf8BehindMark", "\xEF\xBB\xBF" "AB", u"AB", false},
                    BufferCase{"AnsiWithoutMark", "ABC", u"ABC", false},
                    BufferCase{"TwoBytesAreNotDecoded", "AB", u"", false},
                    BufferCase{"MarkAloneIsAnEmptyConversion", "\xEF\xBB\xBF", u"", true},
                    BufferCase{"Utf16MarkIsAnsiText", std::string("\xFF\xFE" "A\0", 4), units({u'\u00FF', u'\u00FE', u'A', 0}), false},
                    BufferCase{"Utf8Letter", "\xEF\xBB\xBF\xC3\xA9", u"\u00E9", false},
                    BufferCase{"AnsiLetter", "\xE9" "AB", u"\u00E9" "AB", false},
                    BufferCase{"Utf8WithoutMarkIsAnsi", "\xC3\xA9!", u"\u00C3\u00A9!", false},
                    BufferCase{"ZeroByteBecomesZeroUnit", std::string("\xEF\xBB\xBF" "A\0B", 6), units({u'A', 0, u'B'}), false},
                    BufferCase{"MalformedUtf8IsReplaced", "\xEF\xBB\xBF\xC3(", u"\uFFFD(", false}),
    [](const testing::TestParamInfo<BufferCase>& info) { return info.param.name; });

TEST(DecodingBuffer, NullPointerGivesEmptyText) {
  RecordingDialogs dialogs;
  // The length of 10 claims bytes that do not exist, so the pointer has to be checked before
  // anything is read.
  EXPECT_TRUE(Str(static_cast<const char*>(nullptr), 10u).empty());
  EXPECT_TRUE(dialogs.shown().empty());
}

// The result and the box are independent: an empty file loads with true and still raises a box,
// while a missing one gives false without any.
struct LoadCase {
  const char* name;
  std::optional<std::string> fileBytes;  // nullopt: no file
  bool result;
  std::u16string textAfter;              // loaded into a Str holding "pre"
  bool reported;
};

class LoadingFile : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadingFile, AppendsTheFileText) {
  TempFolder folder;
  RecordingDialogs dialogs;
  const LoadCase& c = GetParam();
  if (c.fileBytes) TempFolder::write(folder / "file.txt", *c.fileBytes);
  // The starting text tells appending from replacing, and shows that a failed load leaves the text
  // alone.
  Str text(u"pre");
  EXPECT_EQ(text.loadFromFile(pathOf(folder / "file.txt")), c.result);
  EXPECT_EQ(std::u16string(text), c.textAfter);
  const std::vector<Str> expectedBoxes = c.reported ? std::vector<Str>{kFileReport} : std::vector<Str>{};
  EXPECT_EQ(dialogs.texts(RecordingDialogs::Box::Error), expectedBoxes);
}

// Files of one or two bytes fail quietly, yet an empty file counts as loaded. Line ends are kept
// as they are in the file. The bytes C3 A9 give one letter behind the mark and two without it.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadingFile,
    testing::Values(LoadCase{"Missing", std::nullopt, false, u"pre", false},
                    LoadCase{"Empty", "", true, u"pre", true},
                    LoadCase{"MarkAlone", "\xEF\xBB\xBF", true, u"pre", true},
                    LoadCase{"OneByte", "A", false, u"pre", false},
                    LoadCase{"TwoBytes", "AB", false, u"pre", false},
                    LoadCase{"Ansi", "caf\xE9\r\n", true, u"pre" "caf\u00E9\r\n", false},
                    LoadCase{"Utf8BehindMark", "\xEF\xBB\xBF" "caf\xC3\xA9 \xE2\x82\xAC", true, u"pre" "caf\u00E9 \u20AC", false},
                    LoadCase{"Utf8WithoutMarkIsAnsi", "caf\xC3\xA9", true, u"pre" "caf\u00C3\u00A9", false}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// The path exists here, unlike in the "Missing" row, and is refused all the same.
TEST(LoadingFile, FolderIsNoFile) {
  TempFolder folder;
  Str text(u"pre");
  EXPECT_FALSE(text.loadFromFile(pathOf(folder.path())));
  EXPECT_EQ(text, Str(u"pre"));
}

TEST(LoadingFile, BackslashesInThePathAreSeparators) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "sub");
  TempFolder::write(folder / "sub" / "file.txt", "abc");
  Str text;
  // The path mixes the native separators of the temporary folder with backslashes.
  EXPECT_TRUE(text.loadFromFile(pathOf(folder.path()) + Str(u"\\sub\\file.txt")));
  EXPECT_EQ(text, Str(u"abc"));
}

// The mark is a request that only UTF-8 honours: the ANSI rows that ask for it expect none in the
// bytes.
struct SaveCase {
  const char* name;
  std::u16string text;
  bool byteOrderMark;
  bool utf8;
  std::string bytes;
};

class SavingFile : public testing::TestWithParam<SaveCase> {};

TEST_P(SavingFile, WritesTheBytesWithCrLfLineEnds) {
  const SaveCase& c = GetParam();
  const TEncoding* encoding = c.utf8 ? TEncoding::UTF8 : TEncoding::Default;
  // Both modes have to give the same bytes, so line ends do not depend on the stream. Each round
  // has a new folder and cannot read the file of the round before.
  for (const int streamMode : {int(std::ios::binary), int(std::ios::out)}) {
    TempFolder folder;
    RecordingDialogs dialogs;
    EXPECT_TRUE(Str(c.text).saveToFile(pathOf(folder / "out.txt"), c.byteOrderMark, encoding, streamMode));
    EXPECT_EQ(TempFolder::read(folder / "out.txt"), c.bytes) << "stream mode " << streamMode;
    EXPECT_TRUE(dialogs.shown().empty());
  }
}

// "a\r\nb\nc\rd" becomes "a\r\nb\r\ncd": a pair stays one pair, a lone line feed gains its
// carriage return and a lone carriage return is dropped. In ANSI the euro sign is the byte 80 and
// a letter without a code becomes '?'. In UTF-8 half a surrogate pair becomes EF BF BD. A zero
// unit ends the text, so the 'c' behind it is lost.
INSTANTIATE_TEST_SUITE_P(
    Texts, SavingFile,
    testing::Values(SaveCase{"LineEndsAnsi", u"a\r\nb\nc\rd", false, false, "a\r\nb\r\nc" "d"},
                    SaveCase{"LineEndsUtf8", u"a\r\nb\nc\rd", true, true, "\xEF\xBB\xBF" "a\r\nb\r\nc" "d"},
                    SaveCase{"EmptyUtf8WithMark", u"", true, true, "\xEF\xBB\xBF"},
                    SaveCase{"EmptyAnsiWithMark", u"", true, false, ""},
                    SaveCase{"EmptyAnsi", u"", false, false, ""},
                    SaveCase{"AnsiLettersAndUnmappable", u"\u00E9\u20AC\u0416", true, false, "\xE9\x80?"},
                    SaveCase{"Utf8WithoutMark", u"\u00E9\u20AC", false, true, "\xC3\xA9\xE2\x82\xAC"},
                    SaveCase{"LoneSurrogateUtf8", u"a\xD800" "b", false, true, "a\xEF\xBF\xBD" "b"},
                    SaveCase{"StopsAtZeroUnit", units({u'a', u'b', 0, u'c'}), false, false, "ab"}),
    [](const testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

TEST(SavingFile, AnyOtherEncodingObjectWritesAnsiWithoutMark) {
  TempFolder folder;
  // Whatever its variable is called, this object is not the one TEncoding::UTF8 points to, so the
  // text is written as ANSI and the requested mark is left out.
  const TEncoding utf16;
  EXPECT_TRUE(Str(u"\u00E9").saveToFile(pathOf(folder / "out.txt"), true, &utf16, std::ios::binary));
  EXPECT_EQ(TempFolder::read(folder / "out.txt"), "\xE9");
}

TEST(SavingFile, ReplacesTheWholeContentOfAnExistingFile) {
  TempFolder folder;
  // Longer than the new text, so a file that was not cut first would show the rest of the old
  // content.
  TempFolder::write(folder / "out.txt", "a much longer old content");
  EXPECT_TRUE(Str(u"new").saveToFile(pathOf(folder / "out.txt"), false, TEncoding::Default, std::ios::binary));
  EXPECT_EQ(TempFolder::read(folder / "out.txt"), "new");
}

TEST(SavingFile, MissingFolderFailsQuietlyAndCreatesNothing) {
  TempFolder folder;
  RecordingDialogs dialogs;
  EXPECT_FALSE(Str(u"x").saveToFile(pathOf(folder / "missing" / "out.txt"), false, TEncoding::Default, std::ios::binary));
  // Covers both the file and the folder "missing", neither of which may appear.
  EXPECT_TRUE(folder.names().empty());
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST(SavingFile, Utf8WithMarkReadsBackAsWritten) {
  TempFolder folder;
  // The line end is already a pair, because a lone line feed would be written as a pair and not
  // compare equal. The mark makes the loader choose UTF-8.
  const Str written(u"Gr\u00FC\u00DFe \u0416 \u20AC\r\nline");
  ASSERT_TRUE(written.saveToFile(pathOf(folder / "out.txt"), true, TEncoding::UTF8, std::ios::binary));
  Str read;
  EXPECT_TRUE(read.loadFromFile(pathOf(folder / "out.txt")));
  EXPECT_EQ(read, written);
}

}  // namespace
