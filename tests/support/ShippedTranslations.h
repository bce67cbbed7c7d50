#pragma once
// Whether a table of texts with English defaults reads in each language of the shipped language
// database: a refusal a technician reads must not fall back to English unnoticed.
#include <gtest/gtest.h>

#include <cstddef>

#include "framework/Str.h"
#include "platform/Utf8.h"
#include "texts/LanguageDB.h"

namespace testsupport {

inline Varnu::Str shippedLanguageDatabase() {
  return platform::utf8ToUtf16(KESTRA_BINARY_DIR "/stage/Language/Language.db");
}

template <class Text>
struct TextRow {
  Text text;
  const char16_t* englishDefault;
  const char* key;
};

// Each text, looked up through lookup, is its English default in "Eng" and another text in each
// of the six other languages.
template <class Text, std::size_t N, class Lookup>
void expectEachLanguage(const TextRow<Text> (&rows)[N], Lookup lookup) {
  for (const char* language : {"Eng", "Ita", "Ger", "Fre", "Rus", "Spa", "Por"}) {
    Varnu::createLanguageDB(1, shippedLanguageDatabase(), Varnu::Str(language));
    for (const TextRow<Text>& row : rows) {
      const Varnu::Str translated = lookup(row.text);
      if (Varnu::Str(language) == u"Eng")
        EXPECT_EQ(translated, Varnu::Str(row.englishDefault)) << row.key;
      else
        EXPECT_NE(translated, Varnu::Str(row.englishDefault)) << row.key << " in " << language;
    }
    Varnu::destroyLanguageDB();
  }
}

}  // namespace testsupport
