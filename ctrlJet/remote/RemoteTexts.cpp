/*
 * Looks up message texts in a shared table that starts with the English defaults, until
 * loadRemoteMessages swaps in one translated from the keys.
 */
#include "ctrlJet/remote/RemoteTexts.h"

#include <array>
#include <memory>
#include <mutex>

#include "texts/LanguageDB.h"

namespace Varnu::CTRLJET {
namespace {

using Table = std::array<Str, RemoteTextCount>;

// Expanded from the same list as the enum, so a text's enum value is its index here and in the
// tables.
constexpr std::array<const char*, RemoteTextCount> keys = {
#define REMOTE_TEXT(key, englishDefault) #key,
#include "ctrlJet/remote/RemoteTexts.inc"
#undef REMOTE_TEXT
};

std::shared_ptr<const Table> englishTable() {
  return std::make_shared<const Table>(Table{
#define REMOTE_TEXT(key, englishDefault) Str(englishDefault),
#include "ctrlJet/remote/RemoteTexts.inc"
#undef REMOTE_TEXT
  });
}

std::mutex tableLock;

// Callers hold tableLock for as long as they use the reference.
std::shared_ptr<const Table>& currentTable() {
  static std::shared_ptr<const Table> table = englishTable();
  return table;
}

}  // namespace

Str remoteText(RemoteText text) {
  std::lock_guard<std::mutex> guard(tableLock);
  return (*currentTable())[static_cast<std::size_t>(text)];
}

const char* remoteTextKey(RemoteText text) { return keys[static_cast<std::size_t>(text)]; }

// Translates before taking the lock, so readers wait only for the swap.
void loadRemoteMessages() {
  auto table = std::make_shared<Table>();
  for (std::size_t i = 0; i < RemoteTextCount; ++i) (*table)[i] = translateKey(Str(keys[i]));
  std::lock_guard<std::mutex> guard(tableLock);
  currentTable() = std::move(table);
}

}  // namespace Varnu::CTRLJET
