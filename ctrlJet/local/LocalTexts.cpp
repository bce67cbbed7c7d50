#include "ctrlJet/local/LocalTexts.h"

#include <array>

#include "texts/LanguageDB.h"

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

// The look-up gives the key back when the database lacks it (or there is none): the technician
// then reads the English text rather than a key.
Str localText(LocalText text) {
  const Entry& entry = entries[static_cast<std::size_t>(text)];
  const Str key(entry.key);
  const Str translated = translateKey(key);
  return translated.empty() || translated == key ? Str(entry.englishDefault) : translated;
}

Str localText(LocalText text, int number) { return localText(text).replaceAll(u"%d", Str(number)); }

}  // namespace Varnu::CTRLJET
