/*
 * Pins the behaviour of the UTF-16 string class: building and appending from narrow text, wide
 * text and numbers, then ordering, and the hex, parsing, trimming, case, replacing and dump
 * operations. Many checks separate calls that return a new string from those that change the
 * object, since callers rely on the difference. Expected texts are written as UTF-16 literals, so
 * a wrong narrow conversion cannot hide behind the same conversion on the other side.
 */
#include "framework/Str.h"

#include <climits>
#include <set>

#include <gtest/gtest.h>

using Varnu::Str;

TEST(Str, NullSourcesReadAsEmpty) {
  // Typed null pointers pick the char and char16_t overloads; a bare nullptr would not say which
  // is meant.
  const char* narrow = nullptr;
  const char16_t* wide = nullptr;
  EXPECT_TRUE(Str(narrow).empty());
  EXPECT_TRUE(Str(wide).empty());
  Str s(u"x");
  // The string holds text beforehand, so assigning null must clear it and not merely do nothing.
  s = narrow;
  EXPECT_TRUE(s.empty());
  s << narrow << Varnu::UnicodeString();
  EXPECT_TRUE(s.empty());
}

TEST(Str, NumbersAndBooleans) {
  EXPECT_EQ(Str(true), u"1");
  EXPECT_EQ(Str(false), u"0");
  Str b;
  b = true;
  EXPECT_EQ(b, u"1");
  EXPECT_EQ(Str(INT_MIN), u"-2147483648");
  EXPECT_EQ(Str(UINT_MAX), u"4294967295");
  Str s;
  // The unsigned short must come out as digits, not as the single unit 0xFFFF, and no separator
  // goes between the numbers.
  s << static_cast<unsigned short>(65535) << -1;
  EXPECT_EQ(s, u"65535-1");
}

TEST(Str, NarrowCharacterIsSignExtendedButNarrowTextIsAnsi) {
  Str single;
  // As a signed char 0xE9 is -23, which widens to 0xFFE9. Text takes the code page route instead
  // and gives U+00E9.
  single << static_cast<char>(0xE9);
  EXPECT_EQ(single, std::u16string(1, u'\xFFE9'));
  Str text;
  text << "\xE9";
  EXPECT_EQ(text, u"\u00E9");
  EXPECT_EQ(Str("\x80"), u"\u20AC");  // Windows-1252, not Latin-1
  EXPECT_EQ(Str("\x81"), u"\u0081");  // an undefined byte keeps its value
}

TEST(Str, AppendingToItselfDoubles) {
  Str s(u"ab");
  // Source and target are one object, so the append must cope with its source growing or moving
  // while it is read.
  s << s;
  EXPECT_EQ(s, u"abab");
}

TEST(Str, PlusLeavesLeftAloneAndPlusEqualsReturnsCopy) {
  Str left(u"a");
  Str sum = left + "b";
  EXPECT_EQ(left, u"a");
  EXPECT_EQ(sum, u"ab");
  Str copy = (left += "c");
  EXPECT_EQ(left, u"ac");
  copy << "d";
  EXPECT_EQ(left, u"ac");
}

// The holding place of the last narrow assignment must never stand in for the text itself.
TEST(Str, ConversionsTakeTheCurrentTextNotTheLastNarrowAssignment) {
  Str s;
  s = "caf\xE9";
  s << "s";
  // Writing through the index changes the text without an assignment, so no conversion may reuse
  // bytes kept from the earlier one.
  s[0] = u'C';
  EXPECT_EQ(s.toUnicodeString(), Varnu::UnicodeString(u"Caf\u00E9s"));
  const Str copy(s);
  EXPECT_EQ(copy.toUnicodeString(), Varnu::UnicodeString(u"Caf\u00E9s"));
  s = "";
  EXPECT_TRUE(s.toUnicodeString().isEmpty());
}

TEST(Str, EmbeddedNulUnits) {
  // With an explicit length the NUL counts as a unit; the plain array below is read only up to its
  // first zero.
  Varnu::UnicodeString withNul(u"a\0b", 3);
  EXPECT_EQ(Str(withNul).size(), 3u);
  const char16_t units[] = {u'a', 0, u'b', 0};
  EXPECT_EQ(Str(units).size(), 1u);
}

TEST(Str, OrderingIsByUnsignedUnits) {
  EXPECT_LT(Str(u"Z"), Str(u"a"));
  EXPECT_LT(Str(u"a"), Str(u"a.bin"));
  EXPECT_LT(Str(), Str(u"\x0001"));
  // Taken as signed, 0xFFFF would be -1 and sort first.
  EXPECT_LT(Str(u"\x7FFF"), Str(u"\xFFFF"));  // unsigned, not signed 16-bit
  std::set<Str> set{Str(u"b"), Str(u"a.bin"), Str(u"a"), Str(u"B")};
  EXPECT_EQ(*set.begin(), u"B");
}

struct HexCase {
  unsigned value, width;
  const char16_t* expected;
};

TEST(StrOps, ToHex) {
  for (const HexCase& c : {HexCase{0x12345, 4, u"2345"}, HexCase{0x1A, 8, u"0000001A"}, HexCase{0, 4, u"0000"},
                           HexCase{0x12345, 0, u"5"}, HexCase{0xFFFFFFFF, 8, u"FFFFFFFF"}}) {
    // Starts with old text to show that toHex replaces it. The width both pads and cuts: 0x12345
    // at width 4 keeps the low digits 2345, and width 0 still yields one digit.
    Str s(u"old");
    EXPECT_EQ(s.toHex(c.value, c.width), c.expected) << c.value;
  }
}

