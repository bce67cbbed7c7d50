#pragma once
// The start-up translation of the message-text table.
#include <functional>

#include "framework/Str.h"

namespace Varnu {

using KeyLookup = std::function<Str(const Str& key)>;

// Gives every keyed row of the message-text table the text of its key through translateKey (the
// row STR_MSG_PROGRAM in upper case), then composes "Order: " and "Offset: " from their source
// rows. Runs once, before any other thread exists.
void loadLanguageStrings();
// The same through another lookup.
void loadLanguageStrings(const KeyLookup& lookup);

// The start-up steps of the translations: reads the interface language, creates the language
// database on exeDir + "..\Language\Language.db" and translates the message texts. When that
// raises (a language file that is no database), the message is shown in an error box and the
// result is false: the program is to end, with destroyLanguageDB at its exit as always.
bool translateAtStartup(const Str& exeDir);

}  // namespace Varnu
