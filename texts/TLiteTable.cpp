/*
 * Runs a query to its end in the constructor and keeps its cells in memory. The first row fixes
 * the column names and types, and each row then appends its cells to one flat vector, from which
 * the statement is no longer needed. The field readers all reach their value through cell(), which
 * checks the position and the column, and then convert by the kind of value stored. Moving only
 * changes fRow, which may stand one past the last row.
 */
#include "texts/TLiteTable.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "texts/LiteColumns.h"
#include "texts/TLiteDatabase.h"

namespace Varnu {

namespace {

// The declared type decides how a column is kept; its spelling is compared exactly.
int typeOfDeclared(std::u16string_view declared) {
  // Other spellings count as text: in a column declared "INT" the value 5 is kept as "5", and
  // FieldAsInteger raises on it.
  if (declared == u"INTEGER" || declared == u"BOOLEAN") return SQLITE_INTEGER;
  if (declared == u"NUMERIC" || declared == u"FLOAT" || declared == u"DOUBLE" || declared == u"REAL")
    return SQLITE_FLOAT;
  if (declared == u"BLOB") return SQLITE_BLOB;
  return SQLITE_TEXT;
}

// Whatever the user's locale, numbers are written with a dot.
Str floatText(double value) {
  char digits[32];
  // 15 significant digits hide binary rounding: 0.1 + 0.2 gives "0.3". The longest result, with
  // sign, dot and exponent, is 22 characters, so the buffer suffices.
  auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 15).ptr;
  return Str(std::u16string(digits, end));
}

// Truncated toward zero; values beyond the integer range stop at its ends.
std::int64_t truncated(double value) {
  if (std::isnan(value)) return 0;
  // This literal rounds to 2^63, the first double too large for the type. Casting such a value
  // would be undefined, hence the tests before the cast; -2.7 simply becomes -2.
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

[[noreturn]] void notNumeric() { throw ELiteException(Str("Not an integer or numeric field")); }

}  // namespace

TLiteTable::TLiteTable(TLiteDatabase& db, const Str& sql) {
  LiteStatement statement(db.Prepare(sql));
  db.DoQuery(sql);
  db.SetParams(statement.get());
  for (;;) {
    int result = sqlite3_step(statement.get());
    if (result == SQLITE_DONE) break;
    // A locked database gets a message of its own, without the library's code or the statement.
    if (result == SQLITE_BUSY) throw ELiteException(Str("Could not prepare SQL statement"));
    if (result != SQLITE_ROW) {
      sqlite3_reset(statement.get());
      db.RaiseError(Str("Could not retrieve data"), sql);
    }
    // Value types are known only once a row is there. A query without rows therefore leaves
    // ColCount at 0 and no names to look up.
    if (fRowCount++ == 0) readColumns(statement.get());
    readRow(statement.get());
  }
  fRow = 0;
}

void TLiteTable::readColumns(sqlite3_stmt* statement) {
  fCols = upperColumnNames(statement);
  fColCount = static_cast<unsigned>(fCols.size());
  for (unsigned column = 0; column < fColCount; ++column) {
    // An expression such as count(*) has no declared type, so the type of its value in the first
    // row serves for the whole column. If that value is NULL, the column is kept as text, later
    // numbers included.
    const void* declared = sqlite3_column_decltype16(statement, static_cast<int>(column));
    fColTypes.push_back(declared ? typeOfDeclared(static_cast<const char16_t*>(declared))
                                 : sqlite3_column_type(statement, static_cast<int>(column)));
  }
}

void TLiteTable::readRow(sqlite3_stmt* statement) {
  for (int column = 0; column < static_cast<int>(fColCount); ++column) {
    // Tested before any conversion, since the library would turn NULL into 0 or a null pointer and
    // the difference would be lost.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
      // Exactly one cell is appended per column, even for NULL; cell() computes positions from
      // that.
      fResults.emplace_back();
      continue;
    }
    switch (fColTypes[column]) {
      // The library's 64-bit type may differ from std::int64_t, and the exact type is needed to
      // select the variant's integer alternative.
      case SQLITE_INTEGER: fResults.emplace_back(std::int64_t{sqlite3_column_int64(statement, column)}); break;
      case SQLITE_FLOAT: fResults.emplace_back(sqlite3_column_double(statement, column)); break;
      case SQLITE_BLOB: {
        // The pointer is fetched before the size, because fetching it may convert the value and
        // change its length.
        auto bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
        int count = sqlite3_column_bytes(statement, column);
        if (count > 0)
          fResults.emplace_back(bVect(bytes, bytes + count));
        else
          fResults.emplace_back();
        break;
      }
      default: fResults.emplace_back(columnText(statement, column)); break;
    }
  }
}

