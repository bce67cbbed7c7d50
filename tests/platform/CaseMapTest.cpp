#include "platform/CaseMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

locale_t noLocale() { return static_cast<locale_t>(0); }

// As on a system where the C.UTF-8 locale cannot be made.
class WithoutUnicodeLocale : public testing::Test {
 protected:
  WithoutUnicodeLocale() { platform::setCaseLocaleFactory(noLocale); }
  ~WithoutUnicodeLocale() override { platform::setCaseLocaleFactory(nullptr); }
};

// The neighbours of the letter ranges ('@', '[', '`', '{') tell an off-by-one apart.
const std::u16string kMixed = u"azAZ@[`{09\u00E9\u00C9\u0434";

TEST_F(WithoutUnicodeLocale, MapsTheAsciiLettersOnly) {
  std::u16string upper = kMixed;
  platform::toUpperInPlace(upper);
  EXPECT_EQ(upper, u"AZAZ@[`{09\u00E9\u00C9\u0434");
  std::u16string lower = kMixed;
  platform::toLowerInPlace(lower);
  EXPECT_EQ(lower, u"azaz@[`{09\u00E9\u00C9\u0434");
}

TEST_F(WithoutUnicodeLocale, RestoringTheFactoryBringsBackUnicodeMappings) {
  EXPECT_EQ(platform::toUpperUnit(u'\u00E9'), u'\u00E9');
  platform::setCaseLocaleFactory(nullptr);
  EXPECT_EQ(platform::toUpperUnit(u'\u00E9'), u'\u00C9');
  EXPECT_EQ(platform::toLowerUnit(u'\u0414'), u'\u0434');
}

}  // namespace
