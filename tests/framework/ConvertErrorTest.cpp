// The strict conversion: decimal or prefixed hexadecimal within 32 bits, anything else refused with
// the text quoted.
#include <gtest/gtest.h>

#include "framework/ConvertError.h"

namespace {

struct Accepted {
  const char16_t* text;
  int value;
};

TEST(StrictConversion, TakesDecimalAndPrefixedHexadecimal) {
  // Leading spaces are allowed and a sign goes before the prefix, so " -$10" is -16. The lowest
  // value is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
  const Accepted cases[] = {
      {u"12", 12},          {u"-7", -7},         {u"+7", 7},
      {u"  42", 42},        {u" -$10", -16},     {u"$ff", 255},
      {u"$FF", 255},        {u"x1A", 26},        {u"X1a", 26},
      {u"0x20000", 131072}, {u"0X7f", 127},      {u"007", 7},
      {u"2147483647", 2147483647},               {u"-2147483648", -2147483647 - 1},
      {u"$7FFFFFFF", 2147483647},                {u"-0x80000000", -2147483647 - 1},
  };
  for (const Accepted& c : cases)
    EXPECT_EQ(c.value, Varnu::strToIntStrict(Varnu::Str(c.text))) << Varnu::Str(c.text).toUtf8();
}

TEST(StrictConversion, RefusesAnythingElseQuotingTheText) {
  // The near misses matter most: a trailing space, a leading tab, a sign after the prefix, and
  // "ff" without a prefix. "0xFFFFFFFF" must be refused rather than wrap round to -1.
  for (const char16_t* text : {u"", u"   ", u"-", u"x", u"$", u"0x", u"12 ", u"1 2", u"ff", u"0x1G",
                               u"$-1", u"--1", u"- 1", u"\t12", u"12.0", u"2147483648", u"-2147483649",
                               u"$80000000", u"0xFFFFFFFF", u"99999999999999999999"}) {
    try {
      Varnu::strToIntStrict(Varnu::Str(text));
      // Reached only if the call above returned without throwing.
      ADD_FAILURE() << "accepted '" << Varnu::Str(text).toUtf8() << "'";
    } catch (const Varnu::ConvertError& error) {
      EXPECT_EQ(Varnu::Str(text), error.text());
      EXPECT_EQ(Varnu::Str(u"'") + Varnu::Str(text) + Varnu::Str(u"' is not a valid integer value"),
                error.message());
    }
  }
}

}  // namespace
