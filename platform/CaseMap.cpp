#include "platform/CaseMap.h"

#include <atomic>
#include <cwctype>
#include <mutex>

#include "platform/Utf8.h"

namespace platform {
namespace {

constexpr locale_t kNoLocale = static_cast<locale_t>(0);

// glibc's built-in C.UTF-8 locale carries the Unicode simple case mappings; it is used
// explicitly so that neither the user's LANG nor Qt's setlocale changes the result.
locale_t makeUnicodeLocale() { return newlocale(LC_CTYPE_MASK, "C.UTF-8", kNoLocale); }

// Made once, on the first mapping; every thread reads it after that without the lock.
struct CaseLocale {
  std::mutex lock;
  CaseLocaleFactory factory = makeUnicodeLocale;
  std::atomic<bool> made{false};
  locale_t locale = kNoLocale;
};

CaseLocale& caseLocale() {
  static CaseLocale state;
  return state;
}

locale_t unicodeLocale() {
  CaseLocale& state = caseLocale();
  if (state.made.load(std::memory_order_acquire)) return state.locale;
  const std::lock_guard guard(state.lock);
  if (!state.made.load(std::memory_order_relaxed)) {
    state.locale = state.factory();
    state.made.store(true, std::memory_order_release);
  }
  return state.locale;
}

char16_t asciiUpper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit; }
char16_t asciiLower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit; }

template <typename Map>
char16_t mapUnit(char16_t unit, Map map, char16_t (*asciiMap)(char16_t)) {
  if (isSurrogate(unit)) return unit;
  const locale_t loc = unicodeLocale();
  // Without the locale the mapping is done by hand: glibc's *_l functions dereference the
  // locale they are given, and LC_GLOBAL_LOCALE is no pointer to one.
  if (loc == kNoLocale) return asciiMap(unit);
  const wint_t mapped = map(static_cast<wint_t>(unit), loc);
  // A mapping that leaves the BMP (none exist for simple mappings today) keeps the unit.
  return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : unit;
}

}  // namespace

char16_t toUpperUnit(char16_t unit) { return mapUnit(unit, towupper_l, asciiUpper); }
char16_t toLowerUnit(char16_t unit) { return mapUnit(unit, towlower_l, asciiLower); }

void toUpperInPlace(std::u16string& text) {
  for (char16_t& unit : text) unit = toUpperUnit(unit);
}

void toLowerInPlace(std::u16string& text) {
  for (char16_t& unit : text) unit = toLowerUnit(unit);
}

void setCaseLocaleFactory(CaseLocaleFactory factory) {
  CaseLocale& state = caseLocale();
  const std::lock_guard guard(state.lock);
  if (state.locale != kNoLocale) freelocale(state.locale);
  state.locale = kNoLocale;
  state.factory = factory != nullptr ? factory : makeUnicodeLocale;
  state.made.store(false, std::memory_order_release);
}

}  // namespace platform
