#pragma once
// The whole result of one query, read at construction: afterwards no library call is made, so
// the table outlives later statements and can be read in any order. Only the current row moves.
#include <cstdint>
#include <variant>
#include <vector>

#include "framework/Str.h"
#include "framework/bVect.h"

struct sqlite3_stmt;

namespace Varnu {

class TLiteDatabase;

class TLiteTable {
 public:
  TLiteTable(TLiteDatabase& db, const Str& sql);

  unsigned GetCount() const { return fRowCount; }
  unsigned RowCount() const { return fRowCount; }
  unsigned ColCount() const { return fColCount; }
  unsigned Row() const { return fRow; }
  bool Eof() const { return fRow >= fRowCount; }
  bool Bof() const { return fRow == 0; }
  bool IsLastRow() const { return fRowCount == fRow + 1; }

  bool MoveFirst();
  bool MoveLast();
  bool MoveTo(unsigned position);
  bool Next();
  bool Previous();

  unsigned GetFieldIndex(const Str& name) const;
  Str GetColumns(unsigned index) const;

  Str FieldAsString(unsigned index) const;
  Str GetFields(unsigned index) const;
  Str GetFieldByName(const Str& name) const;
  std::int64_t FieldAsInteger(unsigned index) const;
  double FieldAsDouble(unsigned index) const;
  // The table's own bytes, or nullptr for a null cell.
  const bVect* FieldAsBlob(unsigned index) const;
  Str FieldAsBlobText(unsigned index) const;
  bool FieldIsNull(unsigned index) const;
  // The first column of the current row as a whole number (count queries); 0 at the end.
  std::int64_t GetCountResult() const;

 private:
  using Cell = std::variant<std::monostate, std::int64_t, double, bVect, Str>;

  void readColumns(sqlite3_stmt* statement);
  void readRow(sqlite3_stmt* statement);
  // The cell of the current row; raises at the end of the table or past the last column.
  const Cell& cell(unsigned index) const;

  std::vector<Cell> fResults;
  unsigned fRowCount = 0;
  unsigned fColCount = 0;
  std::vector<Str> fCols;
  std::vector<int> fColTypes;
  unsigned fRow = 0;
};

}  // namespace Varnu
