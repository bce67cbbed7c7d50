// The local job's own texts in the interface language: a refusal names what went wrong in the
// language the technician chose, whatever the road that started the job.
#include "ctrlJet/local/LocalTexts.h"
#include "support/ShippedTranslations.h"

namespace {

using Varnu::CTRLJET::LocalText;

constexpr testsupport::TextRow<LocalText> kTexts[] = {
#define LOCAL_TEXT(key, englishDefault) {LocalText::key, englishDefault, #key},
#include "ctrlJet/local/LocalTexts.inc"
#undef LOCAL_TEXT
};

TEST(LocalTexts, EveryTextReadsInEachLanguageOfTheShippedDatabase) {
  testsupport::expectEachLanguage(kTexts, [](LocalText text) { return Varnu::CTRLJET::localText(text); });
}

}  // namespace
