/*
 * Builds, converts, edits and parses UTF-16 text. Narrow input goes through fromAnsi and numbers
 * through decimal, and both end in the inherited std::u16string storage. The append operators
 * funnel into a few operator<< overloads, on which operator+= and operator+ are built. Parsing
 * accepts what it can and stops at the first unit that does not fit, so bad input gives a partial
 * value or 0 instead of an error.
 */
#include "framework/Str.h"

#include <cstdio>
#include <cstring>

#include "platform/CaseMap.h"
#include "platform/CodePage.h"

namespace Varnu {
namespace {

// A null pointer counts as empty text, so the narrow constructor, assignment and append accept
// one.
std::u16string fromAnsi(const char* ansiText) {
  if (ansiText == nullptr) return {};
  return platform::ansiToUtf16(ansiText);
}

// The longest result, "-2147483648", takes 11 characters and a NUL, so 16 are enough for a 32-bit
// value. The digits are ASCII, so copying them unit by unit is a valid widening.
std::u16string decimal(const char* format, auto value) {
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, format, value);
  return std::u16string(digits, digits + n);
}

constexpr std::u16string_view kWhiteSpace = u" \t\f\v\n\r";

bool isDigitUnit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

int hexDigitValue(char16_t unit) {
  if (isDigitUnit(unit)) return unit - u'0';
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  return -1;
}

// The spaces of the C locale's wide classification.
bool isLeadingSpace(char16_t unit) { return kWhiteSpace.find(unit) != std::u16string_view::npos; }

}  // namespace

Str::Str(const char16_t* text) {
  if (text != nullptr) assign(text);
}

Str::Str(const char* ansiText) : std::u16string(fromAnsi(ansiText)) {}

// The step through signed char makes the sign extension the same on platforms where plain char is
// unsigned.
Str::Str(char narrow, unsigned count)
    : std::u16string(count, static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(narrow)))) {}

Str::Str(bool value) : std::u16string(value ? u"1" : u"0") {}
Str::Str(int value) : std::u16string(decimal("%d", value)) {}
Str::Str(unsigned value) : std::u16string(decimal("%u", value)) {}

// Copies the text only; convBuffer keeps what this object's own last narrow assignment left there.
Str& Str::operator=(const Str& other) {
  std::u16string::operator=(other);
  return *this;
}

Str& Str::operator=(Str&& other) noexcept {
  std::u16string::operator=(std::move(other));
  return *this;
}

Str& Str::operator=(const char16_t* text) {
  if (text == nullptr) clear();
  else assign(text);
  return *this;
}

Str& Str::operator=(const UnicodeString& text) {
  assign(text.view());
  return *this;
}

// The converted text goes into convBuffer first and is then copied into the string. Null empties
// both.
Str& Str::operator=(const char* ansiText) {
  convBuffer = UnicodeString(fromAnsi(ansiText));
  assign(convBuffer.view());
  return *this;
}

Str& Str::operator=(const std::u16string& text) {
  std::u16string::operator=(text);
  return *this;
}

Str& Str::operator=(int value) { return *this = Str(value); }
Str& Str::operator=(bool value) { return *this = Str(value); }

Str& Str::operator<<(const char* ansiText) {
  append(fromAnsi(ansiText));
  return *this;
}

Str& Str::operator<<(const Str& text) {
  append(Str(text));  // a copy first, so that appending a Str to itself doubles it
  return *this;
}

Str& Str::operator<<(const UnicodeString& text) {
  append(text.view());
  return *this;
}

Str& Str::operator<<(int value) { return *this << Str(value); }
Str& Str::operator<<(unsigned value) { return *this << Str(value); }
Str& Str::operator<<(unsigned short value) { return *this << Str(static_cast<int>(value)); }
Str& Str::operator<<(char narrow) { return *this << Str(narrow, 1); }

// Appends in place but returns a copy of the result, so a further change made to the returned
// value does not reach this text; operator<< returns the object itself.
Str Str::operator+=(const char* ansiText) { return *this << ansiText; }
Str Str::operator+=(const UnicodeString& text) { return *this << text; }

// The left operand is taken by value, so appending to it leaves the caller's string unchanged.
Str operator+(Str left, const char* ansiText) { return left << ansiText; }
Str operator+(Str left, const Str& right) { return left << right; }
Str operator+(Str left, const UnicodeString& right) { return left << right; }
Str operator+(Str left, int value) { return left << value; }
Str operator+(Str left, char narrow) { return left << narrow; }

