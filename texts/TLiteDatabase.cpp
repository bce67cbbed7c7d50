/*
 * Runs SQL on one SQLite connection and turns library errors into ELiteException. A statement
 * given as text is prepared, shown to the query hook, bound and stepped, and its closer finalizes
 * it even when an error is raised. Prepared queries take another path: the caller binds, runs and
 * releases them through a TLiteQuery. The value and list readers go through a TLiteUniTable, while
 * transactions are plain statements plus a flag that the destructor consults.
 */
#include "texts/TLiteDatabase.h"

#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "texts/TLiteTable.h"
#include "texts/TLiteUniTable.h"

namespace Varnu {

namespace {

Str openFailure(const Str& fileName, sqlite3* db) {
  Str message("Failed to open database \"");
  message << fileName << "\" : ";
  if (db)
    message << Str(platform::utf8ToUtf16(sqlite3_errmsg(db)));
  else
    message << "unknown error";
  return message;
}

// SQLite's lower() folds ASCII letters only; the name must be folded the same way to match.
Str asciiLower(const Str& text) {
  // Letters outside A to Z stay as they are: "ÄB" becomes "Äb".
  Str lower(text);
  for (char16_t& unit : lower)
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  return lower;
}

// A quote inside a literal is written twice, so a name cannot end the literal early.
Str quotedLiteral(const Str& text) {
  // O'Neil becomes 'O''Neil'.
  Str quoted(u"'");
  for (char16_t unit : text) {
    quoted.push_back(unit);
    if (unit == u'\'') quoted.push_back(unit);
  }
  return quoted + "'";
}

// Succeeds only for a statement that finishes without giving a row, so "SELECT 1" counts as a
// failure for the callers. The reset ends the unfinished run; after a failed step it reports the
// same error again, so RaiseError can still read it from the connection.
int stepOnce(sqlite3_stmt* statement) {
  int result = sqlite3_step(statement);
  if (result != SQLITE_DONE) sqlite3_reset(statement);
  return result;
}

}  // namespace

TLiteDatabase::TLiteDatabase(const Str& fileName) {
  sqlite3* db = nullptr;
  int result = sqlite3_open_v2(platform::toNativePath(fileName).c_str(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (result != SQLITE_OK) {
    // The message is composed before closing because its text belongs to the handle. A failed open
    // usually still yields a handle, which has to be closed; it is null only when there was no
    // memory for it.
    Str message = openFailure(fileName, db);
    sqlite3_close(db);
    throw ELiteException(message);
  }
  fDB = db;
}

TLiteDatabase::~TLiteDatabase() {
  // Rollback runs as an ordinary statement, so the query hook is still called at this point.
  if (fInTrans) {
    try {
      Rollback();
    } catch (const ELiteException&) {
      // Closing the connection rolls the transaction back anyway.
    }
  }
  // close_v2 waits for statements the caller still holds instead of leaving the file open.
  sqlite3_close_v2(fDB);
}

std::unique_ptr<TLiteTable> TLiteDatabase::GetTable(const Str& sql) { return std::make_unique<TLiteTable>(*this, sql); }

std::unique_ptr<TLiteUniTable> TLiteDatabase::GetUniTable(const Str& sql) {
  return std::make_unique<TLiteUniTable>(*this, sql);
}

// The caller owns the result and must finalize it, usually by putting it in a LiteStatement at
// once.
sqlite3_stmt* TLiteDatabase::Prepare(const Str& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare16_v2(fDB, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    RaiseError(Str("Error executing SQL"), sql);
  // Text that is empty or only a comment prepares without error but gives no statement.
  if (!statement) RaiseError(Str("Could not prepare SQL statement"), sql);
  return statement;
}

// Callers come here after a successful prepare, so text that fails to parse does not reach the
// hook. A prepared query is reported once, by PrepareSQL, and not again when it is run.
void TLiteDatabase::DoQuery(const Str& sql) {
  if (FOnQuery) FOnQuery(*this, sql);
}

void TLiteDatabase::RaiseError(const Str& message, const Str& sql) const {
  int code = sqlite3_errcode(fDB);
  // Without a library error there is nothing to add to the caller's message. Otherwise code 5
  // gives the message, then "Error [5]: ..." and the quoted statement, separated by carriage
  // returns.
  if (code == SQLITE_OK) throw ELiteException(message);
  Str text(message);
  text << ".\rError [" << code << "]: " << LiteErrorStr(code) << ".\r\"" << sql << "\": "
       << Str(platform::utf8ToUtf16(sqlite3_errmsg(fDB)));
  throw ELiteException(text);
}

void TLiteDatabase::ExecSQL(const Str& sql) {
  LiteStatement statement(Prepare(sql));
  DoQuery(sql);
  SetParams(statement.get());
  if (stepOnce(statement.get()) != SQLITE_DONE) RaiseError(Str("Error executing SQL statement"), sql);
}

// Pending named parameters are not bound here; they go on waiting for the next ExecSQL with text
// or the next table.
TLiteQuery TLiteDatabase::PrepareSQL(const Str& sql) {
  TLiteQuery query{sql, Prepare(sql)};
  DoQuery(sql);
  return query;
}

void TLiteDatabase::ExecSQL(const TLiteQuery& query) {
  // An empty or released query is passed over silently here, whereas BindSQL and ReleaseSQL raise.
  if (!query.Statement) return;
  int result = sqlite3_step(query.Statement);
  // Resetting after success too lets the query be bound and run again. Bound values survive the
  // reset, so a parameter not bound anew keeps its last value.
  sqlite3_reset(query.Statement);
  if (result != SQLITE_DONE) RaiseError(Str("Error executing prepared SQL statement"), query.SQL);
}

// The library numbers parameters from 1, not 0.
void TLiteDatabase::BindSQL(const TLiteQuery& query, int index, int value) {
  if (!query.Statement) throw ELiteException(Str("Could not bind integer to prepared SQL statement"));
  sqlite3_bind_int(query.Statement, index, value);
}

void TLiteDatabase::BindSQL(const TLiteQuery& query, int index, const Str& value) {
  if (!query.Statement) throw ELiteException(Str("Could not bind string to prepared SQL statement"));
  // The library keeps its own copy: the caller's text may be gone before the statement runs.
  sqlite3_bind_text16(query.Statement, index, value.data(), static_cast<int>(value.size() * 2), SQLITE_TRANSIENT);
}

void TLiteDatabase::ReleaseSQL(TLiteQuery& query) {
  if (!query.Statement) throw ELiteException(Str("Could not release prepared SQL statement"));
  sqlite3_finalize(query.Statement);
  // Only this object is emptied: a copy of the query still holds the finalized pointer and must
  // not be used.
  query.Statement = nullptr;
}

void TLiteDatabase::UpdateBlob(const Str& sql, const bVect& data) {
  // This is a plain text search. A '?' inside a literal passes it and fails at the bind below,
  // where parameter 1 does not exist.
  if (sql.find(u'?') == Str::npos) RaiseError(Str("SQL must include a ? parameter"), sql);
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare16_v2(fDB, sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK || !prepared)
    RaiseError(Str("Could not prepare SQL statement"), sql);
  LiteStatement statement(prepared);
  DoQuery(sql);
  // A null pointer would bind NULL: an empty stream is bound as a blob of no bytes.
  int bound = data.empty() ? sqlite3_bind_zeroblob(prepared, 1, 0)
                           : sqlite3_bind_blob64(prepared, 1, data.data(), data.size(), SQLITE_TRANSIENT);
  if (bound != SQLITE_OK) RaiseError(Str("Error binding blob to database"), sql);
  if (stepOnce(prepared) != SQLITE_DONE) RaiseError(Str("Error executing SQL statement"), sql);
}

// Reads the first column of the first row. No row and a NULL value both give 0, so the caller
// cannot tell them apart.
std::int64_t TLiteDatabase::GetTableValue(const Str& sql) {
  std::unique_ptr<TLiteUniTable> table = GetUniTable(sql);
  return table->Eof() ? 0 : table->FieldAsInteger(0);
}

Str TLiteDatabase::GetTableString(const Str& sql) {
  std::unique_ptr<TLiteUniTable> table = GetUniTable(sql);
  return table->Eof() ? Str() : table->FieldAsString(0);
}

void TLiteDatabase::GetTableStrings(const Str& sql, std::vector<Str>& list) {
  // The list is emptied before the query runs; if a later row fails, it keeps the texts read up to
  // then.
  list.clear();
  for (std::unique_ptr<TLiteUniTable> table = GetUniTable(sql); !table->Eof(); table->Next())
    list.push_back(table->FieldAsString(0));
}

bool TLiteDatabase::TableExists(const Str& name) {
  // Only the type 'table' in the main schema counts, so views and temporary tables are not found.
  Str sql("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ");
  sql << quotedLiteral(asciiLower(name)) << " ";
  return GetTable(sql)->GetCount() > 0;
}

void TLiteDatabase::BeginTransaction() {
  if (fInTrans) throw ELiteException(Str("Transaction already open"));
  ExecSQL(Str("BEGIN TRANSACTION"));
  // Set after the statement has succeeded, so a failed BEGIN leaves no transaction marked as open.
  fInTrans = true;
}

void TLiteDatabase::Commit() {
  ExecSQL(Str("COMMIT"));
  // When COMMIT raises, the flag stays set: the caller can try again or roll back, and the
  // destructor will roll back if neither happens.
  fInTrans = false;
}

void TLiteDatabase::Rollback() {
  ExecSQL(Str("ROLLBACK"));
  fInTrans = false;
}

void TLiteDatabase::SetTimeout(int milliseconds) { sqlite3_busy_timeout(fDB, milliseconds); }

Str TLiteDatabase::Version() { return Str(platform::utf8ToUtf16(sqlite3_libversion())); }

std::int64_t TLiteDatabase::GetLastInsertRowID() const { return sqlite3_last_insert_rowid(fDB); }

std::int64_t TLiteDatabase::GetLastChangedRows() const { return sqlite3_total_changes64(fDB); }

int TLiteDatabase::GetRowsChanged() const { return sqlite3_changes(fDB); }

void TLiteDatabase::SetSynchronised(bool on) {
  if (on == fSync) return;
  ExecSQL(Str(on ? "PRAGMA synchronous = ON;" : "PRAGMA synchronous = OFF;"));
  fSync = on;
}

int TLiteDatabase::Backup(TLiteDatabase& target, const Str& targetName, const Str& sourceName) {
  // The names are schema names such as "main", not file names.
  sqlite3_backup* backup = sqlite3_backup_init(target.fDB, platform::utf16ToUtf8(targetName).c_str(), fDB,
                                               platform::utf16ToUtf8(sourceName).c_str());
  if (!backup) throw ELiteException(Str("Could not initialize backup"));
  // -1 copies all pages in one step. A busy or locked database is not raised but returned, and the
  // backup object is finished either way.
  int result = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  return result;
}

int TLiteDatabase::Backup(TLiteDatabase& target) { return Backup(target, Str("main"), Str("main")); }

}  // namespace Varnu
