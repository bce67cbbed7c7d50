/*
 * Checks two conversions from text to number that treat bad input in opposite ways. wholeTextInt
 * takes the text as a whole and returns the caller's fallback if any part does not fit, while
 * leadingDouble reads as far as a number goes and gives 0 when there is none. The table for
 * leadingDouble is run twice, under the default locale and under one with a decimal comma, and
 * must give the same values.
 */
#include "catalogue/CatalogueNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CatalogueTestSupport.h"

namespace {

using catalogue::leadingDouble;
using catalogue::wholeTextInt;

struct WholeCase {
  const char16_t* text;
  int32_t expected;  // with the fallback -7
};

// The fallback -7 is no expected value here, so a refused text cannot pass. In -$10 the sign comes
// before the hex prefix: hex 10 is 16, giving -16.
TEST(WholeTextInt, ReadsTheFormsOfTheProductElements) {
  const WholeCase cases[] = {
      {u"1048576", 1048576}, {u"0x100", 256}, {u"0X100", 256}, {u"$100", 256}, {u"x1f", 31},
      {u"X1F", 31},          {u"  42", 42},   {u"\t42", 42},   {u"+42", 42},   {u"-42", -42},
      {u"-$10", -16},        {u"0", 0},       {u"007", 7},
      {u"2147483647", 2147483647}, {u"-2147483648", std::numeric_limits<int32_t>::min()},
      {u"0x7FFFFFFF", 2147483647}, {u"-0x80000000", std::numeric_limits<int32_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(wholeTextInt(c.text, -7), c.expected) << Varnu::Str(c.text).toUtf8();
}

// Blanks are allowed before a number but not after it. 0xFFFFFFFF is refused, not wrapped to -1.
TEST(WholeTextInt, GivesTheFallbackForAnythingButAWholeNumber) {
  const char16_t* texts[] = {u"",         u" ",           u"12 kB",      u"1024kB",     u"42 ",
                             u"0x",       u"$",           u"-",          u"+-1",        u"1.5",
                             u"0xFFFFFFFF", u"2147483648", u"-2147483649", u"0x1G",     u"\u0661\u0662",
                             u"1,024",    u"99999999999999999999"};
  for (const char16_t* text : texts) EXPECT_EQ(wholeTextInt(text, -7), -7) << Varnu::Str(text).toUtf8();
}

struct DoubleCase {
  const char16_t* text;
  double expected;
};

// An unfinished exponent is dropped, so 13e gives 13. In 0x1p4 reading stops at the x and leaves
// 0.
const DoubleCase doubleCases[] = {
    {u"13.0", 13.0},   {u"12", 12.0},     {u"13.99", 13.99},   {u"13.5abc", 13.5}, {u"  13.25", 13.25},
    {u"\n13", 13.0},   {u"+13.5", 13.5},  {u"-1.5", -1.5},     {u".5", 0.5},       {u"5.", 5.0},
    {u"1.35e1", 13.5}, {u"135E-1", 13.5}, {u"13e", 13.0},      {u"13e+", 13.0},    {u"13,5", 13.0},
    {u"letters", 0.0}, {u"", 0.0},        {u".", 0.0},         {u"-", 0.0},        {u"e5", 0.0},
    {u"0x1p4", 0.0},   {u"inf", 0.0},     {u"1e-400", 0.0},
};

TEST(LeadingDouble, ReadsTheNumberAtTheStartInTheCLocale) {
  for (const auto& c : doubleCases) EXPECT_EQ(leadingDouble(c.text), c.expected) << Varnu::Str(c.text).toUtf8();
  EXPECT_EQ(leadingDouble(u"1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(leadingDouble(u"-1e400"), -std::numeric_limits<double>::infinity());
}

// The row 13,5 must still give 13 here, although the comma is now the locale's decimal sign.
TEST(LeadingDouble, IgnoresADecimalCommaLocale) {
  testsupport::DecimalCommaLocale german;
  if (!german.active()) GTEST_SKIP() << "no de_DE locale and no locale sources to make one";
  ASSERT_EQ(std::strtod("13.25", nullptr), 13.0) << "the locale is not in force";
  for (const auto& c : doubleCases) EXPECT_EQ(leadingDouble(c.text), c.expected) << Varnu::Str(c.text).toUtf8();
}

}  // namespace
