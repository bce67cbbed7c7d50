// The command line's refusals in the interface language: a production script reads them in the
// result file whatever language the station's technician chose.
#include <gtest/gtest.h>

#include "app/CommandLineTexts.h"
#include "support/ShippedTranslations.h"
#include "texts/LanguageDB.h"

using Varnu::Str;

namespace {

constexpr testsupport::TextRow<CommandLineText> kTexts[] = {
#define COMMAND_LINE_TEXT(key, englishDefault) {CommandLineText::key, englishDefault, #key},
#include "app/CommandLineTexts.inc"
#undef COMMAND_LINE_TEXT
};

TEST(CommandLineTexts, EveryRefusalReadsInEachLanguageOfTheShippedDatabase) {
  testsupport::expectEachLanguage(kTexts, [](CommandLineText text) { return commandLineText(text); });
}

TEST(CommandLineTexts, TheWordTakesTheFieldInTheTranslation) {
  Varnu::createLanguageDB(1, testsupport::shippedLanguageDatabase(), Str("Rus"));
  EXPECT_EQ(commandLineText(CommandLineText::STR_MSG_CMDLINE_UNKNOWN_PRODUCT, u"\"ORV0-210\""),
            Str(u"Продукта \"ORV0-210\" нет в каталоге"));
  Varnu::destroyLanguageDB();
  EXPECT_EQ(commandLineText(CommandLineText::STR_MSG_CMDLINE_UNKNOWN_PRODUCT, u"\"ORV0-210\""),
            Str(u"Product \"ORV0-210\" is not in the catalogue"))
      << "without a database";
}

}  // namespace
