#pragma once
// A thin object layer over SQLite's C interface: one connection, statements, named parameters
// for the next statement, transactions, blobs, backup and collations. Texts cross the library
// boundary as UTF-16; every failure raises ELiteException. One thread at a time per connection.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/Str.h"
#include "framework/bVect.h"
#include "texts/ELiteException.h"

namespace Varnu {

class TLiteDatabase;
class TLiteTable;
class TLiteUniTable;

// Called with the text of every statement before it runs.
using THookQuery = std::function<void(TLiteDatabase& sender, const Str& sql)>;

// A collation in the library's callback convention; lengths are in bytes.
using TLiteCollate = int (*)(void* userData, int length1, const void* text1, int length2, const void* text2);

// A parameter waiting for the next statement; valuetype is a fundamental type code.
struct TLiteParam {
  Str name;  // as written in the statement, with its ':', '@' or '$'
  int valuetype = SQLITE_NULL;
  std::int64_t valueinteger = 0;
  double valuefloat = 0;
  Str valuedata;
};

// A statement prepared by PrepareSQL and kept by the caller until ReleaseSQL.
struct TLiteQuery {
  Str SQL;
  sqlite3_stmt* Statement = nullptr;
};

class TLiteDatabase {
 public:
  // Opens (or creates) the file; a framework path, so '\' separates folders too.
  explicit TLiteDatabase(const Str& fileName);
  // Rolls back a transaction still open.
  ~TLiteDatabase();
  TLiteDatabase(const TLiteDatabase&) = delete;
  TLiteDatabase& operator=(const TLiteDatabase&) = delete;

  // Tables run the statement now; the caller owns them.
  std::unique_ptr<TLiteTable> GetTable(const Str& sql);
  std::unique_ptr<TLiteUniTable> GetUniTable(const Str& sql);

  // Only the first statement of the text runs.
  void ExecSQL(const Str& sql);
  TLiteQuery PrepareSQL(const Str& sql);
  void ExecSQL(const TLiteQuery& query);
  void BindSQL(const TLiteQuery& query, int index, int value);
  void BindSQL(const TLiteQuery& query, int index, const Str& value);
  // Finalizes the statement and empties the query, so it cannot be run again by mistake.
  void ReleaseSQL(TLiteQuery& query);
  // The statement must hold one '?': it receives the bytes as a blob (zero-length when empty).
  void UpdateBlob(const Str& sql, const bVect& data);

  std::int64_t GetTableValue(const Str& sql);
  Str GetTableString(const Str& sql);
  void GetTableStrings(const Str& sql, std::vector<Str>& list);
  bool TableExists(const Str& name);

  void BeginTransaction();
  void Commit();
  void Rollback();
  bool IsTransactionOpen() const { return fInTrans; }

  void SetTimeout(int milliseconds);
  static Str Version();
  std::int64_t GetLastInsertRowID() const;
  std::int64_t GetLastChangedRows() const;  // since the connection opened
  int GetRowsChanged() const;               // by the last statement
  bool Synchronised() const { return fSync; }
  void SetSynchronised(bool on);

  // For UTF-8 texts.
  void AddCustomCollate(const Str& name, TLiteCollate compare);
  // "SYSTEM": the user's locale order, for UTF-16 texts.
  void AddSystemCollate();

  // The step's result: SQLITE_DONE when every page was copied.
  int Backup(TLiteDatabase& target, const Str& targetName, const Str& sourceName);
  int Backup(TLiteDatabase& target);

  void AddParamInt(const Str& name, std::int64_t value);
  void AddParamFloat(const Str& name, double value);
  void AddParamText(const Str& name, const Str& value);
  void AddParamNull(const Str& name);
  void ParamsClear();

  void SetOnQuery(THookQuery hook) { FOnQuery = std::move(hook); }

  // For the tables of this connection.
  sqlite3_stmt* Prepare(const Str& sql);
  void DoQuery(const Str& sql);
  // Binds the pending parameters that the statement names; afterwards none are pending.
  void SetParams(sqlite3_stmt* statement);
  // The message with the library's code, its text, the statement and the library's message.
  [[noreturn]] void RaiseError(const Str& message, const Str& sql) const;

 private:
  sqlite3* fDB = nullptr;
  bool fInTrans = false;
  bool fSync = false;
  std::vector<TLiteParam> fParams;
  THookQuery FOnQuery;
};

// Finalizes a statement when it goes out of scope, whatever way that happens.
struct LiteStatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using LiteStatement = std::unique_ptr<sqlite3_stmt, LiteStatementCloser>;

}  // namespace Varnu
