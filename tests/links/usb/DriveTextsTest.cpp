// Size texts and identification texts of the drive lines.
#include <gmock/gmock.h>

#include "links/usb/EjectUsb.h"
#include "support/DecimalCommaLocale.h"

namespace {

using Varnu::Str;

struct SizeCase {
  uint64_t bytes;
  const char16_t* c;
  const char16_t* german;
};
// The unit changes at 1000 although the divisor is 1024: 999 stays in octets, while 1000 / 1024 =
// 0.977 shows as 0.98 Ko. To is the largest unit reached, so the last size runs to four digits
// there.
const SizeCase kSizes[] = {{0, u"0.00 octet(s)", u"0,00 octet(s)"},
                           {999, u"999.00 octet(s)", u"999,00 octet(s)"},
                           {1000, u"0.98 Ko", u"0,98 Ko"},
                           {1048576, u"1.00 Mo", u"1,00 Mo"},
                           {2000000000000, u"1.82 To", u"1,82 To"},
                           {2000000000000000, u"1818.99 To", u"1818,99 To"}};

TEST(FormatDriveSize, CLocale) {
  for (const SizeCase& c : kSizes) EXPECT_EQ(FormatDriveSize(c.bytes), Str(c.c)) << c.bytes;
}

TEST(FormatDriveSize, TheUsersDecimalSeparator) {
  testsupport::DecimalCommaLocale german;
  if (!german.active()) GTEST_SKIP() << "no German locale can be made here";
  for (const SizeCase& c : kSizes) EXPECT_EQ(FormatDriveSize(c.bytes), Str(c.german)) << c.bytes;
}

TEST(FilterInquiry, PrintableBytesFromTheLastZeroWithBlanksCollapsed) {
  struct Case {
    std::string bytes;
    const char16_t* text;
  };
  // The length of 19 is given because a plain literal would end at the zero after "junk". That
  // literal is split after \x7f since the D of "Drive" would otherwise be read as another hex
  // digit.
  for (const Case& c : {Case{"Kelm    Tavrix Drive    1.00", u"Kelm Tavrix Drive 1.00"},
                        Case{std::string("junk\0Kelm  \x01\x7f" "Drive\xe9", 19), u"Kelm Drive"},
                        Case{"  lead", u" lead"}, Case{"", u""}}) {
    EXPECT_EQ(filterInquiry(c.bytes), Str(c.text)) << c.bytes;
  }
}

}  // namespace
