#pragma once
// A query read one row at a time: the statement stays open from construction to destruction and
// only the current row can be read. The connection must outlive the table.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/Str.h"
#include "framework/bVect.h"
#include "texts/TLiteDatabase.h"

namespace Varnu {

class TLiteUniTable {
 public:
  // The first row, when there is one, is current afterwards.
  TLiteUniTable(TLiteDatabase& db, const Str& sql);

  bool Eof() const { return fEOF; }
  unsigned ColCount() const { return fColCount; }
  // Rows stepped so far.
  unsigned Row() const { return fRow; }

  bool Next();

  unsigned GetFieldIndex(const Str& name) const;
  Str GetColumns(unsigned index) const;

  Str FieldAsString(unsigned index) const;
  Str GetFields(unsigned index) const { return FieldAsString(index); }
  Str GetFieldByName(const Str& name) const;
  std::int64_t FieldAsInteger(unsigned index) const;
  double FieldAsDouble(unsigned index) const;
  bool FieldIsNull(unsigned index) const;
  // A copy of the bytes, or nullptr when the blob has none.
  std::unique_ptr<bVect> FieldAsBlob(unsigned index) const;
  // The library's bytes, valid until the next step.
  const void* FieldAsBlobPtr(unsigned index, int& iNumBytes) const;
  Str FieldAsBlobText(unsigned index) const;

 private:
  // The column index as the library takes it; raises at the end or past the last column.
  int current(unsigned index) const;

  unsigned fColCount = 0;
  std::vector<Str> fCols;
  unsigned fRow = 0;
  bool fEOF = false;
  LiteStatement fStmt;
  TLiteDatabase& fDB;
  Str fSQL;
};

}  // namespace Varnu