bool TLiteTable::MoveFirst() { return MoveTo(0); }

// Without the count test, 0 - 1 would wrap to the largest unsigned value.
bool TLiteTable::MoveLast() { return fRowCount > 0 && MoveTo(fRowCount - 1); }

bool TLiteTable::MoveTo(unsigned position) {
  if (position >= fRowCount) return false;
  fRow = position;
  return true;
}

// True means that the position moved, not that a row is there: with 3 rows, the step from row 2 to
// 3 returns true and reaches Eof. Loops should test Eof.
bool TLiteTable::Next() {
  if (Eof()) return false;
  ++fRow;
  return true;
}

bool TLiteTable::Previous() {
  if (Bof()) return false;
  --fRow;
  return true;
}

unsigned TLiteTable::GetFieldIndex(const Str& name) const { return columnIndex(fCols, name); }

Str TLiteTable::GetColumns(unsigned index) const {
  checkColumn(index, fColCount);
  return fCols[index];
}

const TLiteTable::Cell& TLiteTable::cell(unsigned index) const {
  if (Eof()) throw ELiteException(Str("Table is at End of File"));
  checkColumn(index, fColCount);
  // Rows lie one after another: with 3 columns, row 2 and index 1 give cell 7. The cast comes
  // first so that the product is computed in size_t.
  return fResults[static_cast<std::size_t>(fRow) * fColCount + index];
}

Str TLiteTable::FieldAsString(unsigned index) const { return FieldIsNull(index) ? Str() : GetFields(index); }

Str TLiteTable::GetFields(unsigned index) const {
  const Cell& value = cell(index);
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return Str(std::to_string(*integer).c_str());
  if (const auto* real = std::get_if<double>(&value)) return floatText(*real);
  if (const auto* bytes = std::get_if<bVect>(&value)) return blobText(bytes->data(), bytes->size());
  if (const auto* text = std::get_if<Str>(&value)) return *text;
  // A null cell reads as "0" in a number column and as empty in others, whereas FieldAsString
  // gives an empty text for both.
  int type = fColTypes[index];
  return Str(type == SQLITE_INTEGER || type == SQLITE_FLOAT ? "0" : "");
}

Str TLiteTable::GetFieldByName(const Str& name) const { return GetFields(GetFieldIndex(name)); }

// Texts are not parsed: a text cell "12" raises, as does a blob.
std::int64_t TLiteTable::FieldAsInteger(unsigned index) const {
  const Cell& value = cell(index);
  if (std::holds_alternative<std::monostate>(value)) return 0;
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  if (const auto* real = std::get_if<double>(&value)) return truncated(*real);
  notNumeric();
}

double TLiteTable::FieldAsDouble(unsigned index) const {
  const Cell& value = cell(index);
  if (std::holds_alternative<std::monostate>(value)) return 0;
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
  if (const auto* real = std::get_if<double>(&value)) return *real;
  notNumeric();
}

const bVect* TLiteTable::FieldAsBlob(unsigned index) const {
  const Cell& value = cell(index);
  if (std::holds_alternative<std::monostate>(value)) return nullptr;
  // The pointer leads into the table's own cells, which do not change after construction, so it
  // holds as long as the table does.
  if (const auto* bytes = std::get_if<bVect>(&value)) return bytes;
  throw ELiteException(Str("Not a Blob field"));
}

Str TLiteTable::FieldAsBlobText(unsigned index) const {
  const bVect* bytes = FieldAsBlob(index);
  return bytes ? blobText(bytes->data(), bytes->size()) : Str();
}

bool TLiteTable::FieldIsNull(unsigned index) const { return std::holds_alternative<std::monostate>(cell(index)); }

std::int64_t TLiteTable::GetCountResult() const {
  if (Eof()) return 0;
  // Going through text lets digits in a text column count as well, unlike in FieldAsInteger.
  std::string digits = GetFields(0).toAnsi();
  std::int64_t count = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // The whole text must be a number within range: "12" gives 12, while "2.5" stops at the dot and
  // raises, and so does an empty text.
  if (error != std::errc() || end != digits.data() + digits.size()) notNumeric();
  return count;
}

}  // namespace Varnu
