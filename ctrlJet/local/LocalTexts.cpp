/*
 * Looks up the local job's texts and puts numbers into their fields.
 */
#include "ctrlJet/local/LocalTexts.h"

#include <string>

#include "ctrlJet/TranslatedText.h"

namespace Varnu::CTRLJET {
namespace {

// Built from the same list as the LocalText enum, so entries and enumerators keep one order.
constexpr KeyedText kTexts[] = {
#define LOCAL_TEXT(key, englishDefault) {#key, englishDefault},
#include "ctrlJet/local/LocalTexts.inc"
#undef LOCAL_TEXT
};

}  // namespace

Str localText(LocalText text) { return translatedText(kTexts, text); }

Str localText(LocalText text, int number) { return localText(text).replaceAll(u"%d", Str(number)); }

Str localText(LocalText text, std::uint64_t first, std::uint64_t second) {
  // The first number brings in digits only, so it cannot add a %2 field.
  return localText(text)
      .replaceAll(u"%1", Str(std::to_string(first).c_str()))
      .replaceAll(u"%2", Str(std::to_string(second).c_str()));
}

}  // namespace Varnu::CTRLJET
