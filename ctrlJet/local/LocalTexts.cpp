#include "ctrlJet/local/LocalTexts.h"

#include "ctrlJet/TranslatedText.h"

namespace Varnu::CTRLJET {
namespace {

constexpr KeyedText kTexts[] = {
#define LOCAL_TEXT(key, englishDefault) {#key, englishDefault},
#include "ctrlJet/local/LocalTexts.inc"
#undef LOCAL_TEXT
};

}  // namespace

Str localText(LocalText text) { return translatedText(kTexts, text); }

Str localText(LocalText text, int number) { return localText(text).replaceAll(u"%d", Str(number)); }

}  // namespace Varnu::CTRLJET