// The width is both minimum and maximum: toHex(10, 4) gives "000A", and toHex(0x1234, 2) keeps the
// low digits, "34". The loop body runs before its test, so 0 still yields a digit.
Str& Str::toHex(unsigned value, unsigned width) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  clear();
  do {
    insert(begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0 && size() < width);
  if (size() < width) insert(0, width - size(), u'0');
  return *this;
}

bool Str::isHex() const { return size() >= 2 && (*this)[0] == u'0' && ((*this)[1] == u'x' || (*this)[1] == u'X'); }

// The prefix is optional and reading ends at the first non-hex unit. Beyond eight digits the high
// ones are shifted out, and "FFFFFFFF" gives -1.
int Str::hexToInt() const {
  uint32_t value = 0;
  for (std::size_t i = isHex() ? 2 : 0; i < size(); ++i) {
    int digit = hexDigitValue((*this)[i]);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return static_cast<int>(value);
}

// Decimal parsing wraps modulo 2^32 as the controller tools always did, with no UB.
int Str::toInt() const {
  // The prefix is recognised only at the very start: "0x1F" gives 31, but " 0x1F" is read as
  // decimal and stops after the 0.
  if (isHex()) return hexToInt();
  std::size_t i = 0;
  while (i < size() && isLeadingSpace((*this)[i])) ++i;
  bool negative = false;
  if (i < size() && ((*this)[i] == u'+' || (*this)[i] == u'-')) negative = (*this)[i++] == u'-';
  uint32_t value = 0;
  for (; i < size() && isDigitUnit((*this)[i]); ++i) value = value * 10 + static_cast<uint32_t>((*this)[i] - u'0');
  // Negating while unsigned lets "-2147483648" reach the smallest int without signed overflow.
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

Str Str::trimLeft() const {
  // Text made up of white space alone finds no first unit and becomes empty.
  std::size_t first = find_first_not_of(kWhiteSpace.data(), 0, kWhiteSpace.size());
  return first == npos ? Str() : Str(substr(first));
}

Str Str::trimRight() const {
  std::size_t last = find_last_not_of(kWhiteSpace.data(), npos, kWhiteSpace.size());
  return last == npos ? Str() : Str(substr(0, last + 1));
}

Str Str::trim() const { return trimRight().trimLeft(); }

// The case mapping works in place, so it is given a copy and this text stays unchanged.
Str Str::toUpper() const {
  UnicodeString copy = toUnicodeString();
  platform::toUpperInPlace(copy.units());
  return Str(copy);
}

Str Str::toLower() const {
  UnicodeString copy = toUnicodeString();
  platform::toLowerInPlace(copy.units());
  return Str(copy);
}

Str& Str::makeLower() { return *this = toLower(); }

// An empty pattern would match for ever; it leaves the text unchanged.
Str& Str::replaceAll(const Str& pattern, const Str& replacement) {
  if (pattern.empty()) return *this;
  std::size_t position = 0;
  while ((position = find(pattern, position)) != npos) {
    replace(position, pattern.size(), replacement);
    // Skipping past the inserted text keeps a replacement that contains the pattern from being
    // matched again: "a" to "aa" turns "aba" into "aabaa".
    position += replacement.size();
  }
  return *this;
}

// Writes the bytes as a list in the form "0x01, 0xFF,". Counting from 1 puts the line break after
// the tenth, twentieth and so on. An empty range leaves the text empty.
Str& Str::bin2hex(bVect::const_iterator first, bVect::const_iterator last) {
  clear();
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (n == 0) return *this;
  std::string dump;
  dump.reserve(n * 6 + n / 10 + 10);
  char item[8];
  for (std::size_t i = 1; first != last; ++first, ++i) {
    std::snprintf(item, sizeof item, "0x%02X,%c", *first, i % 10 == 0 ? '\n' : ' ');
    dump += item;
  }
  dump.pop_back();  // the last item ends with its comma
  assign(dump.begin(), dump.end());
  return *this;
}

Str& Str::bin2hex(const bVect& bytes) { return bin2hex(bytes.begin(), bytes.end()); }

std::string Str::toAnsi() const { return platform::utf16ToAnsi(*this); }

}  // namespace Varnu
