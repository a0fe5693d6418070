#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "history/history_store.h"
#include "history/sqlite_database.h"
#include "support/history_fixtures.h"
#include "support/temporary_folder.h"

namespace morvane {
namespace {

// A writer that adds runs one after another until it is killed, telling the
// test through the pipe after each one that committed.
[[noreturn]] void AddRunsUntilKilled(const HistoryLocation& location, int tell, int first) {
  std::vector<FixtureResult> results;
  for (int i = 0; i < 21; ++i) results.push_back({"StringReplace_X_" + std::to_string(i), 100 + i});
  try {
    HistoryStore store(location, HistoryStore::TAccess::Write);
    for (int run = first;; ++run) {
      // Each run of another host, so that no two records are alike.
      store.Add(Json(BenchmarkInvocation("2026-01-01T00:00:00Z", "h" + std::to_string(run), results)), "run");
      if (write(tell, "+", 1) != 1) _exit(3);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "writer: %s\n", error.what());
  }
  _exit(2);
}

// 100 kills at random moments of the writes: every time, the store opens,
// passes SQLite's integrity check, and holds every run that committed, each
// whole, and at most the one it was writing besides.
TEST(HistoryKill, AKillDuringTheWriteLeavesAWholeStoreWithTheRunOrWithoutIt) {
  TemporaryFolder folder("morvane-kill");
  const HistoryLocation location{folder.PathOf("history.sqlite"), "", false};
  std::mt19937 generator(20261222);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  size_t committed = 0;
  for (int kill_number = 0; kill_number < 100; ++kill_number) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(pipe_ends[0]);
      AddRunsUntilKilled(location, pipe_ends[1], kill_number * 1000000);
    }
    close(pipe_ends[1]);
    // Once the first run of this writer is in, the next writes are under way.
    char told = 0;
    ASSERT_EQ(read(pipe_ends[0], &told, 1), 1) << "kill " << kill_number << ": the writer added nothing";
    ++committed;
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(generator)));
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "kill " << kill_number << ": status " << status;
    while (read(pipe_ends[0], &told, 1) == 1) ++committed;
    close(pipe_ends[0]);

    {
      SqliteDatabase database(location.Path, SQLITE_OPEN_READWRITE);
      EXPECT_EQ(database.QueryText("PRAGMA integrity_check"), "ok") << "kill " << kill_number;
      EXPECT_EQ(database.QueryInteger("SELECT count(*) FROM runs WHERE id NOT IN (SELECT run_id FROM records)"), 0);
      EXPECT_EQ(database.QueryInteger("SELECT count(*) FROM (SELECT run_id FROM results GROUP BY run_id"
                                      " HAVING count(*) <> 21)"),
                0)
          << "kill " << kill_number;
    }
    HistoryStore store(location, HistoryStore::TAccess::Read);
    const size_t runs = store.Runs().size();
    ASSERT_GE(runs, committed) << "kill " << kill_number << ": a committed run is gone";
    ASSERT_LE(runs, committed + 1) << "kill " << kill_number;
    // The run the writer was told of no more, but which did commit, counts
    // from now on.
    committed = runs;
  }
}

}  // namespace
}  // namespace morvane