struct ParseCase {
  const char16_t* text;
  int hex, dec;
  bool isHex;
};

TEST(StrOps, Parsing) {
  // isHex looks only for a leading 0x or 0X, so "0x1G" counts and parses as 1, stopping at the G.
  // toInt reads prefixed text as hex and other text as decimal: "12abc" is 12 to toInt but 0x12ABC
  // to hexToInt. Values too large keep their low 32 bits, so 0x123456789 becomes 0x23456789.
  const ParseCase cases[] = {
      {u"0x1F", 31, 31, true},      {u"0X1f", 31, 31, true},     {u"1F", 31, 1, false},
      {u"0x1G", 1, 1, true},        {u"0x", 0, 0, true},         {u"", 0, 0, false},
      {u"0xFFFFFFFF", -1, -1, true}, {u"0x123456789", 0x23456789, 0x23456789, true},
      {u"0x10", 16, 16, true},      {u"  42", 0, 42, false},     {u"+5", 0, 5, false},
      {u"-7", 0, -7, false},        {u"12abc", 0x12ABC, 12, false}, {u"abc", 0xABC, 0, false},
      {u" 0x10", 0, 0, false},      {u"-0x10", 0, 0, false},     {u"4294967295", static_cast<int>(0x94967295u), -1, false},
      {u"-2147483648", 0, INT_MIN, false}, {u"2147483648", 0x47483648, INT_MIN, false},
      {u"0", 0, 0, false},          {u"x10", 0, 0, false},       {u"0XfF", 255, 255, true},
  };
  for (const ParseCase& c : cases) {
    Str s(c.text);
    EXPECT_EQ(s.isHex(), c.isHex) << std::string(s.begin(), s.end());
    // Without the prefix, an expected hex of 0 means that hexToInt is not checked for that text,
    // as with "  42".
    if (c.isHex || c.hex != 0) {
      EXPECT_EQ(s.hexToInt(), c.hex) << std::string(s.begin(), s.end());
    }
    EXPECT_EQ(s.toInt(), c.dec) << std::string(s.begin(), s.end());
  }
}

TEST(StrOps, Trim) {
  const Str s(u" \t abc \r\n");
  EXPECT_EQ(s.trim(), u"abc");
  EXPECT_EQ(s, u" \t abc \r\n");
  EXPECT_EQ(Str(u"a b").trim(), u"a b");
  EXPECT_EQ(Str(u"   ").trim(), u"");
  EXPECT_EQ(Str(u"\r\n").trim(), u"");
  // A no-break space is not trimmed.
  EXPECT_EQ(Str(u"\u00A0a").trim(), u"\u00A0a");
  EXPECT_EQ(Str(u"  a  ").trimLeft(), u"a  ");
  EXPECT_EQ(Str(u"  a  ").trimRight(), u"  a");
}

TEST(StrOps, CaseMappingKeepsLengthAndIgnoresLocale) {
  Str s(u"aBc\u00E9\u0434\U0001F600");
  EXPECT_EQ(s.toUpper(), u"ABC\u00C9\u0414\U0001F600");
  EXPECT_EQ(s.toLower(), u"abc\u00E9\u0434\U0001F600");
  EXPECT_EQ(s, u"aBc\u00E9\u0434\U0001F600");
  // Full Unicode mapping would give two letters, "SS"; here a character without a one-unit capital
  // stays as it is.
  EXPECT_EQ(Str(u"\u00DF").toUpper(), u"\u00DF");  // no length change
  s.makeLower();
  EXPECT_EQ(s, u"abc\u00E9\u0434\U0001F600");
}

TEST(StrOps, ReplaceAll) {
  Str a(u"a>b>c");
  EXPECT_EQ(&a.replaceAll(Str(u">"), Str()), &a);
  EXPECT_EQ(a, u"abc");
  // Matches are taken from the left and replaced text is not searched again: "aaa" gives "b" plus
  // the remaining "a", and replacing "a" by "aa" ends.
  EXPECT_EQ(Str(u"aaa").replaceAll(Str(u"aa"), Str(u"b")), u"ba");
  EXPECT_EQ(Str(u"ab").replaceAll(Str(u"a"), Str(u"aa")), u"aab");
  EXPECT_EQ(Str(u"xyz").replaceAll(Str(u"q"), Str()), u"xyz");
  EXPECT_EQ(Str(u"xyz").replaceAll(Str(), Str(u"q")), u"xyz");
}

TEST(StrOps, Bin2Hex) {
  EXPECT_EQ(Str().bin2hex(bVect{0x01, 0xAB, 0xFF}), u"0x01, 0xAB, 0xFF,");
  EXPECT_EQ(Str().bin2hex(bVect{0x00}), u"0x00,");
  EXPECT_EQ(Str(u"old").bin2hex(bVect{}), u"");
  bVect eleven(11);
  for (int i = 0; i < 11; ++i) eleven[i] = static_cast<unsigned char>(i);
  Str dump;
  dump.bin2hex(eleven);
  // Each byte takes five characters and a separator that the last one lacks: 6 * 11 - 1 = 65. The
  // tenth byte starts at 9 * 6 = 54 and is followed by a line break instead of a space.
  EXPECT_EQ(dump.size(), 6u * 11 - 1);
  EXPECT_EQ(dump.substr(54, 11), u"0x09,\n0x0A,");
  bVect ten(eleven.begin(), eleven.begin() + 10);
  // With exactly ten bytes the break is left out, because it separates rows and does not end them.
  EXPECT_EQ(dump.bin2hex(ten).back(), u',');
}
