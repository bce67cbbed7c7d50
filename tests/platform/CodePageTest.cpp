/*
 * Round-trips text between UTF-16 and the ANSI code page, so bytes survive unchanged and
 * characters without a byte become question marks.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(platform::utf16ToAnsi(platform::ansiToUtf16(all)), all);
}

TEST(CodePage, OutsideTheCodePageBecomesQuestionMark) {
  // U+20AC has byte 0x80 and U+0434 has none. U+1F600 is a surrogate pair, and each half gives its
  // own mark, hence three.
  EXPECT_EQ(platform::utf16ToAnsi(u"a\u20AC\u0434\U0001F600"), "a\x80???");
}
