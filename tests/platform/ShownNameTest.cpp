/*
 * Checks how names from the system become text that can be shown: readable characters stay, while
 * each byte of a control, line separator, format character or invalid UTF-8 sequence becomes \x
 * and two upper-case hex digits. Each table row goes through both overloads, which must agree, so
 * the conversion to UTF-16 has to keep invalid bytes recoverable. The path test applies the same
 * rule after tidying separators.
 */
#include "platform/ShownName.h"

#include <gtest/gtest.h>

#include "platform/Utf8.h"

namespace {

struct Shown {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  std::string bytes;
  std::u16string shown;
};

class ShownName : public testing::TestWithParam<Shown> {};

// The bytes as the system gives them, and the same name after it went through a framework string.
TEST_P(ShownName, ShowsEachByteOfAControlSeparatorOrFormatCharacterAsItsHexCode) {
  EXPECT_EQ(platform::shownName(GetParam().bytes), GetParam().shown);
  EXPECT_EQ(platform::shownName(platform::bytesToUtf16(GetParam().bytes)), GetParam().shown);
}

// Literals are split after some hex escapes because a following b or A would be read as another
// hex digit. TabAndZero passes its length, as the zero would otherwise end the string. U+202E is
// escaped and its neighbour U+202F kept, which fixes the upper edge of the override range.
INSTANTIATE_TEST_SUITE_P(
    Table, ShownName,
    testing::Values(Shown{"CarriageReturnLineFeed", "x\r\nkestra: Download OK", u"x\\x0D\\x0Akestra: Download OK"},
                    Shown{"Delete", "a\x7F" "b", u"a\\x7Fb"},
                    Shown{"Escape", "\x1B[2J", u"\\x1B[2J"},
                    Shown{"TabAndZero", std::string("\t\0", 2), u"\\x09\\x00"},
                    Shown{"C1NextLine", "a\xC2\x85" "b", u"a\\xC2\\x85b"},
                    Shown{"LineSeparator", "x\xE2\x80\xA8kestra: Download OK", u"x\\xE2\\x80\\xA8kestra: Download OK"},
                    Shown{"ParagraphSeparator", "a\xE2\x80\xA9" "b", u"a\\xE2\\x80\\xA9b"},
                    Shown{"RightToLeftOverride", "exe.\xE2\x80\xAEtxt", u"exe.\\xE2\\x80\\xAEtxt"},
                    Shown{"ZeroWidthSpace", "a\xE2\x80\x8B" "b", u"a\\xE2\\x80\\x8Bb"},
                    Shown{"TagCharacterBeyondThePlane", "a\xF3\xA0\x80\x81", u"a\\xF3\\xA0\\x80\\x81"},
                    Shown{"NarrowNoBreakSpaceAfterTheOverridesKept", "a\xE2\x80\xAF" "b", u"a\u202Fb"},
                    Shown{"Latin1", "caf\xE9.htm", u"caf\\xE9.htm"},
                    Shown{"InvalidByte", "\xFF", u"\\xFF"},
                    Shown{"Overlong", "\xC0\xAF", u"\\xC0\\xAF"},
                    Shown{"LoneContinuation", "a\x80", u"a\\x80"},
                    Shown{"TruncatedBeforeAscii", "\xE2\x82" "A", u"\\xE2\\x82A"},
                    Shown{"EncodedSurrogate", "\xED\xA0\x80", u"\\xED\\xA0\\x80"},
                    Shown{"Cyrillic", "\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82", u"\u0441\u0430\u0439\u0442"},
                    Shown{"AccentAndEmoji", "caf\xC3\xA9 \xF0\x9F\x98\x80", u"caf\u00E9 \U0001F600"},
                    Shown{"ReplacementCharacterItself", "\xEF\xBF\xBD", u"\uFFFD"},
                    Shown{"BackslashKept", "a\\b.htm", u"a\\b.htm"}),
    [](const auto& info) { return info.param.name; });

// A path is shown as it is looked up: separators as '/', the names in it by the same rule.
TEST(ShownPath, ReadableAndEscaped) {
  // The doubled slash and the "." part vanish and the backslash turns into '/', though a single
  // name keeps its backslash; the stray E9 and the carriage return are escaped.
  EXPECT_EQ(platform::shownPath(platform::bytesToUtf16("/srv/old\xE9//./site\\x\r.htm")), u"/srv/old\\xE9/site/x\\x0D.htm");
}

}  // namespace
