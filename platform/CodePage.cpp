/*
 * Converts between single-byte text and UTF-16 with one table for the bytes 0x80 to 0x9F; the
 * other bytes have the same value as their unit. Both directions use that table, one by index and
 * the other by search, so they stay in step. The length in units equals the length in bytes.
 */
#include "platform/CodePage.h"

#include <array>

namespace platform {
namespace {

constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

bool unitToAnsi(char16_t unit, char& out) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
    out = static_cast<char>(unit);
    return true;
  }
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == unit) {
      out = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

}  // namespace

char16_t ansiToUnit(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

std::u16string ansiToUtf16(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (char c : bytes) text.push_back(ansiToUnit(static_cast<unsigned char>(c)));
  return text;
}

std::string utf16ToAnsi(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t unit : text) {
    char c;
    // A character outside the BMP arrives as two surrogate units, neither of them in the table, so
    // it becomes two question marks.
    bytes.push_back(unitToAnsi(unit, c) ? c : '?');
  }
  return bytes;
}

}  // namespace platform
