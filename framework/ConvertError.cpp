#include "framework/ConvertError.h"

#include <cstdint>

namespace Varnu {

namespace {

// The length of a hexadecimal prefix at `at`, 0 when there is none.
std::size_t hexPrefixLength(const Str& text, std::size_t at) {
  const auto is = [&](std::size_t i, char16_t lower) {
    return i < text.size() && (text[i] == lower || text[i] == lower - (u'a' - u'A'));
  };
  if (at < text.size() && text[at] == u'$') return 1;
  if (is(at, u'x')) return 1;
  if (at < text.size() && text[at] == u'0' && is(at + 1, u'x')) return 2;
  return 0;
}

// The digit's value in `base`, or -1 when it is not one.
int digitValue(char16_t unit, int base) {
  int value = -1;
  if (unit >= u'0' && unit <= u'9') value = unit - u'0';
  else if (unit >= u'a' && unit <= u'f') value = unit - u'a' + 10;
  else if (unit >= u'A' && unit <= u'F') value = unit - u'A' + 10;
  return value < base ? value : -1;
}

}  // namespace

Str ConvertError::message() const { return Str(u"'") + text_ + Str(u"' is not a valid integer value"); }

int strToIntStrict(const Str& text) {
  std::size_t i = text.find_first_not_of(u' ');
  if (i == Str::npos) throw ConvertError(text);
  const bool negative = text[i] == u'-';
  if (text[i] == u'-' || text[i] == u'+') ++i;
  const std::size_t prefix = hexPrefixLength(text, i);
  const int base = prefix != 0 ? 16 : 10;
  i += prefix;
  if (i == text.size()) throw ConvertError(text);
  // The magnitude may reach one past INT32_MAX, for the most negative value.
  const int64_t limit = int64_t{INT32_MAX} + (negative ? 1 : 0);
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = digitValue(text[i], base);
    if (digit < 0) throw ConvertError(text);
    value = value * base + digit;
    if (value > limit) throw ConvertError(text);
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace Varnu
