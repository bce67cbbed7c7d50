#include "platform/Utf8.h"

#include <gtest/gtest.h>

namespace {

struct Decoding {
  const char* name;
  std::string bytes;
  std::u16string text;
};

class Utf8Decoding : public testing::TestWithParam<Decoding> {};

TEST_P(Utf8Decoding, GivesTheUnits) { EXPECT_EQ(platform::utf8ToUtf16(GetParam().bytes), GetParam().text); }

// A name keeps the bytes it was given, whatever they are, and the text of the valid ones.
TEST_P(Utf8Decoding, ANameKeepsItsBytes) {
  const std::u16string name = platform::bytesToUtf16(GetParam().bytes);
  EXPECT_EQ(platform::utf16ToBytes(name), GetParam().bytes);
  if (GetParam().text.find(u'\uFFFD') == std::u16string::npos) {
    EXPECT_EQ(name, GetParam().text);
  }
}

// Each byte of an ill-formed sequence on its own, as a unit no UTF-8 decodes to; the text
// conversion still shows such a unit as U+FFFD.
TEST(Utf8Names, AByteThatIsNoUtf8IsKeptAsALoneSurrogate) {
  EXPECT_EQ(platform::bytesToUtf16("caf\xE9 \xE2\x82" "A"), u"caf\xDCE9 \xDCE2\xDC82" u"A");
  EXPECT_EQ(platform::utf16ToUtf8(u"caf\xDCE9"), "caf\xEF\xBF\xBD");
}

// Each maximal ill-formed subsequence becomes one U+FFFD, and decoding resumes at the next byte
// that could start a character, so a damaged character never swallows the one after it.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decoding,
    testing::Values(Decoding{"Euro", "\xE2\x82\xAC", u"\u20AC"},
                    Decoding{"FourBytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
                    Decoding{"ZeroInside", std::string("A\0B", 3), std::u16string(u"A\0B", 3)},
                    Decoding{"LoneFF", "a\xFF" "b", u"a\uFFFDb"},
                    Decoding{"StrayContinuation", "\x80", u"\uFFFD"},
                    Decoding{"TruncatedAtEnd", "x\xE2\x82", u"x\uFFFD"},
                    Decoding{"TruncatedBeforeAscii", "\xE2\x82" "A", u"\uFFFDA"},
                    Decoding{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
                    Decoding{"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                    Decoding{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                    Decoding{"BeyondUnicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Decoding{"LastCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8Encoding, AccentedCyrillicGreekAndEuroRoundTrip) {
  const std::u16string text = u"\u00E8t\u00E9 \u0434\u043E\u043C \u03A9\u03BC\u03B5\u03B3\u03B1 \u20AC \U0001F600";
  EXPECT_EQ(platform::utf16ToUtf8(text),
            "\xC3\xA8t\xC3\xA9 \xD0\xB4\xD0\xBE\xD0\xBC \xCE\xA9\xCE\xBC\xCE\xB5\xCE\xB3\xCE\xB1 \xE2\x82\xAC "
            "\xF0\x9F\x98\x80");
  EXPECT_EQ(platform::utf8ToUtf16(platform::utf16ToUtf8(text)), text);
}

TEST(Utf8Encoding, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(platform::utf16ToUtf8(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(platform::utf16ToUtf8(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
