/*
 * Wraps SQLite's C calls so that a failing result code becomes a SqliteError and handles are
 * released by destructors. A statement is prepared from a connection, bound, stepped and then read
 * by column; the single-value queries run that same path. A transaction object spans the
 * statements between its creation and Commit, and undoes them if it is destroyed first.
 */
#include "history/sqlite_database.h"

#include <utility>

namespace morvane {

namespace {

// sqlite3_errmsg describes the connection's latest call, so this has to run before any other call
// on it.
[[noreturn]] void Raise(sqlite3* database, int code) { throw SqliteError(code, sqlite3_errmsg(database)); }

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* database, std::string_view sql) : database_(database) {
  // Only the first statement in sql is compiled, as no tail pointer is taken; Execute is the one
  // for several.
  const int code = sqlite3_prepare_v2(database_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
  if (code != SQLITE_OK) Raise(database_, code);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

// The source keeps a null statement, which sqlite3_finalize ignores, so the handle is finalized
// once.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : database_(other.database_), statement_(std::exchange(other.statement_, nullptr)) {}

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
  const int code = sqlite3_bind_int64(statement_, index, value);
  if (code != SQLITE_OK) Raise(database_, code);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, double value) {
  const int code = sqlite3_bind_double(statement_, index, value);
  if (code != SQLITE_OK) Raise(database_, code);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's view may end before Step.
  const int code =
      sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (code != SQLITE_OK) Raise(database_, code);
  return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
  const int code = sqlite3_bind_null(statement_, index);
  if (code != SQLITE_OK) Raise(database_, code);
  return *this;
}

bool SqliteStatement::Step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  Raise(database_, code);
}

void SqliteStatement::Reset() {
  // The returned code would only repeat the failure of the last Step, which has been raised
  // already.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

int64_t SqliteStatement::Integer(int column) const { return sqlite3_column_int64(statement_, column); }

double SqliteStatement::Real(int column) const { return sqlite3_column_double(statement_, column); }

std::string SqliteStatement::Text(int column) const {
  // The text is fetched before its byte count, since the fetch may convert the value and change
  // its size. NULL comes back as an empty string; IsNull tells the two apart.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}

SqliteDatabase::SqliteDatabase(const std::string& path, int flags) {
  // Extended codes are kept in the error, and Code() masks them: 517 & 0xFF is 5, SQLITE_BUSY.
  const int code = sqlite3_open_v2(path.c_str(), &database_, flags | SQLITE_OPEN_EXRESCODE, nullptr);
  if (code != SQLITE_OK) {
    const SqliteError error(code, sqlite3_errstr(code));
    // A failed open can still hand out a connection, and the destructor does not run when the
    // constructor throws.
    sqlite3_close_v2(database_);
    throw error;
  }
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(database_); }

void SqliteDatabase::Execute(const std::string& sql) {
  const int code = sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) Raise(database_, code);
}

int64_t SqliteDatabase::QueryInteger(std::string_view sql) {
  SqliteStatement statement = Prepare(sql);
  // No row reads as 0, the same as a stored 0.
  return statement.Step() ? statement.Integer(0) : 0;
}

std::string SqliteDatabase::QueryText(std::string_view sql) {
  SqliteStatement statement = Prepare(sql);
  return statement.Step() ? statement.Text(0) : std::string();
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& database) : database_(database) {
  database_.Execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
  if (!open_) return;
  try {
    database_.Execute("ROLLBACK");
  } catch (const SqliteError&) {
    // SQLite rolls back by itself after some errors; nothing is left to undo.
  }
}

void SqliteTransaction::Commit() {
  database_.Execute("COMMIT");
  // Cleared only after COMMIT succeeded; if it throws, the destructor still rolls back.
  open_ = false;
}

}  // namespace morvane
