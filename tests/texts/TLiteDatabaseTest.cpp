/*
 * Drives a SQLite connection class through parameters, transactions, blobs, backups, prepared
 * statements, table reads and collations. A test opens a scratch database from a script, acts on
 * it through db, and often reads the file back with cli, so that what was written is checked
 * outside the connection under test. In cli output a bar separates columns and NULL prints as
 * nothing. Failures are compared as whole messages, so a change of wording breaks these tests.
 */
#include "texts/TLiteDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LiteFixture.h"
#include "texts/TLiteTable.h"
#include "texts/TLiteUniTable.h"

namespace Varnu {
namespace {

using testsupport::liteFailure;
using ::testing::ElementsAre;

class Connection : public testsupport::LiteFile {};

TEST_F(Connection, NamedParametersServeTheNextStatementOnly) {
  open("CREATE TABLE t (id INTEGER, name TEXT, f REAL, n TEXT);");
  db->AddParamInt(Str(":id"), 7);
  // Each non-ASCII letter here takes two bytes in UTF-8, so a lost or halved conversion from
  // UTF-16 shows in the bytes expected below.
  db->AddParamText(Str(":name"), Str(u"\u03a9mega \u00fcn\u00ef \u043f\u0440\u0438"));
  db->AddParamFloat(Str("@f"), 1.5);
  db->AddParamNull(Str("$n"));
  // A pending name that the statement does not contain must be passed over without an error.
  db->AddParamInt(Str(":unused"), 1);
  db->ExecSQL(Str("INSERT INTO t VALUES (:id, :name, @f, $n)"));
  // Nothing is pending any more: the same statement now binds nothing, i.e. NULLs.
  db->ExecSQL(Str("INSERT INTO t VALUES (:id, :name, @f, $n)"));
  // In the second row n IS NULL gives 1 and typeof(id) gives null, which tells unbound parameters
  // from empty text.
  EXPECT_EQ(cli("SELECT id, name, f, n IS NULL, typeof(id) FROM t;"),
            "7|\xCE\xA9mega \xC3\xBCn\xC3\xAF \xD0\xBF\xD1\x80\xD0\xB8|1.5|1|integer\n|||1|null\n");
}

TEST_F(Connection, TablesTakePendingParametersToo) {
  open("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3);");
  db->AddParamInt(Str(":min"), 2);
  // Rows 2 and 3 match. Left unbound, :min would be NULL, the comparison never true and the count
  // 0.
  EXPECT_EQ(db->GetTable(Str("SELECT count(*) FROM t WHERE n >= :min"))->GetCountResult(), 2);
  db->AddParamInt(Str(":max"), 1);
  EXPECT_EQ(db->GetTableValue(Str("SELECT count(*) FROM t WHERE n <= :max")), 1);
}

TEST_F(Connection, OnlyTheFirstStatementOfATextRuns) {
  open("CREATE TABLE t (n);");
  // SQLite compiles one statement per call; the rest of the text is dropped without an error.
  db->ExecSQL(Str("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);"));
  EXPECT_EQ(cli("SELECT group_concat(n) FROM t;"), "1\n");
}

TEST_F(Connection, ARolledBackTransactionLeavesNoTrace) {
  open("CREATE TABLE t (n); INSERT INTO t VALUES (1);");
  db->BeginTransaction();
  // The refused second begin must leave the first transaction open, since the rollback below still
  // has to undo both changes.
  EXPECT_EQ(liteFailure([&] { db->BeginTransaction(); }), Str("Transaction already open"));
  db->ExecSQL(Str("INSERT INTO t VALUES (2)"));
  db->ExecSQL(Str("DELETE FROM t WHERE n = 1"));
  db->Rollback();
  EXPECT_FALSE(db->IsTransactionOpen());
  EXPECT_EQ(cli("SELECT group_concat(n) FROM t;"), "1\n");
  db->BeginTransaction();
  db->ExecSQL(Str("INSERT INTO t VALUES (3)"));
  db->Commit();
  EXPECT_EQ(cli("SELECT group_concat(n) FROM t;"), "1,3\n");
}

TEST_F(Connection, ClosingWithATransactionOpenRollsItBack) {
  open("CREATE TABLE t (n);");
  db->BeginTransaction();
  db->ExecSQL(Str("INSERT INTO t VALUES (1)"));
  db.reset();
  EXPECT_EQ(cli("SELECT count(*) FROM t;"), "0\n");
}

TEST_F(Connection, ABlobIsWrittenAndReadBackWhole) {
  open("CREATE TABLE b (id INTEGER, data BLOB);");
  bVect bytes;
  // The cast keeps the low eight bits, so i = 37 gives 259 - 256 = 3. As 7 is odd, 600 steps
  // produce every byte value, and the zero at the start would cut short code that treats the data
  // as a C string.
  for (int i = 0; i < 600; ++i) bytes.push_back(static_cast<unsigned char>(i * 7));
  db->UpdateBlob(Str("INSERT INTO b VALUES (1, ?)"), bytes);
  // An empty vector may have a null data pointer, which sqlite3_bind_blob stores as NULL; the
  // typeof check below requires a blob of length 0 instead.
  db->UpdateBlob(Str("INSERT INTO b VALUES (2, ?)"), bVect());
  EXPECT_EQ(cli("SELECT id, typeof(data), length(data) FROM b;"), "1|blob|600\n2|blob|0\n");
  std::unique_ptr<TLiteTable> table = db->GetTable(Str("SELECT data FROM b WHERE id = 1"));
  ASSERT_NE(table->FieldAsBlob(0), nullptr);
  EXPECT_EQ(*table->FieldAsBlob(0), bytes);
  std::unique_ptr<TLiteUniTable> rows = db->GetUniTable(Str("SELECT data FROM b ORDER BY id"));
  ASSERT_NE(rows->FieldAsBlob(0), nullptr);
  EXPECT_EQ(*rows->FieldAsBlob(0), bytes);
  // Starts at a value no length can have, so the 600 must come from the call.
  int count = -1;
  EXPECT_NE(rows->FieldAsBlobPtr(0, count), nullptr);
  EXPECT_EQ(count, 600);
  ASSERT_TRUE(rows->Next());
  // An empty blob gives a null pointer although the cell is not NULL, so FieldIsNull is the call
  // that decides.
  EXPECT_EQ(rows->FieldAsBlob(0), nullptr);
  EXPECT_FALSE(rows->FieldIsNull(0));
}

TEST_F(Connection, ABlobStatementNeedsItsQuestionMark) {
  open("CREATE TABLE b (data BLOB);");
  EXPECT_EQ(liteFailure([&] { db->UpdateBlob(Str("INSERT INTO b VALUES (1)"), bVect{1}); }),
            Str("SQL must include a ? parameter"));
}

TEST_F(Connection, ABackupIsAWholeDatabaseTheCommandLineCanRead) {
  open("CREATE TABLE t (k TEXT, v BLOB); INSERT INTO t VALUES ('a', x'0102'), ('b', NULL);");
  std::filesystem::path copy = folder / "copy.db";
  TLiteDatabase target(testsupport::framePath(copy));
  // SQLITE_DONE is what a SQLite backup step returns once no pages are left to copy.
  EXPECT_EQ(db->Backup(target), SQLITE_DONE);
  EXPECT_EQ(testsupport::sqliteCli(copy, "PRAGMA integrity_check; SELECT k, hex(v) FROM t ORDER BY k;"),
            "ok\na|0102\nb|\n");
  EXPECT_EQ(liteFailure([&] { db->Backup(target, Str("nowhere"), Str("main")); }), Str("Could not initialize backup"));
}

TEST_F(Connection, PreparedStatementsRunUntilReleased) {
  open("CREATE TABLE t (n INTEGER, s TEXT);");
  TLiteQuery query = db->PrepareSQL(Str("INSERT INTO t VALUES (?, ?)"));
  // SQLite refuses to bind to a statement that was stepped and not reset, so the second round
  // works only if ExecSQL leaves the query reset.
  for (int n : {1, 2}) {
    db->BindSQL(query, 1, n);
    db->BindSQL(query, 2, Str(u"\u00e4") + Str(n));
    db->ExecSQL(query);
  }
  db->ReleaseSQL(query);
  EXPECT_EQ(query.Statement, nullptr);
  db->ExecSQL(query);  // released: nothing runs
  // Running a released query is a silent no-op, but releasing or binding it raises.
  EXPECT_EQ(liteFailure([&] { db->ReleaseSQL(query); }), Str("Could not release prepared SQL statement"));
  EXPECT_EQ(liteFailure([&] { db->BindSQL(query, 1, 3); }), Str("Could not bind integer to prepared SQL statement"));
  EXPECT_EQ(liteFailure([&] { db->BindSQL(query, 1, Str("x")); }),
            Str("Could not bind string to prepared SQL statement"));
  // The literals are split after \xA4 because a hex escape takes in every hex digit that follows
  // it, the 1 and 2 included.
  EXPECT_EQ(cli("SELECT n, s FROM t;"), "1|\xC3\xA4" "1\n2|\xC3\xA4" "2\n");
}

TEST_F(Connection, AFailingPreparedStatementSaysSo) {
  open("CREATE TABLE t (n INTEGER UNIQUE); INSERT INTO t VALUES (1);");
  // Preparing succeeds: uniqueness is checked only when the row is inserted, so the failure
  // belongs to ExecSQL.
  TLiteQuery query = db->PrepareSQL(Str("INSERT INTO t VALUES (1)"));
  EXPECT_EQ(liteFailure([&] { db->ExecSQL(query); }),
            Str(u"Error executing prepared SQL statement.\rError [19]: Abort due to contraint violation.\r"
                u"\"INSERT INTO t VALUES (1)\": UNIQUE constraint failed: t.n"));
  db->ReleaseSQL(query);
}

TEST_F(Connection, UnbufferedTablesStepThroughTheRows) {
  open("CREATE TABLE t (Name TEXT, n INTEGER, f REAL); INSERT INTO t VALUES ('a', 1, 0.5), (NULL, 2, 1.5);");
  std::unique_ptr<TLiteUniTable> rows = db->GetUniTable(Str("SELECT Name, n, f FROM t ORDER BY n"));
  EXPECT_EQ(rows->ColCount(), 3u);
  EXPECT_EQ(rows->GetColumns(0), Str("NAME"));
  // The first row is already loaded and counts as 1, whereas the buffered table numbers its rows
  // from 0.
  EXPECT_EQ(rows->Row(), 1u);
  EXPECT_EQ(rows->GetFieldByName(Str("name")), Str("a"));
  EXPECT_EQ(rows->FieldAsInteger(1), 1);
  EXPECT_EQ(rows->FieldAsDouble(2), 0.5);
  EXPECT_TRUE(rows->Next());
  EXPECT_TRUE(rows->FieldIsNull(0));
  EXPECT_EQ(rows->FieldAsString(0), Str());
  EXPECT_FALSE(rows->Next());
  EXPECT_TRUE(rows->Eof());
  // The step that found no more rows did not advance the row number.
  EXPECT_EQ(rows->Row(), 2u);
  // The library leaves a statement past its last row unreadable.
  EXPECT_EQ(liteFailure([&] { rows->FieldAsString(0); }), Str("Table is at End of File"));
  EXPECT_EQ(liteFailure([&] { db->GetUniTable(Str("SELECT * FROM t"))->GetFieldIndex(Str("x")); }),
            Str("Field not found in dataset: x"));
}

TEST_F(Connection, SmallQueriesGiveTheirFirstValue) {
  open("CREATE TABLE Items (s TEXT); INSERT INTO Items VALUES ('x'), ('y');");
  EXPECT_EQ(db->GetTableValue(Str("SELECT count(*) FROM Items")), 2);
  // No row gives 0, so a caller cannot tell it from a stored zero.
  EXPECT_EQ(db->GetTableValue(Str("SELECT 1 FROM Items WHERE 0")), 0);
  EXPECT_EQ(db->GetTableString(Str("SELECT s FROM Items ORDER BY s")), Str("x"));
  EXPECT_EQ(db->GetTableString(Str("SELECT s FROM Items WHERE 0")), Str());
  // The old entry must vanish: the list is replaced, not extended.
  std::vector<Str> list{Str("stale")};
  db->GetTableStrings(Str("SELECT s FROM Items ORDER BY s"), list);
  EXPECT_THAT(list, ElementsAre(Str("x"), Str("y")));
  EXPECT_TRUE(db->TableExists(Str("ITEMS")));
  EXPECT_FALSE(db->TableExists(Str("other")));
  // A quote in the name stays inside the literal.
  EXPECT_FALSE(db->TableExists(Str("x' OR '1'='1")));
}

TEST_F(Connection, CountsChangesAndRowIds) {
  open("CREATE TABLE t (n);");
  db->ExecSQL(Str("INSERT INTO t VALUES (1)"));
  db->ExecSQL(Str("INSERT INTO t VALUES (2)"));
  EXPECT_EQ(db->GetLastInsertRowID(), 2);
  db->ExecSQL(Str("UPDATE t SET n = n + 1"));
  EXPECT_EQ(db->GetRowsChanged(), 2);
  // Counts the connection's changes so far: two inserts and two updated rows.
  EXPECT_EQ(db->GetLastChangedRows(), 4);
  EXPECT_EQ(TLiteDatabase::Version(), Str(sqlite3_libversion()));
}

TEST_F(Connection, SynchronisedSwitchesTheSynchronousPragma) {
  open("");
  db->SetSynchronised(true);
  EXPECT_TRUE(db->Synchronised());
  EXPECT_EQ(db->GetTableValue(Str("PRAGMA synchronous")), 1);
  db->SetSynchronised(false);
  EXPECT_EQ(db->GetTableValue(Str("PRAGMA synchronous")), 0);
}

TEST_F(Connection, OnQuerySeesEveryStatementBeforeItRuns) {
  open("CREATE TABLE t (n);");
  std::vector<Str> seen;
  // The hook must be called once for each statement, in call order, whichever of the three ways
  // runs it.
  db->SetOnQuery([&](TLiteDatabase& sender, const Str& sql) {
    EXPECT_EQ(&sender, db.get());
    seen.push_back(sql);
  });
  db->ExecSQL(Str("INSERT INTO t VALUES (1)"));
  db->GetTable(Str("SELECT n FROM t"));
  db->GetUniTable(Str("SELECT n FROM t"));
  EXPECT_THAT(seen, ElementsAre(Str("INSERT INTO t VALUES (1)"), Str("SELECT n FROM t"), Str("SELECT n FROM t")));
}

// SQLite passes lengths in bytes and does not promise a closing zero, so the strings are built
// from pointer and length.
int reverseOrder(void*, int length1, const void* text1, int length2, const void* text2) {
  std::string a(static_cast<const char*>(text1), length1), b(static_cast<const char*>(text2), length2);
  // Swapping the operands reverses the order: for "a" and "b" the result is positive, which puts
  // "a" after "b".
  return b.compare(a);
}

TEST_F(Connection, CollationsOrderTheRows) {
  open("CREATE TABLE t (s TEXT); INSERT INTO t VALUES ('b'), ('a'), ('c');");
  db->AddCustomCollate(Str("REVERSE"), reverseOrder);
  std::vector<Str> order;
  db->GetTableStrings(Str("SELECT s FROM t ORDER BY s COLLATE REVERSE"), order);
  EXPECT_THAT(order, ElementsAre(Str("c"), Str("b"), Str("a")));
  db->AddSystemCollate();
  db->GetTableStrings(Str("SELECT s FROM t ORDER BY s COLLATE SYSTEM"), order);
  EXPECT_THAT(order, ElementsAre(Str("a"), Str("b"), Str("c")));
  // One COLLATE after either operand governs the whole comparison, so this calls the SYSTEM
  // collation on non-ASCII text.
  EXPECT_EQ(db->GetTableValue(Str(u"SELECT '\u00e9t\u00e9' = '\u00e9t\u00e9' COLLATE SYSTEM")), 1);
}

}  // namespace
}  // namespace Varnu
