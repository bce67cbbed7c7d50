/*
 * Builds the table of keys and English defaults from the same .inc list as the enum, so rows and
 * enum values keep the same order.
 */
#include "app/CommandLineTexts.h"

#include "ctrlJet/TranslatedText.h"

using Varnu::Str;

namespace {

constexpr Varnu::CTRLJET::KeyedText kTexts[] = {
#define COMMAND_LINE_TEXT(key, englishDefault) {#key, englishDefault},
#include "app/CommandLineTexts.inc"
#undef COMMAND_LINE_TEXT
};

}  // namespace

Str commandLineText(CommandLineText text) { return Varnu::CTRLJET::translatedText(kTexts, text); }

Str commandLineText(CommandLineText text, const Str& word) { return commandLineText(text).replaceAll(u"%s", word); }
