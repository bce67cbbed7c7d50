/*
 * Steps through a query row by row and reads cells straight from the open statement. The
 * constructor prepares, binds and makes the first step; Next makes the others and keeps fEOF in
 * line with what the statement holds. Cell readers pass through current(), which refuses to read
 * when no row is there. Conversions are left to the library.
 */
#include "texts/TLiteUniTable.h"

#include "texts/LiteColumns.h"

namespace Varnu {

// fStmt is declared before fDB and so is initialized first, which is why it uses the argument db.
TLiteUniTable::TLiteUniTable(TLiteDatabase& db, const Str& sql) : fStmt(db.Prepare(sql)), fDB(db), fSQL(sql) {
  fDB.DoQuery(sql);
  fDB.SetParams(fStmt.get());
  // Names come from the prepared statement, so they are known even when no row follows.
  fCols = upperColumnNames(fStmt.get());
  fColCount = static_cast<unsigned>(fCols.size());
  Next();
}

bool TLiteUniTable::Next() {
  // Set before stepping, so the table also counts as ended when the step raises.
  fEOF = true;
  int result = sqlite3_step(fStmt.get());
  if (result == SQLITE_ROW) {
    fEOF = false;
    // Row is 1 on the first row, whereas TLiteTable counts from 0.
    ++fRow;
  } else if (result != SQLITE_DONE) {
    sqlite3_reset(fStmt.get());
    fDB.RaiseError(Str("Could not retrieve data"), fSQL);
  }
  return !fEOF;
}

unsigned TLiteUniTable::GetFieldIndex(const Str& name) const { return columnIndex(fCols, name); }

Str TLiteUniTable::GetColumns(unsigned index) const {
  checkColumn(index, fColCount);
  return fCols[index];
}

// The library leaves reading a statement that holds no row undefined: it is refused here.
int TLiteUniTable::current(unsigned index) const {
  if (fEOF) throw ELiteException(Str("Table is at End of File"));
  checkColumn(index, fColCount);
  return static_cast<int>(index);
}

Str TLiteUniTable::FieldAsString(unsigned index) const { return columnText(fStmt.get(), current(index)); }

Str TLiteUniTable::GetFieldByName(const Str& name) const { return GetFields(GetFieldIndex(name)); }

// The library converts: NULL gives 0 and a text "12" gives 12, where TLiteTable would raise.
std::int64_t TLiteUniTable::FieldAsInteger(unsigned index) const {
  return sqlite3_column_int64(fStmt.get(), current(index));
}

double TLiteUniTable::FieldAsDouble(unsigned index) const { return sqlite3_column_double(fStmt.get(), current(index)); }

bool TLiteUniTable::FieldIsNull(unsigned index) const {
  return sqlite3_column_type(fStmt.get(), current(index)) == SQLITE_NULL;
}

std::unique_ptr<bVect> TLiteUniTable::FieldAsBlob(unsigned index) const {
  int count = 0;
  auto bytes = static_cast<const unsigned char*>(FieldAsBlobPtr(index, count));
  if (count <= 0) return nullptr;
  return std::make_unique<bVect>(bytes, bytes + count);
}

const void* TLiteUniTable::FieldAsBlobPtr(unsigned index, int& iNumBytes) const {
  int column = current(index);
  // Pointer first, then size, as the fetch may convert the value. Reading the same cell as text
  // afterwards can invalidate the pointer.
  const void* bytes = sqlite3_column_blob(fStmt.get(), column);
  iNumBytes = sqlite3_column_bytes(fStmt.get(), column);
  return bytes;
}

Str TLiteUniTable::FieldAsBlobText(unsigned index) const {
  int count = 0;
  auto bytes = static_cast<const unsigned char*>(FieldAsBlobPtr(index, count));
  return count > 0 ? blobText(bytes, static_cast<std::size_t>(count)) : Str();
}

}  // namespace Varnu
