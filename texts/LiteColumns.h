#pragma once
// What the buffered and the unbuffered table share: their column names and reading texts.
#include <sqlite3.h>

#include <vector>

#include "framework/Str.h"

namespace Varnu {

// Column names in upper case, in column order.
std::vector<Str> upperColumnNames(sqlite3_stmt* statement);

// The index of the column named so, letter case ignored; raises when there is none.
unsigned columnIndex(const std::vector<Str>& columns, const Str& name);

// Raises when the index names no column (reading it would read another row's cell or beyond).
void checkColumn(unsigned index, unsigned columnCount);

// A cell as UTF-16 text up to its terminator; NULL reads as empty.
Str columnText(sqlite3_stmt* statement, int column);

// Bytes of a blob taken as UTF-8.
Str blobText(const unsigned char* bytes, std::size_t count);

}  // namespace Varnu
