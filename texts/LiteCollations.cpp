// Collations registered on a connection: the caller's own, and "SYSTEM", the user's locale order.
#include <cwchar>
#include <locale.h>
#include <string>

#include "platform/Utf8.h"
#include "texts/TLiteDatabase.h"

namespace Varnu {

namespace {

// UTF-16 of the given byte length as the wide characters (UTF-32) the C library collates.
std::wstring wideText(const void* text, int lengthBytes) {
  const char16_t* units = static_cast<const char16_t*>(text);
  std::size_t count = static_cast<std::size_t>(lengthBytes) / 2;
  std::wstring wide;
  wide.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t unit = units[i];
    bool pair = platform::isHighSurrogate(units[i]) && i + 1 < count && platform::isLowSurrogate(units[i + 1]);
    if (pair) unit = 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00);
    wide += static_cast<wchar_t>(unit);
  }
  return wide;
}

locale_t userCollation() {
  static const locale_t locale = [] {
    locale_t user = newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(nullptr));
    return user ? user : newlocale(LC_COLLATE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

int SystemCollate(void*, int length1, const void* text1, int length2, const void* text2) {
  int order = wcscoll_l(wideText(text1, length1).c_str(), wideText(text2, length2).c_str(), userCollation());
  return (order > 0) - (order < 0);
}

}  // namespace

void TLiteDatabase::AddCustomCollate(const Str& name, TLiteCollate compare) {
  sqlite3_create_collation16(fDB, name.c_str(), SQLITE_UTF8, nullptr, compare);
}

void TLiteDatabase::AddSystemCollate() {
  sqlite3_create_collation16(fDB, u"SYSTEM", SQLITE_UTF16, nullptr, SystemCollate);
}

}  // namespace Varnu
