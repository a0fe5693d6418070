/*
 * Keeps each run's JSON record in an SQLite file, with columns beside it for listing and
 * searching. Opening checks the path, the file header and whether it can be written; then Connect
 * verifies whose database it is and its schema version before it changes anything, and Migrate
 * brings an old schema up to date. Add writes a run, its record and its result rows in one
 * transaction, and the read methods query those tables. SQLite's errors go through Raise, which
 * turns them into a HistoryError. The column lists, the readers and Add's bindings depend on one
 * shared order.
 */
#include "history/history_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "history/sha256.h"
#include "history/sqlite_database.h"
#include "platform/file_replacement.h"

namespace morvane {

namespace {

using json = nlohmann::ordered_json;

// "MBVH" in the database header tells this program's stores from other
// SQLite files.
constexpr int64_t kApplicationId = 0x4D425648;
// A run that ends while another writes waits this long before giving up.
constexpr int kBusyTimeoutMs = 10000;

// Steps must stand in rising Version order: the last entry gives the latest version, and Migrate
// runs them as listed. A store already at a version skips that step, so a schema change belongs in
// a new step; an edit here would not reach existing stores. Deleting a runs row takes its records
// and results rows with it through the cascades.
const HistoryMigration kMigrations[] = {
    {1, R"sql(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  time_utc TEXT NOT NULL,
  kind TEXT NOT NULL,
  host TEXT NOT NULL,
  cpu_string TEXT NOT NULL,
  cpu_name TEXT NOT NULL,
  operating_system TEXT NOT NULL,
  program TEXT NOT NULL,
  version TEXT NOT NULL,
  memory_manager TEXT NOT NULL,
  build_type TEXT NOT NULL,
  compiler TEXT NOT NULL,
  contestants INTEGER NOT NULL,
  summary TEXT NOT NULL,
  source TEXT NOT NULL,
  fingerprint TEXT NOT NULL UNIQUE
);
CREATE INDEX runs_in_time ON runs (time_utc, id);
CREATE TABLE records (
  run_id INTEGER PRIMARY KEY REFERENCES runs (id) ON DELETE CASCADE,
  record TEXT NOT NULL
);
-- block and entry place a row in its record: runs[block - 1].contestants[entry].
CREATE TABLE results (
  run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
  block INTEGER NOT NULL,
  entry INTEGER NOT NULL,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  position INTEGER,
  origin TEXT NOT NULL,
  library_sha256 TEXT,
  instruction_set TEXT NOT NULL,
  verdict TEXT NOT NULL,
  failed_check INTEGER,
  error TEXT NOT NULL,
  score1 INTEGER,
  score2 INTEGER,
  total INTEGER,
  total_minimum REAL,
  total_median REAL,
  total_maximum REAL,
  total_mad REAL,
  relative_spread REAL,
  unstable INTEGER NOT NULL,
  unstable_cause TEXT NOT NULL,
  PRIMARY KEY (run_id, block, entry)
) WITHOUT ROWID;
CREATE INDEX results_by_name ON results (name, kind);
)sql"},
};

// ReadRun fetches these by position, id at 0 to source at 14, so both change together. The
// fingerprint is left out, as only Add uses it.
constexpr const char* kRunColumns =
    "id, time_utc, kind, host, cpu_string, cpu_name, operating_system, program, version, memory_manager, "
    "build_type, compiler, contestants, summary, source";
// This order is shared by ReadResult's offsets 0 to 20, Add's parameters ?2 to ?22, and the SELECT
// lists. A new column needs all of them to agree, and a migration step.
constexpr const char* kResultColumnNames[] = {
    "block",         "entry",          "kind",          "name",         "position",      "origin",
    "library_sha256", "instruction_set", "verdict",      "failed_check", "error",         "score1",
    "score2",        "total",          "total_minimum", "total_median", "total_maximum", "total_mad",
    "relative_spread", "unstable",     "unstable_cause"};

// The result columns in ReadResult's order, each name after prefix.
std::string ResultColumnList(const std::string& prefix = "") {
  // With "s." this gives "s.block, s.entry, ...". A join with runs needs the prefix, because both
  // tables have a kind column.
  std::string list;
  for (const char* name : kResultColumnNames) list += (list.empty() ? "" : ", ") + prefix + name;
  return list;
}

StoredRun ReadRun(const SqliteStatement& row) {
  StoredRun run;
  run.Id = row.Integer(0);
  RunColumns& c = run.Columns;
  c.TimeUtc = row.Text(1);
  c.Kind = row.Text(2);
  c.Host = row.Text(3);
  c.CpuString = row.Text(4);
  c.CpuName = row.Text(5);
  c.OperatingSystem = row.Text(6);
  c.Program = row.Text(7);
  c.Version = row.Text(8);
  c.MemoryManager = row.Text(9);
  c.BuildType = row.Text(10);
  c.Compiler = row.Text(11);
  c.Contestants = row.Integer(12);
  c.Summary = row.Text(13);
  run.Source = row.Text(14);
  return run;
}

// first is the query's column where the results part starts: 0 in Results, 7 in Benchmarks after
// its seven runs columns. The two lambdas add it themselves, so they take the bare offset.
ResultColumns ReadResult(const SqliteStatement& row, int first) {
  const auto integer = [&](int column) {
    return row.IsNull(first + column) ? std::nullopt : std::optional<int64_t>(row.Integer(first + column));
  };
  const auto real = [&](int column) {
    return row.IsNull(first + column) ? std::nullopt : std::optional<double>(row.Real(first + column));
  };
  ResultColumns r;
  r.Block = static_cast<int>(row.Integer(first));
  r.Entry = static_cast<int>(row.Integer(first + 1));
  r.Kind = row.Text(first + 2);
  r.Name = row.Text(first + 3);
  r.Position = integer(4);
  r.Origin = row.Text(first + 5);
  r.LibrarySha256 = row.Text(first + 6);
  r.InstructionSet = row.Text(first + 7);
  r.Verdict = row.Text(first + 8);
  r.FailedCheck = integer(9);
  r.Error = row.Text(first + 10);
  r.Score1 = integer(11);
  r.Score2 = integer(12);
  r.Total = integer(13);
  r.TotalMinimum = real(14);
  r.TotalMedian = real(15);
  r.TotalMaximum = real(16);
  r.TotalMad = real(17);
  r.RelativeSpread = real(18);
  r.Unstable = row.Integer(first + 19) != 0;
  r.UnstableCause = row.Text(first + 20);
  return r;
}

template <typename T>
void BindOptional(SqliteStatement& statement, int index, const std::optional<T>& value) {
  if (value)
    statement.Bind(index, *value);
  else
    statement.BindNull(index);
}

// Used for library_sha256, the one text column that may be NULL. The other texts are NOT NULL and
// keep an empty string.
void BindNullable(SqliteStatement& statement, int index, const std::string& text) {
  if (text.empty())
    statement.BindNull(index);
  else
    statement.Bind(index, text);
}

// A text that is not valid UTF-8 (a loaded contestant's message) is kept with
// its bad bytes replaced, rather than costing the record.
std::string Dump(const json& record) { return record.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string Quoted(const std::string& path) { return "history store \"" + path + "\""; }

// The first 16 bytes of every SQLite database.
bool HasSqliteHeader(const std::string& path) {
  static const char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  std::ifstream file(path, std::ios::binary);
  char header[16] = {};
  file.read(header, sizeof(header));
  // A file shorter than 16 bytes gives a smaller gcount and is refused without a comparison.
  return file.gcount() == sizeof(header) && std::equal(header, header + sizeof(header), kHeader);
}

std::string ParentFolder(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

// Why a store there cannot be written: the file, or its folder, which must
// take the journal files beside it ("it is read-only (mode 0444)"). Empty
// when it can.
std::string WhyReadOnly(const std::string& path, bool exists) {
  const auto phrase = [](std::string refusal) {
    if (!refusal.empty() && refusal.back() == '.') refusal.pop_back();
    return refusal;
  };
  struct stat info {};
  if (exists && stat(path.c_str(), &info) == 0) {
    const std::string file = phrase(WhyNotWritable(path, info, W_OK));
    if (!file.empty()) return "it " + file;
  }
  const std::string folder = ParentFolder(path);
  if (stat(folder.c_str(), &info) != 0) return "its folder \"" + folder + "\" cannot be read";
  // Making files in a folder takes search permission as well as write permission. A writable store
  // in a folder without them is still treated as read-only.
  const std::string refusal = phrase(WhyNotWritable(folder, info, W_OK | X_OK));
  return refusal.empty() ? "" : "its folder \"" + folder + "\" " + refusal;
}

}  // namespace

std::span<const HistoryMigration> HistoryMigrations() { return kMigrations; }
int HistorySchemaVersion() { return kMigrations[std::size(kMigrations) - 1].Version; }

HistoryStore::HistoryStore(const HistoryLocation& location, TAccess access)
    : HistoryStore(location, access, HistoryMigrations()) {}

HistoryStore::HistoryStore(const HistoryLocation& location, TAccess access,
                           std::span<const HistoryMigration> migrations) {
  Open(location, access, migrations);
}

HistoryStore::~HistoryStore() = default;

// Checks run from file tests to the connection, each with a fitting error kind, so a path that
// cannot be a store fails before SQLite touches it. A file that exists but cannot be written is
// still opened, read-only; one that must be created and cannot is an error.
void HistoryStore::Open(const HistoryLocation& location, TAccess access,
                        std::span<const HistoryMigration> migrations) {
  namespace fs = std::filesystem;
  path_ = location.Path;
  if (location.Off()) throw HistoryError(HistoryError::TKind::Other, "the history is off (" + location.OffBecause + ")");
  std::error_code error;
  const bool exists = fs::exists(path_, error);
  if (!exists && access == TAccess::Read)
    throw HistoryError(HistoryError::TKind::Missing, Quoted(path_) + ": no runs kept yet (the file does not exist)");
  if (exists && !fs::is_regular_file(path_, error))
    throw HistoryError(HistoryError::TKind::NotAStore, Quoted(path_) + " is not a file");
  // An empty file is a database without tables yet, as SQLite sees it.
  if (exists && fs::file_size(path_, error) > 0 && !HasSqliteHeader(path_))
    throw HistoryError(HistoryError::TKind::NotAStore, Quoted(path_) + " is not an SQLite database");
  // The error is not looked at here, because the folder test that follows catches a failure. For a
  // path that was named, no folder is made, so a mistyped one is reported instead of created.
  if (!exists && location.IsDefault) fs::create_directories(ParentFolder(path_), error);
  if (!exists && !fs::is_directory(ParentFolder(path_), error))
    throw HistoryError(HistoryError::TKind::Other,
                       Quoted(path_) + " cannot be made: its folder \"" + ParentFolder(path_) + "\" does not exist");
  // Comes after the folders are made, since it examines the parent folder.
  read_only_because_ = WhyReadOnly(path_, exists);
  if (!exists && !read_only_because_.empty())
    throw HistoryError(HistoryError::TKind::ReadOnly, Quoted(path_) + " cannot be made: " + read_only_because_);

  const bool write = read_only_because_.empty();
  // The mode follows what the file allows, not what was asked: a Read on a writable store opens it
  // read-write, so that Connect can migrate it. Only Write may create the file.
  int flags = write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  if (write && access == TAccess::Write) flags |= SQLITE_OPEN_CREATE;
  try {
    Connect(flags, write, migrations);
  } catch (const SqliteError& sqlite_error) {
    Raise(sqlite_error, "open");
  }
}

// Order matters here: identity and version are checked first, then the journal mode and foreign
// keys are set, and the migration comes last. SQLite ignores a change of foreign_keys inside a
// transaction and cannot switch to WAL in one, so both must precede Migrate.
void HistoryStore::Connect(int flags, bool write, std::span<const HistoryMigration> migrations) {
  database_ = std::make_unique<SqliteDatabase>(path_, flags);
  // Set before the first statement, so that the query below waits for a busy store too.
  database_->SetBusyTimeout(kBusyTimeoutMs);
  // Whose it is and which schema it has, before anything is changed; read in
  // one statement, so that another process's migration is seen whole or not.
  int64_t application = 0, version = 0, tables = 0;
  {
    SqliteStatement facts = database_->Prepare(
        "SELECT (SELECT application_id FROM pragma_application_id), (SELECT user_version FROM pragma_user_version),"
        " (SELECT count(*) FROM sqlite_schema)");
    facts.Step();
    application = facts.Integer(0);
    version = facts.Integer(1);
    tables = facts.Integer(2);
  }  // its read transaction ends here, before the journal mode changes
  // A fresh or empty file has version 0 and no tables, and passes as a store to be. Anything else
  // must carry this program's id.
  if (application != kApplicationId && (version != 0 || tables != 0))
    throw HistoryError(HistoryError::TKind::NotAStore,
                       Quoted(path_) + " is an SQLite database of another program, not a history store");
  const int latest = migrations.empty() ? 0 : migrations.back().Version;
  if (version > latest)
    throw HistoryError(HistoryError::TKind::Newer, Quoted(path_) + " has schema version " + std::to_string(version) +
                                                       ", newer than this program knows (" + std::to_string(latest) +
                                                       "); a newer MorvaneBV reads it");
  if (write) {
    SwitchToWriteAheadLog();
    // In WAL mode a process that dies never harms the store; NORMAL only
    // risks the last run on a power loss, and saves a flush per run.
    database_->Execute("PRAGMA synchronous = NORMAL");
  }
  database_->Execute("PRAGMA foreign_keys = ON");
  if (version < latest) {
    if (!write)
      throw HistoryError(HistoryError::TKind::ReadOnly,
                         Quoted(path_) + " needs an update of its schema, but " + read_only_because_);
    Migrate(migrations);
  }
}

// Switching a new store's journal needs it alone for a moment. When several
// first runs open it at once, SQLite answers busy at once rather than through
// the busy handler (waiting there could deadlock), so the wait is ours.
void HistoryStore::SwitchToWriteAheadLog() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    try {
      database_->Execute("PRAGMA journal_mode = WAL");
      return;
    } catch (const SqliteError& error) {
      const bool busy = error.Code() == SQLITE_BUSY || error.Code() == SQLITE_LOCKED;
      // Other errors leave at once. A busy answer is retried every 5 ms until the deadline of 10
      // s, then rethrown for Raise to report as Busy.
      if (!busy || std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string HistoryStore::ReadOnlyMessage() const {
  return read_only_because_.empty() ? "" : Quoted(path_) + " cannot take runs: " + read_only_because_;
}

void HistoryStore::Migrate(std::span<const HistoryMigration> migrations) {
  SqliteTransaction transaction(*database_);
  // Read again under the write lock: another process may have done it meanwhile.
  const int64_t version = database_->QueryInteger("PRAGMA user_version");
  for (const HistoryMigration& step : migrations) {
    // A store at version 1 with steps 1 to 3 runs 2 and 3. If another process has finished the
    // migration, each step is skipped.
    if (step.Version <= version) continue;
    database_->Execute(step.Sql);
    database_->Execute("PRAGMA user_version = " + std::to_string(step.Version));
  }
  database_->Execute("PRAGMA application_id = " + std::to_string(kApplicationId));
  // The one commit makes the tables, the version and the application id appear together, so no
  // other process sees a schema half changed.
  transaction.Commit();
}

// Each branch throws, so the catch blocks that call this need no return after it. doing fills only
// the general message: "open" gives "cannot open the history store ...".
void HistoryStore::Raise(const SqliteError& error, const char* doing) const {
  using TKind = HistoryError::TKind;
  const std::string said = " (SQLite: " + std::string(error.what()) + ")";
  switch (error.Code()) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      throw HistoryError(TKind::Damaged, Quoted(path_) + " is damaged" + said +
                                             "; move it away and a new one is started");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw HistoryError(TKind::Busy, Quoted(path_) + " stayed busy with another run for " +
                                          std::to_string(kBusyTimeoutMs / 1000) + " s" + said);
    case SQLITE_READONLY:
      throw HistoryError(TKind::ReadOnly, Quoted(path_) + " is read-only" + said);
    default:
      throw HistoryError(TKind::Other, "cannot " + std::string(doing) + " the " + Quoted(path_) + said);
  }
}

// Stores the same record only once. One already kept returns its existing id with false, a new one
// its new id with true, so repeating an import adds nothing.
HistoryStore::Added HistoryStore::Add(const json& record, const std::string& source,
                                         const std::map<std::string, std::string>& library_sha256) {
  if (!read_only_because_.empty()) throw HistoryError(HistoryError::TKind::ReadOnly, ReadOnlyMessage());
  // Taken from the record as given, before the digests go in, so the same record is recognised
  // even if its libraries' digests are different or missing the next time.
  const std::string fingerprint = Sha256Hex(Dump(record));
  json kept = record;
  if (kept.contains("runs") && kept["runs"].is_array())
    for (json& run : kept["runs"])
      if (run.is_object() && run.contains("contestants") && run["contestants"].is_array())
        for (json& row : run["contestants"]) {
          // Rows without a text origin have no key into library_sha256, so they stay as they are.
          // A digest that is found replaces one already in the row.
          if (!row.is_object() || !row.contains("origin") || !row["origin"].is_string()) continue;
          const auto digest = library_sha256.find(row["origin"].get<std::string>());
          if (digest != library_sha256.end()) row["library_sha256"] = digest->second;
        }
  // Both come from kept, not record, so that the new digests reach the columns. They are ready
  // before the transaction begins, which then spans only database work.
  const RunColumns run = RunColumnsOf(kept);
  const std::vector<ResultColumns> results = ResultColumnsOf(kept);
  try {
    SqliteTransaction transaction(*database_);
    SqliteStatement known = database_->Prepare("SELECT id FROM runs WHERE fingerprint = ?1");
    known.Bind(1, fingerprint);
    // Leaves without a commit, as nothing has been written. Search and insert share the
    // transaction, and the UNIQUE fingerprint would refuse a duplicate in any case.
    if (known.Step()) return {known.Integer(0), false};

    SqliteStatement insert_run = database_->Prepare(
        "INSERT INTO runs (time_utc, kind, host, cpu_string, cpu_name, operating_system, program, version, "
        "memory_manager, build_type, compiler, contestants, summary, source, fingerprint) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    int index = 0;
    for (const std::string* text : {&run.TimeUtc, &run.Kind, &run.Host, &run.CpuString, &run.CpuName,
                                    &run.OperatingSystem, &run.Program, &run.Version, &run.MemoryManager,
                                    &run.BuildType, &run.Compiler})
      insert_run.Bind(++index, *text);
    insert_run.Bind(12, run.Contestants).Bind(13, run.Summary).Bind(14, source).Bind(15, fingerprint);
    insert_run.Step();
    // The run goes in first because the other two tables refer to its id, and foreign keys are
    // enforced.
    const int64_t id = database_->LastInsertId();

    SqliteStatement insert_record = database_->Prepare("INSERT INTO records (run_id, record) VALUES (?1, ?2)");
    insert_record.Bind(1, id).Bind(2, Dump(kept));
    insert_record.Step();

    SqliteStatement insert_result = database_->Prepare("INSERT INTO results (run_id, " + ResultColumnList() +
                                                       ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                                                       "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)");
    for (const ResultColumns& r : results) {
      // One statement serves all rows. It must be reset before it can be bound again, and since
      // SQLite keeps old values through a reset, each of the 22 parameters is bound anew, with
      // NULL for a missing one.
      insert_result.Reset();
      insert_result.Bind(1, id).Bind(2, int64_t{r.Block}).Bind(3, int64_t{r.Entry}).Bind(4, r.Kind).Bind(5, r.Name);
      BindOptional(insert_result, 6, r.Position);
      insert_result.Bind(7, r.Origin);
      BindNullable(insert_result, 8, r.LibrarySha256);
      insert_result.Bind(9, r.InstructionSet).Bind(10, r.Verdict);
      BindOptional(insert_result, 11, r.FailedCheck);
      insert_result.Bind(12, r.Error);
      BindOptional(insert_result, 13, r.Score1);
      BindOptional(insert_result, 14, r.Score2);
      BindOptional(insert_result, 15, r.Total);
      BindOptional(insert_result, 16, r.TotalMinimum);
      BindOptional(insert_result, 17, r.TotalMedian);
      BindOptional(insert_result, 18, r.TotalMaximum);
      BindOptional(insert_result, 19, r.TotalMad);
      BindOptional(insert_result, 20, r.RelativeSpread);
      insert_result.Bind(21, int64_t{r.Unstable}).Bind(22, r.UnstableCause);
      insert_result.Step();
    }
    // Nothing is kept before this commit, so the run, its record and its results are stored
    // together or not at all.
    transaction.Commit();
    return {id, true};
  } catch (const SqliteError& error) {
    Raise(error, "add a run to");
  }
}

// Newest first, with the higher id first among equal times. Times are compared as text, which fits
// ISO 8601 in one format; a run without a time holds "" and comes last.
std::vector<StoredRun> HistoryStore::Runs() {
  try {
    SqliteStatement query =
        database_->Prepare(std::string("SELECT ") + kRunColumns + " FROM runs ORDER BY time_utc DESC, id DESC");
    std::vector<StoredRun> runs;
    while (query.Step()) runs.push_back(ReadRun(query));
    return runs;
  } catch (const SqliteError& error) {
    Raise(error, "read");
  }
}

std::optional<StoredRun> HistoryStore::Run(int64_t id) {
  try {
    SqliteStatement query = database_->Prepare(std::string("SELECT ") + kRunColumns + " FROM runs WHERE id = ?1");
    query.Bind(1, id);
    if (!query.Step()) return std::nullopt;
    return ReadRun(query);
  } catch (const SqliteError& error) {
    Raise(error, "read");
  }
}

// The order by block and entry restores the record's own. An unknown id and a run without
// contestants both give an empty list.
std::vector<ResultColumns> HistoryStore::Results(int64_t id) {
  try {
    SqliteStatement query = database_->Prepare("SELECT " + ResultColumnList() +
                                               " FROM results WHERE run_id = ?1 ORDER BY block, entry");
    query.Bind(1, id);
    std::vector<ResultColumns> results;
    while (query.Step()) results.push_back(ReadResult(query, 0));
    return results;
  } catch (const SqliteError& error) {
    Raise(error, "read");
  }
}

std::string HistoryStore::Record(int64_t id) {
  try {
    SqliteStatement query = database_->Prepare("SELECT record FROM records WHERE run_id = ?1");
    query.Bind(1, id);
    return query.Step() ? query.Text(0) : std::string();
  } catch (const SqliteError& error) {
    Raise(error, "read");
  }
}

std::vector<std::string> HistoryStore::Names() {
  try {
    SqliteStatement query = database_->Prepare("SELECT DISTINCT name FROM results ORDER BY name");
    std::vector<std::string> names;
    while (query.Step()) names.push_back(query.Text(0));
    return names;
  } catch (const SqliteError& error) {
    Raise(error, "read");
  }
}

// Oldest first, the reverse of Runs. A run that measured the name in several benchmark blocks
// gives an entry for each, told apart by Block.
std::vector<StoredBenchmark> HistoryStore::Benchmarks(const std::string& name) {
  try {
    SqliteStatement query = database_->Prepare(
        "SELECT r.id, r.time_utc, r.host, r.cpu_string, r.version, r.memory_manager, r.build_type, " +
        ResultColumnList("s.") +
        " FROM results s JOIN runs r ON r.id = s.run_id WHERE s.name = ?1 AND s.kind = 'benchmark'"
        " ORDER BY r.time_utc, r.id, s.block, s.entry");
    query.Bind(1, name);
    std::vector<StoredBenchmark> benchmarks;
    while (query.Step()) {
      StoredBenchmark benchmark;
      benchmark.RunId = query.Integer(0);
      benchmark.TimeUtc = query.Text(1);
      benchmark.Machine = MachineName(query.Text(2), query.Text(3));
      benchmark.Build = BuildName(query.Text(4), query.Text(5), query.Text(6));
      benchmark.Result = ReadResult(query, 7);
      benchmark.Block = benchmark.Result.Block;
      benchmarks.push_back(std::move(benchmark));
    }
    return benchmarks;
  } catch (const SqliteError& error) {
    Raise(error, "read");
  }
}

std::vector<int64_t> HistoryStore::BenchmarkRuns(const std::optional<std::string>& name,
                                                 const std::optional<std::string>& since_utc) {
  try {
    // A parameter that is not bound is NULL in SQLite, so an absent name or since_utc switches its
    // own condition off. EXISTS lists a run once however many of its rows match, where a join
    // would repeat it.
    SqliteStatement query = database_->Prepare(
        "SELECT r.id FROM runs r WHERE EXISTS (SELECT 1 FROM results s WHERE s.run_id = r.id AND"
        " s.kind = 'benchmark' AND (?1 IS NULL OR s.name = ?1)) AND (?2 IS NULL OR r.time_utc >= ?2)"
        " ORDER BY r.time_utc, r.id");
    if (name) query.Bind(1, *name);
    // Compared as text and inclusive: a bare day sorts before a longer time on that day, so the
    // whole day is taken in.
    if (since_utc) query.Bind(2, *since_utc);
    std::vector<int64_t> ids;
    while (query.Step()) ids.push_back(query.Integer(0));
    return ids;
  } catch (const SqliteError& error) {
    Raise(error, "read");
  }
}

}  // namespace morvane
