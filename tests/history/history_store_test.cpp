/*
 * Drives HistoryStore against real SQLite files in a temporary folder: adding and listing runs,
 * reading records back, refusing unusable files, read-only stores and schema migrations. Several
 * tests fill a store in an inner scope and open the file again afterwards, so that what they check
 * has been through the file. SqliteDatabase goes past the store, to put a file into a state the
 * store would not make itself or to look at a column directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "history/history_store.h"
#include "history/sqlite_database.h"
#include "support/history_fixtures.h"
#include "support/temporary_folder.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class HistoryStoreTest : public TemporaryFolderTest {
 protected:
  // These locations are not marked as the default, so the store may make the file but not its
  // folder. The data folder test builds its own location to get the other behaviour.
  HistoryLocation At(const std::string& name) const { return {PathOf(name), "", false}; }
  HistoryLocation Location() const { return At("history.sqlite"); }
  // Only time and host tell two of these records apart, and a record that is already stored is not
  // added again, so a test that wants several runs must vary one of them.
  static json Benchmark(const std::string& time, const std::string& host = "here") {
    return Json(BenchmarkInvocation(time, host, {{"StringReplace_REF_PAS_1", 300}, {"Loaded", 90, "/lib/fast.so"}}));
  }
};

TEST_F(HistoryStoreTest, ARunKeepsItsColumnsItsWholeRecordAndTheLibrarysDigest) {
  json record = Benchmark("2026-01-02T03:04:05Z");
  // Fields of later records that no column knows yet.
  record["counts"] = {{"matches", 7}};
  record["runs"][0]["contestants"][1]["verified"] = true;
  int64_t id = 0;
  {
    HistoryStore store(Location(), HistoryStore::TAccess::Write);
    // The digest is looked up by library path. It reaches the contestant whose origin is that
    // path, while the built-in one keeps an empty digest.
    const HistoryStore::Added added = store.Add(record, "run", {{"/lib/fast.so", std::string(64, 'a')}});
    EXPECT_TRUE(added.New);
    id = added.Id;
    // The same record again is the same run.
    const HistoryStore::Added again = store.Add(record, "import again.json");
    // The second add brought another source and no digest, yet it finds the first run, so neither
    // is part of what makes two records the same.
    EXPECT_FALSE(again.New);
    EXPECT_EQ(again.Id, id);
  }
  HistoryStore store(Location(), HistoryStore::TAccess::Read);
  const std::vector<StoredRun> runs = store.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Columns.Kind, "benchmark + counts");
  EXPECT_EQ(runs[0].Columns.Summary, "fastest Loaded 90");
  // The repeated add did not replace the source of the first.
  EXPECT_EQ(runs[0].Source, "run");
  const std::vector<ResultColumns> results = store.Results(id);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].LibrarySha256, "");
  EXPECT_EQ(results[1].LibrarySha256, std::string(64, 'a'));
  EXPECT_EQ(results[1].Total, 90);
  EXPECT_EQ(results[1].TotalMaximum, 100);
  json kept = json::parse(store.Record(id));
  EXPECT_EQ(kept["runs"][0]["contestants"][1]["library_sha256"], std::string(64, 'a'));
  // The digest is the one thing the store adds to the record. With it taken out, the rest must be
  // equal, including the fields without a column; ordered_json also compares the order of the
  // keys.
  kept["runs"][0]["contestants"][1].erase("library_sha256");
  EXPECT_EQ(kept, record);
}

TEST_F(HistoryStoreTest, RunsAreListedNewestFirstAndReferencesCountBenchmarkRunsOldestFirst) {
  HistoryStore store(Location(), HistoryStore::TAccess::Write);
  const int64_t late = store.Add(Benchmark("2026-03-01T00:00:00Z"), "run").Id;
  // An older record imported afterwards goes before it in time.
  const int64_t early = store.Add(Benchmark("2026-01-01T00:00:00Z"), "import old.json").Id;
  const int64_t validation =
      store.Add(Json(ValidationInvocation("2026-04-01T00:00:00Z", "here", {{"StringReplace_REF_PAS_1", 1}})), "run").Id;
  std::vector<int64_t> listed;
  for (const StoredRun& run : store.Runs()) listed.push_back(run.Id);
  // The order comes from the time in the record, not from the id: early was added after late but
  // is listed behind it.
  EXPECT_EQ(listed, (std::vector<int64_t>{validation, late, early}));
  // The validation run is newer than both but holds no benchmark, so it cannot serve as a
  // reference.
  EXPECT_EQ(store.BenchmarkRuns(), (std::vector<int64_t>{early, late}));
  // The second argument is a lower bound on the time: the January run falls before February and
  // drops out.
  EXPECT_EQ(store.BenchmarkRuns("Loaded", "2026-02-01T00:00:00Z"), (std::vector<int64_t>{late}));
  EXPECT_TRUE(store.BenchmarkRuns("Nobody").empty());
  // Each name comes once, in sorted order, though both occur in more than one run.
  EXPECT_EQ(store.Names(), (std::vector<std::string>{"Loaded", "StringReplace_REF_PAS_1"}));
  const std::vector<StoredBenchmark> benchmarks = store.Benchmarks("Loaded");
  ASSERT_EQ(benchmarks.size(), 2u);
  EXPECT_EQ(benchmarks[0].RunId, early);
  // The machine is the host and the CPU string joined by a slash, so one host with another CPU
  // would be another machine.
  EXPECT_EQ(benchmarks[0].Machine, "here/Blended_SSE2_Intel_F6_M85");
  EXPECT_EQ(benchmarks[0].Build, "2.0.2 libc");
}

// Turning a new store to WAL needs the file to itself: a process that reads
// it meanwhile is waited for.
TEST_F(HistoryStoreTest, AStoreThatAnotherProcessReadsWhileItIsMadeIsWaitedFor) {
  SqliteDatabase reader(PathOf("history.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // BEGIN alone takes no lock in SQLite; the SELECT after it does, and the open transaction keeps
  // it until the COMMIT 300 ms later.
  reader.Execute("BEGIN; SELECT count(*) FROM sqlite_schema;");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reader.Execute("COMMIT");
  });
  // Kept outside the try block, so that the store outlives it and a refusal can be reported after
  // the thread has been joined.
  std::optional<HistoryStore> store;
  std::string refused;
  try {
    store.emplace(Location(), HistoryStore::TAccess::Write);
  } catch (const HistoryError& error) {
    refused = error.what();
  }
  // The join has to come before ASSERT_TRUE, which returns from the test on failure: destroying a
  // thread that is still joinable ends the whole program.
  release.join();
  ASSERT_TRUE(store) << refused;
  EXPECT_TRUE(store->Add(Benchmark("2026-01-01T00:00:00Z"), "run").New);
}

// A file the store cannot use is refused with a message naming it, and is
// left as it was.
TEST_F(HistoryStoreTest, WhatIsNoUsableStoreIsRefusedByNameAndLeftAlone) {
  {
    HistoryStore store(At("newer.sqlite"), HistoryStore::TAccess::Write);
    store.Add(Benchmark("2026-01-01T00:00:00Z"), "run");
  }
  // This connection lives only to the end of its statement, so it is gone before the loop below
  // reads the file. The version is raised on a store that is otherwise valid, which makes the
  // number the sole ground for refusing it.
  SqliteDatabase(PathOf("newer.sqlite"), SQLITE_OPEN_READWRITE).Execute("PRAGMA user_version = 99");
  SqliteDatabase(PathOf("foreign.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
      .Execute("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')");
  {
    HistoryStore store(At("damaged.sqlite"), HistoryStore::TAccess::Write);
    // The overwriting below starts at byte 4096, so the file must be longer than that; twenty runs
    // see to it. Starting at 10 keeps the seconds at two digits, 10 to 29, and makes each record a
    // different one.
    for (int i = 0; i < 20; ++i) store.Add(Benchmark("2026-01-01T00:00:" + std::to_string(10 + i) + "Z"), "run");
  }
  // Everything after the first page overwritten: the header still says SQLite.
  std::string damaged = Read(PathOf("damaged.sqlite"));
  std::fill(damaged.begin() + 4096, damaged.end(), '\x5a');
  Write(PathOf("damaged.sqlite"), damaged);
  Write(PathOf("text.sqlite"), "id,date\n1,today\n");
  fs::create_directory(PathOf("folder.sqlite"));
  struct Case {
    const char* name;
    HistoryError::TKind kind;
    const char* said;
  };
  const Case cases[] = {
      {"text.sqlite", HistoryError::TKind::NotAStore, "is not an SQLite database"},
      {"foreign.sqlite", HistoryError::TKind::NotAStore, "of another program"},
      {"newer.sqlite", HistoryError::TKind::Newer, "schema version 99, newer than this program knows (1)"},
      {"damaged.sqlite", HistoryError::TKind::Damaged, "is damaged"},
      {"folder.sqlite", HistoryError::TKind::NotAStore, "is not a file"},
      {"missing.sqlite", HistoryError::TKind::Missing, "does not exist"},
  };
  for (const Case& c : cases) {
    // The folder and the missing file have no bytes to compare; for them only the error counts.
    const std::string before = fs::is_regular_file(PathOf(c.name)) ? Read(PathOf(c.name)) : "";
    for (const HistoryStore::TAccess access : {HistoryStore::TAccess::Read, HistoryStore::TAccess::Write}) {
      // Opening a missing file for writing would create it, which is no error and would break the
      // check after the loop that reading did not.
      if (c.kind == HistoryError::TKind::Missing && access == HistoryStore::TAccess::Write) continue;
      try {
        HistoryStore store(At(c.name), access);
        // Damage may show only when the store is read.
        store.Runs();
        ADD_FAILURE() << c.name << ": no error";
      } catch (const HistoryError& error) {
        EXPECT_EQ(error.Kind(), c.kind) << c.name << ": " << error.what();
        // The message must hold the full path in quotes, not just the file name.
        EXPECT_NE(std::string(error.what()).find("\"" + PathOf(c.name) + "\""), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
      }
    }
    if (fs::is_regular_file(PathOf(c.name))) {
      // Compared inside EXPECT_TRUE, so that a failure does not print two whole database files.
      EXPECT_TRUE(Read(PathOf(c.name)) == before) << c.name << " was changed";
    }
  }
  EXPECT_FALSE(fs::exists(PathOf("missing.sqlite")));
}

// Tests run as root: the mode bits decide, as for the result files.
TEST_F(HistoryStoreTest, AReadOnlyStoreIsReadAndTakesNoRun) {
  {
    HistoryStore store(Location(), HistoryStore::TAccess::Write);
    store.Add(Benchmark("2026-01-01T00:00:00Z"), "run");
  }
  fs::create_directory(PathOf("locked"));
  // Copied only after the writing store is gone: in WAL mode the newest pages may lie in a second
  // file until the last connection closes.
  fs::copy_file(PathOf("history.sqlite"), PathOf("locked/history.sqlite"));
  struct Case {
    std::string store;
    std::string made_read_only;
    const char* said;
  };
  // The first case locks the file, the second only its folder. SQLite makes its journal files
  // beside the database, so a writable file in a locked folder cannot be written either.
  const Case cases[] = {{PathOf("history.sqlite"), PathOf("history.sqlite"), "it is read-only (mode 0444)"},
                        {PathOf("locked/history.sqlite"), PathOf("locked"), "is read-only (mode 0555)"}};
  for (const Case& c : cases) {
    // A folder keeps its execute bits, without which the file inside could not be reached.
    ASSERT_EQ(chmod(c.made_read_only.c_str(), fs::is_directory(c.made_read_only) ? 0555 : 0444), 0);
    const std::string before = Read(c.store);
    // Opening for writing does not throw here: the store can still be read, ReadOnlyMessage tells
    // why it takes nothing, and only Add fails.
    HistoryStore store({c.store, "", false}, HistoryStore::TAccess::Write);
    EXPECT_NE(store.ReadOnlyMessage().find(c.said), std::string::npos) << store.ReadOnlyMessage();
    EXPECT_NE(store.ReadOnlyMessage().find(c.store), std::string::npos) << store.ReadOnlyMessage();
    EXPECT_EQ(store.Runs().size(), 1u);
    try {
      store.Add(Benchmark("2026-02-01T00:00:00Z"), "run");
      ADD_FAILURE() << c.store << ": added";
    } catch (const HistoryError& error) {
      EXPECT_EQ(error.Kind(), HistoryError::TKind::ReadOnly) << error.what();
    }
    EXPECT_TRUE(Read(c.store) == before) << c.store << " was changed";
  }
}

TEST_F(HistoryStoreTest, TheUsersDataFolderIsMadeWhereANamedFilesFolderMustExist) {
  // The last field marks this as the default location, which lets the store make both missing
  // folders, data and morvane.
  const HistoryLocation in_data_folder{PathOf("data/morvane/history.sqlite"), "", true};
  HistoryStore store(in_data_folder, HistoryStore::TAccess::Write);
  EXPECT_TRUE(fs::is_regular_file(in_data_folder.Path));
  try {
    HistoryStore named(At("nowhere/history.sqlite"), HistoryStore::TAccess::Write);
    ADD_FAILURE() << "a store was made in a folder that did not exist";
  } catch (const HistoryError& error) {
    EXPECT_NE(std::string(error.what()).find("its folder \"" + PathOf("nowhere") + "\" does not exist"),
              std::string::npos)
        << error.what();
  }
  // The refusal must come before anything is made on disk.
  EXPECT_FALSE(fs::exists(PathOf("nowhere")));
}

// A later schema fills its new column from the records kept beside the
// columns; a step that fails leaves the store at the version before it.
TEST_F(HistoryStoreTest, AMigrationTakesNewColumnsFromTheKeptRecordsOrChangesNothing) {
  json record = Benchmark("2026-01-01T00:00:00Z");
  record["runs"][0]["contestants"][1]["verified"] = true;
  int64_t id = 0;
  {
    HistoryStore store(Location(), HistoryStore::TAccess::Write);
    id = store.Add(record, "run").Id;
  }
  // The first statement of step 2 is valid and the second fails, so the new column has already
  // been added when the error comes and must be rolled back with the rest of the step.
  const HistoryMigration failing[] = {HistoryMigrations()[0],
                                      {2, "ALTER TABLE results ADD COLUMN verified INTEGER; SELECT no_such_function();"}};
  EXPECT_THROW(HistoryStore(Location(), HistoryStore::TAccess::Write, failing), HistoryError);
  EXPECT_EQ(SqliteDatabase(PathOf("history.sqlite"), SQLITE_OPEN_READONLY).QueryInteger("PRAGMA user_version"), 1);

  // This adds the same column again, which SQLite would refuse as a duplicate had the failed step
  // left it behind. The path is built from the position columns: Loaded has block 1 and entry 1,
  // which gives $.runs[0].contestants[1].verified, and JSON true is extracted as 1.
  const HistoryMigration verified[] = {HistoryMigrations()[0], {2, R"sql(
ALTER TABLE results ADD COLUMN verified INTEGER;
UPDATE results SET verified = (
  SELECT json_extract(records.record, '$.runs[' || (results.block - 1) || '].contestants[' || results.entry || '].verified')
  FROM records WHERE records.run_id = results.run_id);
)sql"}};
  { HistoryStore store(Location(), HistoryStore::TAccess::Write, verified); }
  SqliteDatabase database(PathOf("history.sqlite"), SQLITE_OPEN_READONLY);
  EXPECT_EQ(database.QueryInteger("PRAGMA user_version"), 2);
  EXPECT_EQ(database.QueryInteger("SELECT verified FROM results WHERE name = 'Loaded' AND run_id = " + std::to_string(id)),
            1);
  // The built-in contestant has no such field in its record, so its column stays NULL instead of
  // becoming 0.
  EXPECT_EQ(database.QueryInteger("SELECT count(*) FROM results WHERE verified IS NULL"), 1);
  // The program's own schema is now older than the store's.
  try {
    // Without a list of its own the store goes by the program's migrations, which end at version
    // 1.
    HistoryStore store(Location(), HistoryStore::TAccess::Read);
    ADD_FAILURE() << "a newer store was read";
  } catch (const HistoryError& error) {
    EXPECT_EQ(error.Kind(), HistoryError::TKind::Newer) << error.what();
  }
}

}  // namespace
}  // namespace morvane
