#pragma once
// The shipped translation database, open in English for one test, so that the master's texts
// are the words a user reads rather than their keys.
#include "texts/LanguageDB.h"

namespace modbustest {

class EnglishTexts {
 public:
  EnglishTexts() {
    Varnu::createLanguageDB(1, Varnu::Str(KESTRA_BINARY_DIR "/stage/Language/Language.db"), Varnu::Str(u"Eng"));
  }
  ~EnglishTexts() { Varnu::destroyLanguageDB(); }
  EnglishTexts(const EnglishTexts&) = delete;
  EnglishTexts& operator=(const EnglishTexts&) = delete;
};

}  // namespace modbustest
