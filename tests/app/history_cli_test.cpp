// The history as the real program keeps it: runs land in the store, the store
// never costs a run, and the suite's runs never reach the user's data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "history/history_store.h"
#include "history/sqlite_database.h"
#include "platform/text_file.h"
#include "support/program_run.h"
#include "support/temporary_folder.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// One fast contestant: a validation of it takes well under a second.
constexpr const char* kValidateOne = "-V --only '*REF_PAS*'";

// Starts the real program in the test's temporary folder and judges it by its exit code, its two
// output streams and the files it leaves. Run starts it there, so relative paths in its arguments
// land in dir_; RunsIn then opens the store from the test process and counts what arrived, and
// CompleteValidationBlocks checks the result file that the same runs appended to. The tests choose
// the store by --history, or by the environment where the choice of the store is itself the
// subject.
class HistoryProgram : public TemporaryFolderTest {
 protected:
  ProgramOutcome Run(const std::string& arguments, const std::string& environment = kNoScreen) const {
    return RunProgram(MORVANE_PLAIN_DELIVERABLE, arguments, dir_, environment.c_str());
  }
  // Reads the store itself rather than the program's own listing, so a wrong listing cannot hide a
  // missing run.
  size_t RunsIn(const std::string& store) const {
    return HistoryStore({store, "", false}, HistoryStore::TAccess::Read).Runs().size();
  }
  // The validation result file's blocks, each checked whole: header, system
  // line, one line per contestant, an empty line.
  size_t CompleteValidationBlocks(size_t contestants) const {
    // Stops at the first file whose name matches, and gives 0 when there is none, so a caller must
    // expect one validation result file in the folder.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.find("_Validation_") == std::string::npos) continue;
      const std::vector<std::string> lines = LoadLines(entry.path().string());
      // With one contestant a block is 1 + 3 = 4 lines, so ten whole runs make 40 lines and a
      // count of 10.
      const size_t block = contestants + 3;
      // A remainder means that a block was cut short or that two were mixed.
      EXPECT_EQ(lines.size() % block, 0u) << name;
      // The bound keeps every index below inside the file even when the last block is incomplete.
      for (size_t start = 0; start + block <= lines.size(); start += block) {
        EXPECT_EQ(lines[start].rfind("[", 0), 0u) << lines[start];
        EXPECT_EQ(lines[start + 1].rfind("OS: ", 0), 0u) << lines[start + 1];
        EXPECT_NE(lines[start + 2].find("\tPassed"), std::string::npos) << lines[start + 2];
        EXPECT_EQ(lines[start + block - 1], "") << start;
      }
      return lines.size() / block;
    }
    return 0;
  }
};

TEST_F(HistoryProgram, BatchRunsLandInTheStoreAndCompareAndTrendFindThem) {
  const std::string store = PathOf("h.sqlite");
  const std::string only = " --only '*REF_PAS*' --history " + store;
  // The validation goes first and so gets the lowest id: the newest-first list ends with it, and
  // the benchmarks become runs 2 and 3, which @-1 and @0 name below.
  for (const char* run : {"-V", "-B", "-B"}) {
    const ProgramOutcome outcome = Run(run + only);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("history: kept as run "), std::string::npos) << outcome.err;
  }
  const ProgramOutcome list = Run("history --history " + store);
  ASSERT_EQ(list.exit_code, 0) << list.err;
  const std::vector<std::string_view> lines = SplitLines(list.out);
  // A heading and three runs.
  ASSERT_EQ(lines.size(), 4u) << list.out;
  EXPECT_NE(lines[1].find("  benchmark  "), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find("  validation  "), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("1 passed"), std::string::npos) << lines[3];

  const ProgramOutcome compared = Run("compare @-1 @0 --history " + store);
  ASSERT_EQ(compared.exit_code, 0) << compared.err;
  EXPECT_NE(compared.out.find("StringReplace_REF_PAS_1"), std::string::npos) << compared.out;
  EXPECT_NE(compared.err.find("old: @-1 is run 2 "), std::string::npos) << compared.err;

  // The chart folder is relative, so the files appear under dir_ while the output names them as
  // given.
  const ProgramOutcome trend = Run("history trend StringReplace_REF_PAS_1 --charts charts --history " + store);
  ASSERT_EQ(trend.exit_code, 0) << trend.err;
  // Two runs of the three: the validation has no total to put in a trend.
  EXPECT_NE(trend.out.find(": 2 runs, totals "), std::string::npos) << trend.out;
  for (const char* file : {"charts/trend-StringReplace_REF_PAS_1.png", "charts/trend-StringReplace_REF_PAS_1.svg"}) {
    EXPECT_NE(trend.out.find(file), std::string::npos) << trend.out;
    EXPECT_GT(fs::file_size(dir_ / file), 1000u) << file;
  }
}

