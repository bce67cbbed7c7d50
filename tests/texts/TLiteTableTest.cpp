/*
 * Pins down how a query result held in memory converts its cells, moves between rows and reports
 * errors. Tests fill a scratch database, fetch a table through db and read the current row by
 * column index. A column's declared type, or its first value when it has none, decides which typed
 * getters accept it, while GetFields gives text for the column types tried here. The last tests
 * turn to the connection and show which bad paths fail on opening and which only at the first
 * statement.
 */
#include "texts/TLiteTable.h"

#include <gtest/gtest.h>

#include "LiteFixture.h"

namespace Varnu {
namespace {

using testsupport::liteFailure;

class BufferedTable : public testsupport::LiteFile {};

TEST_F(BufferedTable, KeepsEachColumnByItsDeclaredType) {
  open("CREATE TABLE t (i INTEGER, b BOOLEAN, f REAL, n NUMERIC, x BLOB, s TEXT, v VARCHAR(40), lb boolean, d DOUBLE);"
       "INSERT INTO t VALUES (-42, 1, 2.5, 7, x'00C3A9FF', 'text', 'var', 7, 1e300);");
  std::unique_ptr<TLiteTable> table = db->GetTable(Str("SELECT * FROM t"));
  ASSERT_EQ(table->GetCount(), 1u);
  EXPECT_EQ(table->ColCount(), 9u);
  EXPECT_EQ(table->FieldAsInteger(0), -42);
  EXPECT_EQ(table->GetFields(0), Str("-42"));
  EXPECT_EQ(table->FieldAsInteger(1), 1);
  EXPECT_EQ(table->FieldAsDouble(2), 2.5);
  EXPECT_EQ(table->GetFields(2), Str("2.5"));
  // The same cell serves both numeric getters; read as an integer, 2.5 loses its fraction.
  EXPECT_EQ(table->FieldAsInteger(2), 2);
  EXPECT_EQ(table->FieldAsDouble(3), 7.0);
  ASSERT_NE(table->FieldAsBlob(4), nullptr);
  EXPECT_EQ(*table->FieldAsBlob(4), (bVect{0x00, 0xC3, 0xA9, 0xFF}));
  // The bytes decode as UTF-8: 00 is U+0000, C3 A9 is U+00E9, and FF, which is never valid,
  // becomes U+FFFD. The length 3 is given because the leading zero would otherwise end the literal
  // at once.
  EXPECT_EQ(table->GetFields(4), Str(std::u16string(u"\0\u00e9\ufffd", 3)));
  EXPECT_EQ(table->FieldAsString(5), Str("text"));
  EXPECT_EQ(table->FieldAsString(6), Str("var"));
  // The declared type is compared as spelled: "boolean" is not BOOLEAN, so the column is text.
  // (The library itself writes the standard names INT, INTEGER, REAL, TEXT and BLOB in capitals.)
  EXPECT_EQ(table->FieldAsString(7), Str("7"));
  // The type check goes by the column and not the cell, so even the digit 7 is refused as an
  // integer.
  EXPECT_EQ(liteFailure([&] { table->FieldAsInteger(7); }), Str("Not an integer or numeric field"));
  EXPECT_EQ(liteFailure([&] { table->FieldAsBlob(5); }), Str("Not a Blob field"));
  // Beyond the integer range a float stops at the range's end.
  EXPECT_EQ(table->FieldAsInteger(8), INT64_MAX);
}

TEST_F(BufferedTable, NullCellsReadAsEmptyOrZeroByTheColumnsType) {
  open("CREATE TABLE t (s TEXT, i INTEGER, f REAL, x BLOB); INSERT INTO t VALUES (NULL, NULL, NULL, NULL);"
       "INSERT INTO t VALUES ('a', 1, 1.5, x'');");
  std::unique_ptr<TLiteTable> table = db->GetTable(Str("SELECT * FROM t"));
  for (unsigned column = 0; column < 4; ++column) EXPECT_TRUE(table->FieldIsNull(column)) << column;
  EXPECT_EQ(table->FieldAsString(0), Str());
  EXPECT_EQ(table->GetFields(0), Str());
  // For a NULL in a numeric column the two text getters differ: FieldAsString gives nothing,
  // GetFields gives "0". Only FieldIsNull tells such a cell from a real zero.
  EXPECT_EQ(table->FieldAsString(1), Str());
  EXPECT_EQ(table->GetFields(1), Str("0"));
  EXPECT_EQ(table->GetFields(2), Str("0"));
  EXPECT_EQ(table->FieldAsInteger(1), 0);
  EXPECT_EQ(table->FieldAsBlob(3), nullptr);
  ASSERT_TRUE(table->Next());
  // A blob of no bytes is kept as no stream.
  EXPECT_EQ(table->FieldAsBlob(3), nullptr);
  EXPECT_EQ(table->FieldAsBlobText(3), Str());
}

TEST_F(BufferedTable, ExpressionColumnsTakeTheTypeOfTheirFirstValue) {
  open("");
  // SQLite reports no declared type for an expression, so the types here come from the values:
  // integer 2, text "ab", float 5.0 and NULL.
  std::unique_ptr<TLiteTable> table = db->GetTable(Str("SELECT 1 + 1, 'a' || 'b', 2.5 * 2, NULL"));
  EXPECT_EQ(table->FieldAsInteger(0), 2);
  EXPECT_EQ(table->FieldAsString(1), Str("ab"));
  EXPECT_EQ(table->FieldAsDouble(2), 5.0);
  EXPECT_TRUE(table->FieldIsNull(3));
  EXPECT_EQ(liteFailure([&] { table->FieldAsInteger(1); }), Str("Not an integer or numeric field"));
}

TEST_F(BufferedTable, MovesOnlyWithinItsRows) {
  open("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (10), (20), (30);");
  std::unique_ptr<TLiteTable> table = db->GetTable(Str("SELECT n FROM t ORDER BY n"));
  EXPECT_TRUE(table->Bof());
  EXPECT_FALSE(table->Previous());
  // Valid rows are 0 to 2, so 3 is refused and the position stays where it was.
  EXPECT_FALSE(table->MoveTo(table->GetCount()));
  EXPECT_EQ(table->Row(), 0u);
  EXPECT_TRUE(table->MoveLast());
  EXPECT_TRUE(table->IsLastRow());
  EXPECT_EQ(table->FieldAsInteger(0), 30);
  EXPECT_TRUE(table->Previous());
  EXPECT_EQ(table->FieldAsInteger(0), 20);
  EXPECT_TRUE(table->Next());
  // This step leaves the last row for the position after it and still returns true; only the next
  // call returns false. A loop must therefore test Eof as well as the result of Next. The
  // unbuffered table differs: its Next returns false on reaching the end.
  EXPECT_TRUE(table->Next());
  EXPECT_TRUE(table->Eof());
  EXPECT_FALSE(table->Next());
  EXPECT_EQ(liteFailure([&] { table->FieldAsString(0); }), Str("Table is at End of File"));
  // At the end this gives 0 where FieldAsString raises, so a 0 does not prove that a count was
  // read.
  EXPECT_EQ(table->GetCountResult(), 0);
  // The end is not final: the rows are still in memory and can be read again.
  EXPECT_TRUE(table->MoveFirst());
  EXPECT_EQ(table->FieldAsInteger(0), 10);
}

TEST_F(BufferedTable, AnEmptyResultHasNoRowsAndNoColumns) {
  open("CREATE TABLE t (IdString TEXT);");
  std::unique_ptr<TLiteTable> table = db->GetTable(Str("SELECT IdString FROM t"));
  EXPECT_EQ(table->GetCount(), 0u);
  EXPECT_TRUE(table->Eof());
  // With no rows the start and the end coincide, so both tests hold.
  EXPECT_TRUE(table->Bof());
  EXPECT_FALSE(table->MoveFirst());
  EXPECT_FALSE(table->MoveLast());
  // Even a column the statement names is not found here, and the message says that the result was
  // empty so that the name is not blamed.
  EXPECT_EQ(liteFailure([&] { table->GetFieldIndex(Str("IdString")); }),
            Str("Field IdString Not found. Empty dataset"));
}

TEST_F(BufferedTable, FindsColumnsByNameWhateverTheLetterCase) {
  open("CREATE TABLE Translation (IdString TEXT, Eng TEXT); INSERT INTO Translation VALUES ('K', 'v');");
  std::unique_ptr<TLiteTable> table = db->GetTable(Str("SELECT IdString, Eng FROM Translation"));
  EXPECT_EQ(table->GetFieldIndex(Str("idstring")), 0u);
  EXPECT_EQ(table->GetFieldIndex(Str("ENG")), 1u);
  EXPECT_EQ(table->GetColumns(0), Str("IDSTRING"));
  EXPECT_EQ(table->GetFieldByName(Str("eng")), Str("v"));
  EXPECT_EQ(liteFailure([&] { table->GetFieldIndex(Str("Ita")); }), Str("Field not found in dataset: Ita"));
  // Past the last column there is no cell: reading it must not reach into memory beyond the row.
  EXPECT_EQ(liteFailure([&] { table->FieldAsString(2); }), Str("Field index out of range: 2"));
}

TEST_F(BufferedTable, CountQueriesGiveTheirCount) {
  open("CREATE TABLE t (n); INSERT INTO t VALUES (1), (2), (3);");
  // The result has one row; 3 is the value in it, not the number of rows.
  EXPECT_EQ(db->GetTable(Str("SELECT count(*) FROM t"))->GetCountResult(), 3);
}

TEST_F(BufferedTable, AFailedStatementNamesTheCodeTheStatementAndTheLibrarysText) {
  open("");
  // The message joins the result code, the text LiteErrorStr has for it, the statement in quotes
  // and SQLite's own explanation, with carriage returns between the lines.
  EXPECT_EQ(liteFailure([&] { db->GetTable(Str("SELECT * FROM missing")); }),
            Str(u"Error executing SQL.\rError [1]: SQL error or missing database.\r"
                u"\"SELECT * FROM missing\": no such table: missing"));
  // SQLite accepts blank text without an error but yields no statement, hence a separate message
  // without a code.
  EXPECT_EQ(liteFailure([&] { db->GetTable(Str("  ")); }), Str("Could not prepare SQL statement"));
}

TEST_F(BufferedTable, AFileThatIsNoDatabaseFailsAtItsFirstStatement) {
  testsupport::TempFolder::write(file, std::string(4096, 'x'));
  // Opening succeeds because SQLite does not read the file's header until a statement needs it.
  open("");
  EXPECT_EQ(liteFailure([&] { db->GetTable(Str("SELECT 1 FROM t")); }),
            Str(u"Error executing SQL.\rError [26]: File opened that is not a database file.\r"
                u"\"SELECT 1 FROM t\": file is not a database"));
}

TEST_F(BufferedTable, AFolderThatDoesNotExistCannotHoldTheDatabase) {
  // SQLite can create a missing file but not a missing folder, so this fails in the constructor.
  Str path = testsupport::framePath(folder / "no-such-folder" / "x.db");
  EXPECT_EQ(liteFailure([&] { TLiteDatabase missing(path); }),
            Str(u"Failed to open database \"") + path + "\" : unable to open database file");
}

TEST_F(BufferedTable, BackslashesInAFrameworkPathSeparateFolders) {
  std::filesystem::create_directory(folder / "sub");
  testsupport::sqliteCli(folder / "sub" / "x.db", "CREATE TABLE t (n); INSERT INTO t VALUES (5);");
  // On Linux a backslash is an ordinary character in a file name; unless it is converted, this
  // path would not lead to the file made above.
  TLiteDatabase opened(testsupport::framePath(folder.path()) + "\\sub\\x.db");
  EXPECT_EQ(opened.GetTable(Str("SELECT n FROM t"))->FieldAsInteger(0), 5);
}

}  // namespace
}  // namespace Varnu
