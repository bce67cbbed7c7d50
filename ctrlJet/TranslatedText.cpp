#include "ctrlJet/TranslatedText.h"

#include "texts/LanguageDB.h"

namespace Varnu::CTRLJET {

// The look-up gives the key back when the database lacks it.
Str translatedText(const char* key, const char16_t* englishDefault) {
  const Str keyText(key);
  const Str translated = translateKey(keyText);
  return translated.empty() || translated == keyText ? Str(englishDefault) : translated;
}

}  // namespace Varnu::CTRLJET
