#pragma once
// The local job's own texts: why a job is refused, and why the controller's USB drive was not
// released. Each is looked up in the interface language when it is shown, with its English default
// where the language database has no text for its key.
#include <cstdint>

#include "framework/Str.h"

namespace Varnu::CTRLJET {

enum class LocalText {
#define LOCAL_TEXT(key, englishDefault) key,
#include "ctrlJet/local/LocalTexts.inc"
#undef LOCAL_TEXT
};

Str localText(LocalText text);
// The text with its %d field replaced by the number.
Str localText(LocalText text, int number);
// The text with its %1 and %2 fields replaced by the numbers.
Str localText(LocalText text, std::uint64_t first, std::uint64_t second);

}  // namespace Varnu::CTRLJET
