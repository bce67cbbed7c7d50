/*
 * Turns column names and cells of a SQLite statement into framework strings for both table
 * classes, and refuses an unknown name or index with ELiteException.
 */
#include "texts/LiteColumns.h"

#include "platform/Utf8.h"
#include "texts/ELiteException.h"

namespace Varnu {

std::vector<Str> upperColumnNames(sqlite3_stmt* statement) {
  std::vector<Str> names;
  int count = sqlite3_column_count(statement);
  for (int column = 0; column < count; ++column)
    names.push_back(Str(static_cast<const char16_t*>(sqlite3_column_name16(statement, column))).toUpper());
  return names;
}

unsigned columnIndex(const std::vector<Str>& columns, const Str& name) {
  // TLiteTable learns its names from the first row, so after a query without rows even a name it
  // selected ends here.
  if (columns.empty()) {
    Str message("Field ");
    throw ELiteException(message << name << " Not found. Empty dataset");
  }
  Str wanted = name.toUpper();
  // When two columns share a name, as in a join, the leftmost wins.
  for (unsigned index = 0; index < columns.size(); ++index)
    if (columns[index] == wanted) return index;
  Str message("Field not found in dataset: ");
  throw ELiteException(message << name);
}

void checkColumn(unsigned index, unsigned columnCount) {
  // With 3 columns, 0 to 2 pass.
  if (index >= columnCount) {
    Str message("Field index out of range: ");
    throw ELiteException(message << index);
  }
}

Str columnText(sqlite3_stmt* statement, int column) {
  return Str(static_cast<const char16_t*>(sqlite3_column_text16(statement, column)));
}

Str blobText(const unsigned char* bytes, std::size_t count) {
  return Str(platform::utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes), count)));
}

}  // namespace Varnu
