// Numbers typed by the user, in the locale the test runs in (the C locale's point when the
// environment names none).
#include "platform/UserNumbers.h"

#include <gtest/gtest.h>

namespace {

TEST(UserNumbers, TakesWholeNumbersWithFractionAndExponent) {
  EXPECT_EQ(platform::parseUserNumber("12.9"), 12.9);
  EXPECT_EQ(platform::parseUserNumber(" -3 "), -3.0);
  EXPECT_EQ(platform::parseUserNumber("1e3"), 1000.0);
  for (const char* notANumber : {"", "  ", "abc", "12abc", "inf", "nan", "0x1p3", "1e999", "1,2,3"}) {
    SCOPED_TRACE(notANumber);
    EXPECT_FALSE(platform::parseUserNumber(notANumber).has_value());
  }
}

}  // namespace
