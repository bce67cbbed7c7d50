/*
 * Checks the conversions between UTF-8 and UTF-16 together with the error boxes they raise.
 * Recording dialogs stand in for the real ones, so a case can compare both the converted text and
 * the list of reported errors. Two tables drive the free functions in either direction, and single
 * tests cover the round trip and the Str members. Malformed input is replaced without a report,
 * whereas a refused count or a null pointer is reported and gives an empty result.
 */
#include "framework/Encodings.h"

#include <gtest/gtest.h>

#include "support/RecordingDialogs.h"

namespace {

using testsupport::RecordingDialogs;
using Varnu::Str;

// The tag tells which conversion refused its input: MBW100 comes from multiByteToWide, WMB000 from
// wideToMultiByte and MBW003 from Str::fromUtf8.
const Str kRefusedMbw100 = u"Error #MBW100\nError translating some chars (87)";
const Str kRefusedWmb000 = u"Error #WMB000\nError translating some chars (87)";
const Str kRefusedMbw003 = u"Error #MBW003\nError translating some chars (87)";

struct ToWide {
  const char* name;
  const char* bytes;
  int count;
  std::u16string expected;
  std::vector<Str> errors;
};

class MultiByteToWide : public testing::TestWithParam<ToWide> {
 protected:
  RecordingDialogs dialogs;
};

TEST_P(MultiByteToWide, ConvertsOrReports) {
  EXPECT_EQ(Varnu::multiByteToWide(GetParam().bytes, GetParam().count), GetParam().expected);
  // An empty list is checked too, so a case that should convert quietly fails if a box appears.
  EXPECT_EQ(dialogs.texts(RecordingDialogs::Box::Error), GetParam().errors);
}

// A count of -1 means up to the terminator, while 0 and other negative counts are refused. A
// positive count is still cut at the first zero byte, so five bytes of "ab\0cd" give "ab". The
// literal "a\xFF" "b" is split because the hex escape would otherwise take the b as a further
// digit.
INSTANTIATE_TEST_SUITE_P(
    Table, MultiByteToWide,
    testing::Values(ToWide{"EmptyZeroTerminated", "", -1, u"", {}},
                    ToWide{"Euro", "\xE2\x82\xAC", -1, u"\u20AC", {}},
                    ToWide{"StopsAtFirstZero", "ab\0cd", -1, u"ab", {}},
                    ToWide{"CountedCutAtFirstZero", "ab\0cd", 5, u"ab", {}},
                    ToWide{"CountedPart", "abcd", 2, u"ab", {}},
                    ToWide{"LoneFFReplacedNotReported", "a\xFF" "b", -1, u"a\uFFFDb", {}},
                    ToWide{"ExplicitEmptyRefused", "abc", 0, u"", {kRefusedMbw100}},
                    ToWide{"NegativeCountRefused", "abc", -2, u"", {kRefusedMbw100}},
                    ToWide{"NullRefused", nullptr, -1, u"", {kRefusedMbw100}}),
    [](const auto& info) { return info.param.name; });

struct ToUtf8 {
  const char* name;
  std::u16string text;
  int count;
  std::string expected;
  std::vector<Str> errors;
};

class WideToMultiByte : public testing::TestWithParam<ToUtf8> {
 protected:
  RecordingDialogs dialogs;
};

TEST_P(WideToMultiByte, ConvertsOrReports) {
  EXPECT_EQ(Varnu::wideToMultiByte(GetParam().text, GetParam().count), GetParam().expected);
  EXPECT_EQ(dialogs.texts(RecordingDialogs::Box::Error), GetParam().errors);
}

// The count may include the terminator: for "abc", 4 is accepted and still gives three bytes,
// while 5 is refused. Text with a zero unit is built with an explicit length, as a plain literal
// would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Table, WideToMultiByte,
    testing::Values(ToUtf8{"Empty", u"", -1, "", {}},
                    ToUtf8{"Accented", u"\u00E8", -1, "\xC3\xA8", {}},
                    ToUtf8{"StopsAtZeroUnit", std::u16string(u"a\0b", 3), -1, "a", {}},
                    ToUtf8{"CountedPart", u"abc", 2, "ab", {}},
                    ToUtf8{"CountReachingTheTerminator", u"abc", 4, "abc", {}},
                    ToUtf8{"LoneSurrogateReplaced", u"\xD800", -1, "\xEF\xBF\xBD", {}},
                    ToUtf8{"ExplicitEmptyRefused", u"abc", 0, "", {kRefusedWmb000}},
                    ToUtf8{"CountPastTheTextRefused", u"abc", 5, "", {kRefusedWmb000}}),
    [](const auto& info) { return info.param.name; });

TEST(Encodings, MessageSurvivesTheTripThroughUtf8) {
  RecordingDialogs dialogs;
  const std::u16string message = u"Fehler \u00E4\u00F6\u00FC\u00E8 \u041E\u0448\u0438\u0431\u043A\u0430 "
                                 u"\u03A3\u03C6\u03AC\u03BB\u03BC\u03B1 20 \u20AC";
  const std::string utf8 = Varnu::wideToMultiByte(message, -1);
  EXPECT_EQ(Varnu::toUnicodeString(utf8.c_str()), Varnu::UnicodeString(message));
  EXPECT_TRUE(dialogs.shown().empty());
}

// Unlike multiByteToWide, which cuts a counted text at its first zero, the member keeps all three
// units.
TEST(FromUtf8, KeepsZeroBytesAsUnits) {
  Str text;
  text.fromUtf8("A\0B", 3);
  EXPECT_EQ(text, std::u16string(u"A\0B", 3));
}

// The four bytes are one malformed byte and the three of the euro sign, so two units come out.
TEST(FromUtf8, ReplacesMalformedBytesWithoutReport) {
  RecordingDialogs dialogs;
  Str text;
  EXPECT_EQ(text.fromUtf8("\xFF" "\xE2\x82\xAC", 4), u"\uFFFD\u20AC");
  EXPECT_TRUE(dialogs.shown().empty());
}

// A refusal leaves the old text in place here, where multiByteToWide returns an empty one.
TEST(FromUtf8, RefusedEmptyInputIsReportedAndKeepsTheOldText) {
  RecordingDialogs dialogs;
  Str text = u"old";
  EXPECT_EQ(text.fromUtf8("new", 0), u"old");
  EXPECT_EQ(dialogs.texts(RecordingDialogs::Box::Error), std::vector<Str>{kRefusedMbw003});
}

TEST(FromUtf8, ZeroTerminatedInputLeavesItsTerminatorOut) {
  Str text;
  EXPECT_EQ(text.fromUtf8("\xC3\xA9t\xC3\xA9", -1), u"\u00E9t\u00E9");
}

// The zero in the middle does not end the text: 2 + 1 + 2 bytes make the expected length of 5.
TEST(ToUtf8, ConvertsTheWholeText) {
  EXPECT_EQ(Str(std::u16string(u"\u00E9\0\u0434", 3)).toUtf8(), std::string("\xC3\xA9\0\xD0\xB4", 5));
}

}  // namespace
