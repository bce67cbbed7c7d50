#include "ctrlJet/local/LocalTexts.h"

#include <array>

#include "ctrlJet/TranslatedText.h"

namespace Varnu::CTRLJET {
namespace {

struct Entry {
  const char* key;
  const char16_t* englishDefault;
};

constexpr std::array entries = {
#define LOCAL_TEXT(key, englishDefault) Entry{#key, englishDefault},
#include "ctrlJet/local/LocalTexts.inc"
#undef LOCAL_TEXT
};

}  // namespace

Str localText(LocalText text) {
  const Entry& entry = entries[static_cast<std::size_t>(text)];
  return translatedText(entry.key, entry.englishDefault);
}

Str localText(LocalText text, int number) { return localText(text).replaceAll(u"%d", Str(number)); }

}  // namespace Varnu::CTRLJET
