// The local job's own texts in the interface language: a refusal names what went wrong in the
// language the technician chose, whatever the road that started the job.
#include <gtest/gtest.h>

#include "ctrlJet/local/LocalTexts.h"
#include "platform/Utf8.h"
#include "texts/LanguageDB.h"

namespace {

using Varnu::Str;
using Varnu::CTRLJET::LocalText;

struct Text {
  LocalText text;
  const char16_t* englishDefault;
  const char* key;
};

constexpr Text kTexts[] = {
#define LOCAL_TEXT(key, englishDefault) {LocalText::key, englishDefault, #key},
#include "ctrlJet/local/LocalTexts.inc"
#undef LOCAL_TEXT
};

TEST(LocalTexts, EveryTextReadsInEachLanguageOfTheShippedDatabase) {
  const Str database = platform::utf8ToUtf16(KESTRA_BINARY_DIR "/stage/Language/Language.db");
  for (const char* language : {"Eng", "Ita", "Ger", "Fre", "Rus", "Spa", "Por"}) {
    Varnu::createLanguageDB(1, database, Str(language));
    for (const Text& text : kTexts) {
      const Str translated = Varnu::CTRLJET::localText(text.text);
      if (Str(language) == u"Eng")
        EXPECT_EQ(translated, Str(text.englishDefault)) << text.key;
      else
        EXPECT_NE(translated, Str(text.englishDefault)) << text.key << " in " << language;
    }
    Varnu::destroyLanguageDB();
  }
}

}  // namespace