TEST_F(HistoryProgram, AStoreThatCannotTakeTheRunNeverCostsTheRun) {
  Write(PathOf("text.sqlite"), "not a database\n");
  {
    // Opening for writing creates each file with its schema. The block closes both stores before
    // their files are altered below.
    HistoryStore made({PathOf("newer.sqlite"), "", false}, HistoryStore::TAccess::Write);
    HistoryStore read_only({PathOf("read-only.sqlite"), "", false}, HistoryStore::TAccess::Write);
  }
  // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty database. SQLite
  // leaves user_version to the application, and the program reports it as the schema version.
  SqliteDatabase(PathOf("newer.sqlite"), SQLITE_OPEN_READWRITE).Execute("PRAGMA user_version = 5");
  ASSERT_EQ(chmod(PathOf("read-only.sqlite").c_str(), 0444), 0);
  struct Case {
    const char* store;
    const char* says;
  };
  const Case cases[] = {{"text.sqlite", "is not an SQLite database"},
                        {"newer.sqlite", "has schema version 5"},
                        {"read-only.sqlite", "cannot take runs: it is read-only (mode 0444)"}};
  size_t blocks = 0;
  for (const Case& c : cases) {
    const std::string before = Read(PathOf(c.store));
    // The store is named relative to the program's folder, and the message must quote it just as
    // it was given.
    const ProgramOutcome outcome = Run(std::string(kValidateOne) + " --json run.json --history " + c.store);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("StringReplace_REF_PAS_1\t"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(std::string("\"") + c.store + "\" " + c.says), std::string::npos) << outcome.err;
    // Each pass appends to the same result file, so the count must go 1, 2, 3: the refused store
    // cost no block.
    EXPECT_EQ(CompleteValidationBlocks(1), ++blocks) << c.store;
    EXPECT_NE(Read(PathOf("run.json")).find("\"verdict\": \"Passed\""), std::string::npos) << c.store;
    // Compared by hand because EXPECT_EQ would print the bytes of both databases on a failure.
    EXPECT_TRUE(Read(PathOf(c.store)) == before) << c.store << " was changed";
  }
}

TEST_F(HistoryProgram, TheStoreIsInTheUsersDataFolderUnlessTheSuiteOrTheUserSaysOtherwise) {
  const std::string home = PathOf("home");
  fs::create_directory(home);
  // env(1) takes every -u before the first assignment.
  const auto environment = [&](const std::string& unset, const std::string& set) {
    // XDG_DATA_HOME is always removed, so HOME decides unless set names it again: assignments come
    // after the removals and win.
    return std::string(kNoScreen) + " -u XDG_DATA_HOME " + unset + " HOME=" + home + " " + set;
  };
  const std::string data_folder_store = home + "/.local/share/morvane/history.sqlite";

  // What every program the suite starts gets: the store of the test process.
  const char* sandbox = std::getenv("MORVANE_HISTORY");
  // Must stop the test here: building a std::string from a null pointer below is undefined.
  ASSERT_NE(sandbox, nullptr);
  EXPECT_EQ(std::string(sandbox).rfind(fs::temp_directory_path().string(), 0), 0u) << sandbox;
  ASSERT_EQ(Run(kValidateOne, environment("", "")).exit_code, 0);
  // An exact count, so nothing else may have recorded into this process's store before this test.
  EXPECT_EQ(RunsIn(sandbox), 1u);
  EXPECT_FALSE(fs::exists(home + "/.local")) << "the suite wrote into the user's data folder";

  struct Case {
    const char* name;
    std::string environment, arguments, store;  // empty store: none is made
  };
  // Removing MORVANE_HISTORY takes the suite's store away; otherwise the program would go on using
  // it and the default places would never be tried.
  const Case cases[] = {
      {"the data folder under HOME", environment("-u MORVANE_HISTORY", ""), "", data_folder_store},
      {"XDG_DATA_HOME", environment("-u MORVANE_HISTORY", "XDG_DATA_HOME=" + PathOf("xdg")), "",
       PathOf("xdg/morvane/history.sqlite")},
      {"MORVANE_HISTORY=off", environment("", "MORVANE_HISTORY=off"), "", ""},
      {"--no-history", environment("-u MORVANE_HISTORY", ""), "--no-history", ""},
  };
  for (const Case& c : cases) {
    // Clears what the case before left, so that .local can exist only if this case made it.
    fs::remove_all(home + "/.local");
    const ProgramOutcome outcome = Run(std::string(kValidateOne) + " " + c.arguments, c.environment);
    ASSERT_EQ(outcome.exit_code, 0) << c.name << ": " << outcome.err;
    if (c.store.empty()) {
      EXPECT_FALSE(fs::exists(home + "/.local")) << c.name;
      // A history that is switched off is also silent.
      EXPECT_EQ(outcome.err.find("history:"), std::string::npos) << c.name << ": " << outcome.err;
    } else {
      EXPECT_EQ(RunsIn(c.store), 1u) << c.name;
    }
  }
  // Still the one run from above: no case fell back to the suite's store.
  EXPECT_EQ(RunsIn(sandbox), 1u);
}

TEST_F(HistoryProgram, TenRunsStartedAtOnceInOneFolderAllLand) {
  const std::string store = PathOf("h.sqlite");
  // The shell starts all ten in the background, each with output files of its own, and then waits
  // for them. A plain wait returns 0 whatever its children returned, so the result of system()
  // does not vouch for the programs; their err files and the counts below do.
  std::string command = "cd '" + dir_.string() + "' && for i in 0 1 2 3 4 5 6 7 8 9; do env " + kNoScreen + " '" +
                        MORVANE_PLAIN_DELIVERABLE + "' " + kValidateOne + " --history " + store +
                        " >out.$i 2>err.$i & done; wait";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int i = 0; i < 10; ++i) {
    const std::string err = Read(PathOf("err." + std::to_string(i)));
    EXPECT_NE(err.find("history: kept as run "), std::string::npos) << i << ": " << err;
  }
  EXPECT_EQ(RunsIn(store), 10u);
  // The ten also share one result file: 40 lines in whole blocks show that no two runs mixed their
  // lines.
  EXPECT_EQ(CompleteValidationBlocks(1), 10u);
}

}  // namespace
}  // namespace morvane
