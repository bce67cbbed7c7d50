/*
 * Builds the exception of the SQLite layer and turns SQLite's numeric codes into words for its
 * messages. The text is converted to UTF-8 once, at construction, so what() only hands out a
 * pointer and has nothing left that could throw. Both lookups share a fallback that quotes an
 * unknown number, so an unlisted code still yields a text.
 */
#include "texts/ELiteException.h"

#include <array>
#include <utility>

#include "platform/Utf8.h"

namespace Varnu {

ELiteException::ELiteException(const Str& message)
    : message_(message), utf8_(platform::utf16ToUtf8(message)) {}

namespace {

Str unknownCode(const char* what, int code) {
  Str text(what);
  text << "\"" << code << "\"";
  return text;
}

}  // namespace

Str LiteFieldType(int code) {
  static constexpr std::array<const char*, 5> kNames = {"Integer", "Float", "Text", "Blob", "Null"};
  // Codes start at 1 and the array at 0: code 3 reads kNames[2], "Text", while 0 and 6 go to the
  // fallback.
  if (code >= 1 && code <= static_cast<int>(kNames.size())) return Str(kNames[code - 1]);
  return unknownCode("Unknown SQLite Field Type Code ", code);
}

Str LiteErrorStr(int code) {
  // Pairs rather than an indexed array, because the codes jump from 26 to 100.
  static constexpr std::pair<int, const char*> kTexts[] = {
      {0, "Successful result"},
      {1, "SQL error or missing database"},
      {2, "An internal logic error in SQLite"},
      {3, "Access permission denied"},
      {4, "Callback routine requested an abort"},
      {5, "The database file is locked"},
      {6, "A table in the database is locked"},
      {7, "A malloc() failed"},
      {8, "Attempt to write a readonly database"},
      {9, "Operation terminated by sqlite3_interrupt()"},
      {10, "Some kind of disk I/O error occurred"},
      {11, "The database disk image is malformed"},
      {12, "(Internal Only) Table or record not found"},
      {13, "Insertion failed because database is full"},
      {14, "Unable to open the database file"},
      {15, "Database lock protocol error"},
      {16, "Database is empty"},
      {17, "The database schema changed"},
      {18, "Too much data for one row of a table"},
      {19, "Abort due to contraint violation"},
      {20, "Data type mismatch"},
      {21, "Library used incorrectly"},
      {22, "Uses OS features not supported on host"},
      {23, "Authorization denied"},
      {24, "Auxiliary database format error"},
      {25, "2nd parameter to sqlite3_bind out of range"},
      {26, "File opened that is not a database file"},
      {100, "sqlite3_step() has another row ready"},
      {101, "sqlite3_step() has finished executing"},
  };
  // Only exact codes match. An extended code such as 2067 (19 + 8 * 256) gets the fallback, not
  // the text of 19.
  for (const auto& [known, text] : kTexts)
    if (known == code) return Str(text);
  return unknownCode("Unknown SQLite Error Code ", code);
}

}  // namespace Varnu
