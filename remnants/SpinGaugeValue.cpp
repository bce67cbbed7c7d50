/*
 * Keeps a number whose sole store is the host's text. Each read parses that text anew, and
 * SetValue writes formatted text and then tells the host. Stepping, range changes and focusExit go
 * through GetValue, so an unreadable text is put right before its number is used. The setters of
 * the minimum and maximum store the new limit first, since the reading and limiting that follow
 * depend on it.
 */
#include "remnants/SpinGaugeValue.h"

#include <algorithm>

namespace remnants {

// Group separators would make a typed-over value unreadable: "1,500" less one digit is "1,50".
SpinGaugeValue::SpinGaugeValue(Host& host, QLocale locale) : host_(host), locale_(std::move(locale)) {
  locale_.setNumberOptions(locale_.numberOptions() | QLocale::OmitGroupSeparator);
}

// An empty text or a lone minus counts as 0, other unreadable text as the minimum. The replacement
// carries the text for GetValue to write, so that reading itself changes nothing.
SpinGaugeValue::Reading SpinGaugeValue::read() const {
  const QString text = host_.text();
  if (text.isEmpty() || text == QStringLiteral("-")) return {0, QStringLiteral("0")};
  bool ok = false;
  const double value = locale_.toDouble(text, &ok);
  if (ok) return {value, QString()};
  return {minValue_, locale_.toString(minValue_, 'f', QLocale::FloatingPointShortest)};
}

double SpinGaugeValue::GetValue() {
  const Reading reading = read();
  if (!reading.replacement.isNull()) host_.setText(reading.replacement);
  return reading.value;
}

double SpinGaugeValue::textValue() const { return read().value; }

double SpinGaugeValue::CheckValue(double x) const {
  // Equal limits mean no limit.
  if (maxValue_ == minValue_) return x;
  if (x < minValue_) return minValue_;
  return x > maxValue_ ? maxValue_ : x;
}

void SpinGaugeValue::SetValue(double x) {
  if (GetValue() == x) return;
  // The rounded text becomes the value: 2.6 at precision 0 is written as 3 and reads back as 3.
  host_.setText(locale_.toString(CheckValue(x), 'f', precision_));
  host_.valueSet();
}

void SpinGaugeValue::SetMinValue(double value) {
  if (value == minValue_) return;
  minValue_ = value;
  if (GetValue() < minValue_) SetValue(minValue_);
  host_.rangeChanged();
}

void SpinGaugeValue::SetMaxValue(double value) {
  if (value == maxValue_) return;
  maxValue_ = value;
  if (GetValue() > maxValue_) SetValue(maxValue_);
  host_.rangeChanged();
}

void SpinGaugeValue::SetPrecision(int value) {
  value = std::clamp(value, 0, 6);
  if (value == precision_) return;
  precision_ = value;
  GetValue();
}

void SpinGaugeValue::SetGaugeMinValue(double value) {
  if (value == gaugeMinValue_) return;
  gaugeMinValue_ = value;
  host_.rangeChanged();
}

void SpinGaugeValue::SetGaugeMaxValue(double value) {
  if (value == gaugeMaxValue_) return;
  gaugeMaxValue_ = value;
  host_.rangeChanged();
}

void SpinGaugeValue::SetTrackBarWidth(int value) { trackBarWidth_ = std::clamp(value, 50, 300); }

void SpinGaugeValue::up() {
  const double value = GetValue();
  // The last step is cut short: with a maximum of 100 and an increment of 30, 80 goes to 100.
  SetValue(value < maxValue_ - increment_ ? value + increment_ : maxValue_);
}

void SpinGaugeValue::down() {
  const double value = GetValue();
  SetValue(value > minValue_ + increment_ ? value - increment_ : minValue_);
}

void SpinGaugeValue::focusExit() {
  const double value = GetValue();
  const double limited = CheckValue(value);
  if (limited != value) SetValue(limited);
}

}  // namespace remnants
