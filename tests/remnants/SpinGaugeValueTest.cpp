// The spin edit's value rules over a plain text holder: text normalisation, limits, stepping and
// the locale's decimal separator.
#include <gtest/gtest.h>

#include "remnants/SpinGaugeValue.h"

namespace {

using remnants::SpinGaugeValue;

// Stands in for the visible edit. Assigning shown directly imitates typing: nothing tells the
// value object, so the new text counts only once GetValue or focusExit reads it.
struct TextHolder : SpinGaugeValue::Host {
  QString shown;
  int sets = 0;
  QString text() const override { return shown; }
  void setText(const QString& text) override { shown = text; }
  void valueSet() override { ++sets; }
  void rangeChanged() override {}
};

class SpinValue : public ::testing::Test {
 protected:
  // SetValue(0) writes the first text, since the holder starts out empty; StartsAtZeroText shows
  // that this raises no valueSet.
  explicit SpinValue(QLocale locale = QLocale::c()) : value(holder, locale) { value.SetValue(0); }
  // Must stay declared before value, which is constructed with it and writes into it from the
  // fixture's constructor.
  TextHolder holder;
  SpinGaugeValue value;
};

TEST_F(SpinValue, StartsAtZeroText) {
  EXPECT_EQ(holder.shown, "0");
  EXPECT_EQ(holder.sets, 0);
}

TEST_F(SpinValue, PrecisionIsClampedAndFormatsDecimals) {
  value.SetPrecision(9);
  EXPECT_EQ(value.Precision(), 6);
  value.SetPrecision(-1);
  EXPECT_EQ(value.Precision(), 0);
  value.SetPrecision(2);
  value.SetValue(1.25);
  EXPECT_EQ(holder.shown, "1.25");
  value.SetValue(7);
  EXPECT_EQ(holder.shown, "7.00");
}

TEST_F(SpinValue, TrackBarWidthIsClamped) {
  value.SetTrackBarWidth(20);
  EXPECT_EQ(value.TrackBarWidth(), 50);
  value.SetTrackBarWidth(1000);
  EXPECT_EQ(value.TrackBarWidth(), 300);
}

TEST_F(SpinValue, UpAndDownStopAtTheLimits) {
  value.SetMaxValue(10);
  value.SetIncrement(3);
  struct Case {
    double from;
    bool up;
    const char* shown;
  };
  // With limits 0 and 10 and a step of 3, 8 up would be 11 and stops at 10, 2 down would be -1 and
  // stops at 0, while 5 down and 4 up take the full step.
  for (const Case& c : {Case{8, true, "10"}, Case{10, true, "10"}, Case{2, false, "0"}, Case{5, false, "2"},
                        Case{4, true, "7"}}) {
    value.SetValue(c.from);
    c.up ? value.up() : value.down();
    EXPECT_EQ(holder.shown, c.shown) << c.from << (c.up ? " up" : " down");
  }
}

TEST_F(SpinValue, EqualLimitsDisableLimiting) {
  // The lower limit is 0 already, so this makes both equal, and 500 must then survive setting and
  // leaving.
  value.SetMaxValue(0);
  value.SetValue(500);
  EXPECT_EQ(holder.shown, "500");
  value.focusExit();
  EXPECT_EQ(holder.shown, "500");
}

TEST_F(SpinValue, LimitsPullTheValueIn) {
  value.SetValue(150);
  EXPECT_EQ(holder.shown, "100");
  // Narrowing the range corrects the value already held, here from 100 to 50, without another
  // SetValue.
  value.SetMaxValue(50);
  EXPECT_EQ(holder.shown, "50");
  value.SetValue(-5);
  EXPECT_EQ(holder.shown, "0");
  value.SetMinValue(20);
  EXPECT_EQ(holder.shown, "20");
}

TEST_F(SpinValue, TypedTextOutsideTheRangeIsLimitedOnExit) {
  holder.shown = "250";
  value.focusExit();
  EXPECT_EQ(holder.shown, "100");
}

TEST_F(SpinValue, DashAndGarbageAreReplaced) {
  holder.shown = "-";
  value.focusExit();
  EXPECT_EQ(holder.shown, "0");
  value.SetMinValue(-2.5);
  holder.shown = "abc";
  // Reading also repairs: unreadable text yields the lower limit, and the same call writes it back
  // to the holder.
  EXPECT_EQ(value.GetValue(), -2.5);
  EXPECT_EQ(holder.shown, "-2.5");
}

TEST_F(SpinValue, SettingTheSameValueDoesNothing) {
  value.SetValue(5);
  const int sets = holder.sets;
  value.SetValue(5);
  EXPECT_EQ(holder.sets, sets);
}

struct LocaleCase {
  QLocale::Language language;
  const char* typed;
  double read;
};

class SpinValueLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(SpinValueLocale, ReadsAsTheLocaleSays) {
  const LocaleCase& c = GetParam();
  TextHolder holder;
  SpinGaugeValue value(holder, QLocale(c.language));
  // A lower limit of -1 marks a failed read, as no case types that number.
  value.SetMinValue(-1);
  holder.shown = c.typed;
  EXPECT_EQ(value.GetValue(), c.read);
}

// The foreign separator must fail, not be dropped as a group separator, which would turn "1.5"
// into 15 in German.
INSTANTIATE_TEST_SUITE_P(CAndGerman, SpinValueLocale,
                         ::testing::Values(LocaleCase{QLocale::C, "1.5", 1.5}, LocaleCase{QLocale::C, "1,5", -1},
                                           LocaleCase{QLocale::German, "1,5", 1.5},
                                           LocaleCase{QLocale::German, "1.5", -1}));

TEST(SpinValueGerman, FormatsWithAComma) {
  TextHolder holder;
  SpinGaugeValue value(holder, QLocale(QLocale::German));
  value.SetPrecision(1);
  value.SetValue(2.5);
  EXPECT_EQ(holder.shown, "2,5");
}

}  // namespace
