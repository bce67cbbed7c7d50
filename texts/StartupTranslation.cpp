/*
 * Fills the message-text table from the language database at start-up, turning a failure into an
 * error box and a false result.
 */
#include "texts/StartupTranslation.h"

#include <exception>

#include "framework/MessageTexts.h"
#include "framework/UserDialogs.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "texts/ELiteException.h"
#include "texts/LanguageDB.h"

namespace Varnu {

namespace {

// The one row kept in capitals, whatever case its translation has.
constexpr char kUpperCaseKey[] = "STR_MSG_PROGRAM";

}  // namespace

void loadLanguageStrings() { loadLanguageStrings(translateKey); }

void loadLanguageStrings(const KeyLookup& lookup) {
  for (const MessageRow& row : messageRows()) {
    // A row without a key keeps the text it has.
    if (!row.key) continue;
    Str text = lookup(Str(row.key));
    if (std::string_view(row.key) == kUpperCaseKey) text = text.toUpper();
    *row.text = text;
  }
  // These two are built from other rows, so they must follow the loop to pick up the translated
  // words.
  messageOrderRow() = STR_ORDER + ": ";
  messageOffsetRow() = STR_OFFSET + ": ";
}

bool translateAtStartup(const Str& exeDir) {
  try {
    // The order matters: the database is created for the language just read, and the lookups need
    // the database.
    interfaceLanguage = readLanguageSetting();
    createLanguageDB(1, Str(platform::readablePath(exeDir + "../Language/Language.db")), interfaceLanguage);
    loadLanguageStrings();
    return true;
  } catch (const ELiteException& error) {
    showError(error.message());
  } catch (const std::exception& error) {
    showError(Str(platform::utf8ToUtf16(error.what())));
  }
  return false;
}

}  // namespace Varnu
