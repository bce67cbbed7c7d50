#include "texts/LanguageDB.h"

#include <array>
#include <filesystem>

#include "framework/Constants.h"
#include "framework/Log.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Utf8.h"

namespace Varnu {

Str interfaceLanguage;

namespace {

constexpr std::array<const char16_t*, 7> kLanguages = {u"Eng", u"Ita", u"Ger", u"Fre", u"Rus", u"Spa", u"Por"};
constexpr char16_t kEnglish[] = u"Eng";
// The loaded table is IdString, the language, then English unless the language is English. A
// lookup reads these positions rather than the column named by `language`: that code may have
// changed without a table to match (no file open), and a lookup must never fail.
constexpr unsigned kLanguageColumn = 1;

// Controls and blanks (U+0000..U+0020) at both ends go; those inside stay.
Str trimControls(const Str& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return Str(text.substr(first, last - first));
}

bool isBlank(const Str& text) { return trimControls(text).empty(); }

bool equalIgnoringCase(const Str& a, const Str& b) { return a.toUpper() == b.toUpper(); }

bool fileExists(const Str& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(platform::toNativePath(path), error);
}

// The one instance; the mutex keeps it alive while a lookup of another thread uses it.
std::mutex instanceMutex;
std::unique_ptr<LanguageDB> instance;

}  // namespace

void LanguageDB::open(const Str& path) {
  std::lock_guard<std::mutex> guard(mutex);
  if (!fileExists(path)) {
    opened = false;
    return;
  }
  // Linux names differ by letter case, so only the same spelling is the same file.
  if (opened && path == databasePath) return;
  table.reset();
  database.reset();
  database = std::make_unique<TLiteDatabase>(path);
  databasePath = path;
  opened = true;
}

bool LanguageDB::isOpen() const {
  std::lock_guard<std::mutex> guard(mutex);
  return isOpenLocked();
}

void LanguageDB::loadTable(const Str& code) {
  std::lock_guard<std::mutex> guard(mutex);
  loadTableLocked(code);
}

void LanguageDB::loadTableLocked(const Str& code) {
  if (!isOpenLocked()) return;
  table.reset();
  keys.clear();
  Str sql(" SELECT IdString, ");
  sql << code;
  if (!equalIgnoringCase(code, Str(kEnglish))) sql << "," << Str(kEnglish);
  sql << " FROM Translation " << " ORDER BY IdString ";
  table = database->GetTable(sql);
  // IdString is the statement's first column; an empty table has no column names to ask for.
  for (bool more = table->MoveFirst(); more && !table->Eof(); more = table->Next())
    keys.push_back(table->FieldAsString(0));
}

int LanguageDB::findRow(const Str& key) const {
  std::lock_guard<std::mutex> guard(mutex);
  return findRowLocked(key);
}

// Binary search: the rows arrive sorted by the database's BINARY order, which for ASCII keys is
// the order of UTF-16 code units.
int LanguageDB::findRowLocked(const Str& key) const {
  int low = 0, high = static_cast<int>(keys.size()) - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int order = keys[mid].compare(key);
    if (order == 0) return mid;
    if (order < 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return -1;
}

void LanguageDB::setLanguage(const Str& code, bool reload) {
  std::lock_guard<std::mutex> guard(mutex);
  if (code == language && table) {
    if (reload) loadTableLocked(language);
    return;
  }
  language = Str(kEnglish);
  for (const char16_t* known : kLanguages) {
    if (equalIgnoringCase(code, Str(known))) {
      language = Str(known);
      break;
    }
  }
  loadTableLocked(language);
}

void LanguageDB::setMissingMode(int mode) {
  std::lock_guard<std::mutex> guard(mutex);
  missingMode = mode;
}

Str LanguageDB::lookup(const Str& key) const {
  std::lock_guard<std::mutex> guard(mutex);
  Str result = key;
  if (table && !isBlank(key)) {
    int row = findRowLocked(key);
    if (row >= 0) {
      table->MoveTo(static_cast<unsigned>(row));
      result = table->FieldAsString(kLanguageColumn);
    }
    if (isBlank(result)) {
      switch (missingMode) {
        case 0: result = key; break;
        case 1: result = table->FieldAsString(table->ColCount() - 1); break;
        case 2: result.clear(); break;
        default: break;
      }
    }
  }
  return trimControls(result);
}

namespace {

// Software\Kelm\Tavrix\Settings\Config below HKEY_LOCAL_MACHINE.
std::string languageKeyPath() {
  Str path("Software\\");
  path << COMPANY_NAME << "\\" << PRODUCT_FAMILY_NAME << "\\Settings\\Config";
  return path.toUtf8();
}

}  // namespace

Str readLanguageSetting() {
  Str result(kEnglish);
  try {
    platform::Registry registry = platform::Registry::load();
    for (const std::string& problem : registry.problems())
      logMessage("LanguageDB.cpp", "readLanguageSetting", __LINE__, Str(platform::utf8ToUtf16(problem)));
    auto value = registry.readString(platform::RegistryRoot::localMachine, languageKeyPath(), "Language");
    if (!value) return result;
    Str code(platform::utf8ToUtf16(*value));
    for (const char16_t* known : kLanguages)
      if (code == known) result = code;
  } catch (const std::exception&) {
    // Whatever goes wrong, the interface stays English.
  }
  return result;
}

void createLanguageDB(int missingMode, const Str& databasePath, const Str& language) {
  std::lock_guard<std::mutex> guard(instanceMutex);
  instance = std::make_unique<LanguageDB>();
  instance->open(databasePath);
  instance->setLanguage(language, false);
  instance->setMissingMode(missingMode);
}

void destroyLanguageDB() {
  std::lock_guard<std::mutex> guard(instanceMutex);
  instance.reset();
}

Str translateKey(const Str& key) {
  std::lock_guard<std::mutex> guard(instanceMutex);
  return instance ? instance->lookup(key) : key;
}

}  // namespace Varnu
