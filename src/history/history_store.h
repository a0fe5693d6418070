// The history: every run kept in one SQLite file. A run is one invocation's
// record (batch mode), or one Validate All or Benchmark All of the window; its
// whole JSON record is kept beside the columns that listing, trends and
// references read, so a later schema can take up any field it has.
//
// Sound under faults: WAL journal (readers never wait for the writer), a busy
// timeout (two runs that end together both land), one transaction per run (a
// kill during the write leaves the store as it was before it). A file that is
// not a database, is damaged, is another program's, or has a newer schema is
// refused with a HistoryError naming it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/history_location.h"
#include "history/history_record.h"

namespace morvane {

class SqliteDatabase;
class SqliteError;

class HistoryError : public std::runtime_error {
 public:
  enum class TKind { Missing, NotAStore, Damaged, Newer, ReadOnly, Busy, Other };
  HistoryError(TKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  TKind Kind() const noexcept { return kind_; }

 private:
  TKind kind_;
};

// One step of the schema: the SQL that brings a store from Version - 1 to
// Version. A step may fill new columns from the kept records with SQLite's
// json_extract (see the results' block and entry columns).
struct HistoryMigration {
  int Version;
  const char* Sql;
};
// The program's own steps, oldest first; the last one's version is the
// schema this program writes.
std::span<const HistoryMigration> HistoryMigrations();
int HistorySchemaVersion();

// A line of `history`.
struct StoredRun {
  int64_t Id = 0;
  RunColumns Columns;
  std::string Source;  // "run" or "import FILE"
};

// A contestant's benchmark in a run, with its run's facts, for trends.
struct StoredBenchmark {
  int64_t RunId = 0;
  std::string TimeUtc, Machine, Build;
  int Block = 0;
  ResultColumns Result;
};

class HistoryStore {
 public:
  enum class TAccess {
    Write,  // created where missing (with the user's data folder), schema brought up to date
    Read,   // a missing store is HistoryError::Missing; a read-only one is read
  };
  HistoryStore(const HistoryLocation& location, TAccess access);
  // A store with the given schema steps instead of the program's own.
  HistoryStore(const HistoryLocation& location, TAccess access, std::span<const HistoryMigration> migrations);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  const std::string& Path() const noexcept { return path_; }
  // Why nothing can be added, naming the store ("... cannot take runs: it is
  // read-only (mode 0444)"); empty when runs can be added.
  std::string ReadOnlyMessage() const;

  // Adds a record as one run, in one transaction; the rows of loaded
  // contestants get their library's digest (by origin path) in the columns and
  // the kept record. A record that is kept already (the same before the
  // digests) is not added again: its run's id comes back, not new.
  struct Added {
    int64_t Id = 0;
    bool New = false;
  };
  Added Add(const nlohmann::ordered_json& record, const std::string& source,
            const std::map<std::string, std::string>& library_sha256 = {});

  // Oldest first is the order of time, then of id; Runs() lists newest first.
  std::vector<StoredRun> Runs();
  std::optional<StoredRun> Run(int64_t id);
  std::vector<ResultColumns> Results(int64_t id);
  // The kept JSON record, as stored.
  std::string Record(int64_t id);
  // Every contestant name in the store, sorted.
  std::vector<std::string> Names();
  // The benchmarks of one contestant, oldest first.
  std::vector<StoredBenchmark> Benchmarks(const std::string& name);
  // The runs that hold a Benchmark All, oldest first; only those of name at
  // or after since_utc when given.
  std::vector<int64_t> BenchmarkRuns(const std::optional<std::string>& name = std::nullopt,
                                     const std::optional<std::string>& since_utc = std::nullopt);

 private:
  void Open(const HistoryLocation& location, TAccess access, std::span<const HistoryMigration> migrations);
  // Opens the connection, checks whose store it is and brings its schema up
  // to date; raises SqliteError.
  void Connect(int flags, bool write, std::span<const HistoryMigration> migrations);
  void SwitchToWriteAheadLog();
  void Migrate(std::span<const HistoryMigration> migrations);
  [[noreturn]] void Raise(const SqliteError& error, const char* doing) const;

  std::string path_;
  std::string read_only_because_;
  std::unique_ptr<SqliteDatabase> database_;
};

}  // namespace morvane
