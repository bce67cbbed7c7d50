// The command line's refusals in the interface language: a production script reads them in the
// result file whatever language the station's technician chose.
#include <gtest/gtest.h>

#include "app/CommandLineTexts.h"
#include "platform/Utf8.h"
#include "texts/LanguageDB.h"

using Varnu::Str;

namespace {

struct Text {
  CommandLineText text;
  const char16_t* englishDefault;
  const char* key;
};

constexpr Text kTexts[] = {
#define COMMAND_LINE_TEXT(key, englishDefault) {CommandLineText::key, englishDefault, #key},
#include "app/CommandLineTexts.inc"
#undef COMMAND_LINE_TEXT
};

Str shippedDatabase() { return platform::utf8ToUtf16(KESTRA_BINARY_DIR "/stage/Language/Language.db"); }

TEST(CommandLineTexts, EveryRefusalReadsInEachLanguageOfTheShippedDatabase) {
  for (const char* language : {"Eng", "Ita", "Ger", "Fre", "Rus", "Spa", "Por"}) {
    Varnu::createLanguageDB(1, shippedDatabase(), Str(language));
    for (const Text& text : kTexts) {
      const Str translated = commandLineText(text.text);
      if (Str(language) == u"Eng")
        EXPECT_EQ(translated, Str(text.englishDefault)) << text.key;
      else
        EXPECT_NE(translated, Str(text.englishDefault)) << text.key << " in " << language;
    }
    Varnu::destroyLanguageDB();
  }
}

TEST(CommandLineTexts, TheWordTakesTheFieldInTheTranslation) {
  Varnu::createLanguageDB(1, shippedDatabase(), Str("Rus"));
  EXPECT_EQ(commandLineText(CommandLineText::STR_MSG_CMDLINE_UNKNOWN_PRODUCT, u"\"ORV0-210\""),
            Str(u"Продукта \"ORV0-210\" нет в каталоге"));
  Varnu::destroyLanguageDB();
  EXPECT_EQ(commandLineText(CommandLineText::STR_MSG_CMDLINE_UNKNOWN_PRODUCT, u"\"ORV0-210\""),
            Str(u"Product \"ORV0-210\" is not in the catalogue"))
      << "without a database";
}

}  // namespace
