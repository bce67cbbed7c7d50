#pragma once
// A job's own text in the interface language, looked up when it is shown.
#include <cstddef>

#include "framework/Str.h"

namespace Varnu::CTRLJET {

// The translation of the key, or the English default where the language database has no text for
// the key (or there is no database): the technician then reads English rather than a key.
Str translatedText(const char* key, const char16_t* englishDefault);

// A row of a table of keyed texts, whose enum lists the same keys in the same order.
struct KeyedText {
  const char* key;
  const char16_t* englishDefault;
};

template <class Key, std::size_t count>
Str translatedText(const KeyedText (&table)[count], Key text) {
  const KeyedText& row = table[static_cast<std::size_t>(text)];
  return translatedText(row.key, row.englishDefault);
}

}  // namespace Varnu::CTRLJET
