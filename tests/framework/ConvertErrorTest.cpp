// The strict conversion takes whole decimal numbers only.
#include <gtest/gtest.h>

#include "framework/ConvertError.h"

namespace {

TEST(StrictConversion, TakesWholeDecimalNumbers) {
  EXPECT_EQ(12, Varnu::strToIntStrict(Varnu::Str(u"12")));
  EXPECT_EQ(-7, Varnu::strToIntStrict(Varnu::Str(u"-7")));
  EXPECT_EQ(2147483647, Varnu::strToIntStrict(Varnu::Str(u"2147483647")));
  EXPECT_EQ(-2147483647 - 1, Varnu::strToIntStrict(Varnu::Str(u"-2147483648")));
}

TEST(StrictConversion, RefusesAnythingElseWithTheText) {
  for (const char16_t* text : {u"x", u"", u"-", u"0x10", u"12 ", u" 12", u"2147483648"}) {
    try {
      Varnu::strToIntStrict(Varnu::Str(text));
      ADD_FAILURE() << "accepted " << Varnu::Str(text).toUtf8();
    } catch (const Varnu::ConvertError& error) {
      EXPECT_EQ(Varnu::Str(text), error.text());
    }
  }
}

}  // namespace
