#pragma once
// Language databases made by the sqlite3 program in a temporary folder, and a registry file of
// the test's own.
#include <stdlib.h>

#include <string>

#include "SqliteCli.h"
#include "support/TempFolder.h"
#include "texts/LanguageDB.h"

namespace testsupport {

// One row per key with its seven cells, in the table's column order; the SQL is UTF-8.
inline const char* const kTranslationTable =
    "CREATE TABLE Translation (IdString TEXT, Eng TEXT, Ita TEXT, Ger TEXT, Fre TEXT, Rus TEXT, Spa TEXT, "
    "Por TEXT);\n";

// Points the registry at a file of the test's own, holding the given lines, for its lifetime.
class ScopedRegistry {
 public:
  explicit ScopedRegistry(const std::string& text) {
    TempFolder::write(path_, text);
    const char* old = getenv("KESTRA_REGISTRY");
    if (old) previous_ = old;
    hadPrevious_ = old != nullptr;
    setenv("KESTRA_REGISTRY", path_.c_str(), 1);
  }
  ~ScopedRegistry() {
    if (hadPrevious_)
      setenv("KESTRA_REGISTRY", previous_.c_str(), 1);
    else
      unsetenv("KESTRA_REGISTRY");
  }
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

  static std::string language(const std::string& data) {
    return "[HKEY_LOCAL_MACHINE\\Software\\Kelm\\Tavrix\\Settings\\Config]\nLanguage=" + data + "\n";
  }

 private:
  TempFolder folder_;
  std::filesystem::path path_ = folder_ / "registry";
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace testsupport
