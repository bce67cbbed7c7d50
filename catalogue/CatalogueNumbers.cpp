/*
 * Turns catalogue texts into numbers with two independent readers that never consult the locale.
 * The integer reader is strict: the whole text must fit, or the caller's fallback comes back. The
 * floating-point reader is lenient and takes what it can from the start of the text. It works in
 * two stages: a scan copies the accepted characters into an ASCII string and notes the number's
 * magnitude, then from_chars converts that string.
 */
#include "catalogue/CatalogueNumbers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace catalogue {
namespace {

// The integer reader skips only spaces and tabs; the floating-point reader uses the wider set
// below, which adds line feed, vertical tab, form feed and carriage return.
bool isBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }
bool isWhiteSpace(char16_t unit) { return unit == u' ' || (unit >= u'\t' && unit <= u'\r'); }
bool isDecimalDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// 36 lies above both bases in use, so a character that is no digit fails the same test as a digit
// too large for the base: "a" gives 10, refused in base 10 and accepted in base 16.
std::optional<int> digitValue(char16_t unit, int base) {
  int value = 36;
  if (isDecimalDigit(unit)) value = unit - u'0';
  else if (unit >= u'a' && unit <= u'f') value = unit - u'a' + 10;
  else if (unit >= u'A' && unit <= u'F') value = unit - u'A' + 10;
  if (value >= base) return std::nullopt;
  return value;
}

// Length of the hexadecimal prefix at pos ("$", "x", "X", "0x", "0X"), 0 when there is none.
std::size_t hexPrefixLength(const Varnu::Str& text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  if (text[pos] == u'$' || text[pos] == u'x' || text[pos] == u'X') return 1;
  // The length check lets a lone "0" at the end of the text stay a decimal zero.
  if (text[pos] == u'0' && pos + 1 < text.size() && (text[pos + 1] == u'x' || text[pos + 1] == u'X'))
    return 2;
  return 0;
}

}  // namespace

// "-0x10" gives -16. "12 " gives the fallback because of the trailing blank, and so does
// "0xFFFFFFFF": it is 4294967295, above the limit, and does not wrap to -1.
int32_t wholeTextInt(const Varnu::Str& text, int32_t fallback) {
  std::size_t pos = 0;
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) negative = text[pos++] == u'-';
  const std::size_t prefix = hexPrefixLength(text, pos);
  const int base = prefix ? 16 : 10;
  pos += prefix;
  // Catches the empty text, a sign alone and a prefix without digits such as "0x".
  if (pos == text.size()) return fallback;
  // Magnitudes up to 2^31 fit, which leaves room for INT32_MIN.
  const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + (negative ? 1 : 0);
  int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const auto digit = digitValue(text[pos], base);
    if (!digit) return fallback;
    magnitude = magnitude * base + *digit;
    // Tested after each digit, so the magnitude never exceeds 2^31 before the next step, and
    // multiplying by 16 stays far inside 64 bits.
    if (magnitude > limit) return fallback;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

namespace {

// The shape of a decimal number at the start of a text, taken apart for from_chars (which never
// looks at the locale) and for telling an overflow from an underflow.
struct DecimalPrefix {
  std::string text;   // ASCII: optional '-', digits, optional '.', digits, optional exponent
  bool negative = false;
  bool hasDigits = false;
  int64_t order = 0;  // decimal position of the first significant digit: 1 for "1.5", -1 for "0.05"
};

// Copies digits and the first point, and counts the order on the way. In "12.5" two digits before
// the point give 2; in "0.05" the one zero between the point and the 5 gives -1. Leading zeros
// before the point count for nothing.
std::size_t scanMantissa(const Varnu::Str& text, std::size_t pos, DecimalPrefix& prefix) {
  bool significant = false;
  bool fraction = false;
  for (; pos < text.size(); ++pos) {
    const char16_t unit = text[pos];
    // A second point ends the number: "1.2.3" is read as 1.2.
    if (unit == u'.' && !fraction) {
      fraction = true;
    } else if (isDecimalDigit(unit)) {
      prefix.hasDigits = true;
      significant = significant || unit != u'0';
      if (!fraction && significant) ++prefix.order;
      if (fraction && !significant) --prefix.order;
    } else {
      break;
    }
    prefix.text += static_cast<char>(unit);
  }
  return pos;
}

// An exponent counts only when digits follow the 'e' and its sign.
void scanExponent(const Varnu::Str& text, std::size_t pos, DecimalPrefix& prefix) {
  if (pos >= text.size() || (text[pos] != u'e' && text[pos] != u'E')) return;
  std::size_t digitsStart = pos + 1;
  const bool negative = digitsStart < text.size() && text[digitsStart] == u'-';
  if (digitsStart < text.size() && (text[digitsStart] == u'+' || negative)) ++digitsStart;
  std::size_t digitsEnd = digitsStart;
  while (digitsEnd < text.size() && isDecimalDigit(text[digitsEnd])) ++digitsEnd;
  // In "2e" or "2e+" the mantissa stands alone and nothing of the exponent is copied.
  if (digitsEnd == digitsStart) return;
  prefix.text += negative ? "e-" : "e";
  int64_t exponent = 0;
  for (std::size_t i = digitsStart; i < digitsEnd; ++i) {
    // The cap keeps a long run of digits from overflowing the sum, while the text still receives
    // every digit.
    exponent = std::min<int64_t>(exponent * 10 + (text[i] - u'0'), 1'000'000);
    prefix.text += static_cast<char>(text[i]);
  }
  prefix.order += negative ? -exponent : exponent;
}

DecimalPrefix scanDecimal(const Varnu::Str& text) {
  DecimalPrefix prefix;
  std::size_t pos = 0;
  while (pos < text.size() && isWhiteSpace(text[pos])) ++pos;
  if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
    // A plus sign is skipped but not copied, because from_chars does not accept one at the start.
    prefix.negative = text[pos++] == u'-';
    if (prefix.negative) prefix.text += '-';
  }
  pos = scanMantissa(text, pos, prefix);
  if (prefix.hasDigits) scanExponent(text, pos, prefix);
  return prefix;
}

}  // namespace

double leadingDouble(const Varnu::Str& text) {
  const DecimalPrefix prefix = scanDecimal(text);
  if (!prefix.hasDigits) return 0.0;
  double value = 0.0;
  const auto result = std::from_chars(prefix.text.data(), prefix.text.data() + prefix.text.size(), value);
  // from_chars leaves the value untouched when out of range and does not say in which direction.
  // The order decides: "1e400" has order 401 and becomes infinity, "1e-400" has order -399 and
  // becomes zero.
  if (result.ec == std::errc::result_out_of_range) {
    value = prefix.order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (prefix.negative) value = -value;
  }
  return value;
}

}  // namespace catalogue
