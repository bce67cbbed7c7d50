#pragma once
// A job's own text in the interface language, looked up when it is shown.
#include "framework/Str.h"

namespace Varnu::CTRLJET {

// The translation of the key, or the English default where the language database has no text for
// the key (or there is no database): the technician then reads English rather than a key.
Str translatedText(const char* key, const char16_t* englishDefault);

}  // namespace Varnu::CTRLJET
