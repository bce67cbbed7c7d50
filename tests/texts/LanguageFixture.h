#pragma once
// Language databases made by the sqlite3 program in a temporary folder, and a registry file of
// the test's own.
#include <string>

#include "support/SqliteCli.h"
#include "support/ScopedRegistry.h"
#include "support/TempFolder.h"
#include "texts/LanguageDB.h"

namespace testsupport {

// One row per key with its seven cells, in the table's column order; the SQL is UTF-8.
inline const char* const kTranslationTable =
    "CREATE TABLE Translation (IdString TEXT, Eng TEXT, Ita TEXT, Ger TEXT, Fre TEXT, Rus TEXT, Spa TEXT, "
    "Por TEXT);\n";

}  // namespace testsupport
