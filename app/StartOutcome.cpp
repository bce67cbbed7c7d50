/*
 * Translates one fixed message key at each call, not at start-up.
 */
#include "app/StartOutcome.h"

#include "framework/Excpt.h"
#include "texts/LanguageDB.h"

Varnu::Str notManagedText() { return translateKey(Varnu::exceptionNotManagedKey); }
