// A thin owner of SQLite's C interface: a connection, prepared statements and
// transactions, each released with its owner; every failure raises
// SqliteError with SQLite's result code and message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  // The primary result code (SQLITE_BUSY, SQLITE_CORRUPT, ...).
  int Code() const noexcept { return code_ & 0xFF; }

 private:
  int code_;
};

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* database, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters count from 1, as in SQL's "?1".
  SqliteStatement& Bind(int index, int64_t value);
  SqliteStatement& Bind(int index, double value);
  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& BindNull(int index);

  // True while there is a row to read; false once the statement is done.
  bool Step();
  // Makes the statement ready to run again with new parameters.
  void Reset();

  // Columns count from 0.
  bool IsNull(int column) const;
  int64_t Integer(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;

 private:
  sqlite3* database_;
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteDatabase {
 public:
  // flags as sqlite3_open_v2 takes them. Raises SqliteError naming the file.
  SqliteDatabase(const std::string& path, int flags);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs one or more statements that return nothing the caller reads.
  void Execute(const std::string& sql);
  SqliteStatement Prepare(std::string_view sql) { return SqliteStatement(database_, sql); }
  // The single value of a query of one row and one column.
  int64_t QueryInteger(std::string_view sql);
  std::string QueryText(std::string_view sql);
  int64_t LastInsertId() const { return sqlite3_last_insert_rowid(database_); }
  // How long a statement waits for another connection's lock before it fails
  // with SQLITE_BUSY.
  void SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(database_, milliseconds); }

 private:
  sqlite3* database_ = nullptr;
};

// BEGIN IMMEDIATE on creation (the write lock is taken at once, so a busy
// store waits in the busy handler rather than failing half-way), ROLLBACK on
// destruction unless Commit() ran.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& database);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void Commit();

 private:
  SqliteDatabase& database_;
  bool open_ = true;
};

}  // namespace morvane
