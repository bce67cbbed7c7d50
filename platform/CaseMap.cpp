#include "platform/CaseMap.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "platform/Utf8.h"

namespace platform {
namespace {

// glibc's built-in C.UTF-8 locale carries the Unicode simple case mappings; it is used
// explicitly so that neither the user's LANG nor Qt's setlocale changes the result.
locale_t unicodeLocale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

template <typename Map>
char16_t mapUnit(char16_t unit, Map map) {
  if (isSurrogate(unit)) return unit;
  locale_t loc = unicodeLocale();
  if (loc == static_cast<locale_t>(0)) {
    if (unit < 0x80) return static_cast<char16_t>(map(static_cast<wint_t>(unit), LC_GLOBAL_LOCALE));
    return unit;
  }
  wint_t mapped = map(static_cast<wint_t>(unit), loc);
  // A mapping that leaves the BMP (none exist for simple mappings today) keeps the unit.
  return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : unit;
}

}  // namespace

char16_t toUpperUnit(char16_t unit) { return mapUnit(unit, towupper_l); }
char16_t toLowerUnit(char16_t unit) { return mapUnit(unit, towlower_l); }

void toUpperInPlace(std::u16string& text) {
  for (char16_t& unit : text) unit = toUpperUnit(unit);
}

void toLowerInPlace(std::u16string& text) {
  for (char16_t& unit : text) unit = toLowerUnit(unit);
}

}  // namespace platform
