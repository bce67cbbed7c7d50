#pragma once
// A database file in a fresh temporary folder, filled by the sqlite3 program and opened by the
// access layer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Utf8.h"
#include "support/TempFolder.h"
#include "support/SqliteCli.h"
#include "texts/TLiteDatabase.h"

namespace testsupport {

inline Varnu::Str framePath(const std::filesystem::path& path) {
  return Varnu::Str(platform::utf8ToUtf16(path.string()));
}

class LiteFile : public ::testing::Test {
 protected:
  // Fills the file with the SQL text, then opens it.
  Varnu::TLiteDatabase& open(const std::string& sql) {
    if (!sql.empty()) sqliteCli(file, sql);
    db = std::make_unique<Varnu::TLiteDatabase>(framePath(file));
    return *db;
  }
  std::string cli(const std::string& sql) { return sqliteCli(file, sql); }

  TempFolder folder;
  std::filesystem::path file = folder / "test.db";
  std::unique_ptr<Varnu::TLiteDatabase> db;
};

// Runs the code and returns the message of the ELiteException it raises (empty when none).
template <typename Code>
Varnu::Str liteFailure(Code code) {
  try {
    code();
  } catch (const Varnu::ELiteException& error) {
    return error.message();
  }
  return Varnu::Str();
}

}  // namespace testsupport
