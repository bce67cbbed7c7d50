#pragma once
// The translation database: the key column and the chosen language's column (with the English
// one beside it) of "Language.db", read once into memory, and the lookup of a key's text with
// its fallbacks. Lookups are safe from any thread; the language is chosen once at start-up.
#include <memory>
#include <mutex>
#include <vector>

#include "framework/Str.h"
#include "texts/TLiteDatabase.h"
#include "texts/TLiteTable.h"

namespace Varnu {

class LanguageDB {
 public:
  LanguageDB() = default;
  LanguageDB(const LanguageDB&) = delete;
  LanguageDB& operator=(const LanguageDB&) = delete;

  // Opens the file when it exists; raises ELiteException when it exists but cannot be opened.
  void open(const Str& path);
  bool isOpen() const;
  // Raises ELiteException when the file is no database or lacks the table or the column.
  void loadTable(const Str& language);
  // The row of the key (compared exactly), or -1.
  int findRow(const Str& key) const;
  // An unknown code selects English.
  void setLanguage(const Str& language, bool reload);
  // What a blank translation yields: 0 the key, 1 the English text, 2 nothing, else itself.
  void setMissingMode(int mode);
  Str lookup(const Str& key) const;

 private:
  bool isOpenLocked() const { return database && opened; }
  void loadTableLocked(const Str& language);
  int findRowLocked(const Str& key) const;

  std::unique_ptr<TLiteDatabase> database;
  // The table's current row is shared state: the mutex keeps two lookups from interleaving.
  std::unique_ptr<TLiteTable> table;
  std::vector<Str> keys;
  bool opened = false;
  Str databasePath;
  Str language{u"Eng"};
  int missingMode = 1;
  mutable std::mutex mutex;
};

// The interface language code read at start-up.
extern Str interfaceLanguage;

// The code in the registry's "Language" value when it is one of the seven, else "Eng".
Str readLanguageSetting();
// Creates the one instance (even when the file is missing), then opens the file, selects the
// language and sets the mode. A file that exists but cannot be read raises ELiteException; the
// instance then stays, without a table.
void createLanguageDB(int missingMode, const Str& databasePath, const Str& language);
void destroyLanguageDB();
// The key's text in the interface language; the key itself (trimmed) when the database lacks it
// or has no file open; the key untouched when there is no instance.
Str translateKey(const Str& key);

}  // namespace Varnu
