// The recorder that keeps a run in the history: per run in the window, the
// invocation whole in batch mode, and never at the cost of the run.
#include <gtest/gtest.h>

#include "app/history_recording.h"
#include "app/record_outputs.h"
#include "contestants/reference/reference.h"
#include "contestants/wep/wep.h"
#include "history/sha256.h"
#include "support/history_fixtures.h"
#include "support/recording_view.h"
#include "support/temporary_folder.h"

namespace morvane {
namespace {

// Drives the recorder in process and then reopens the store for reading to see what it kept. Runs
// reach it in two ways: from a workbench it is attached to, as in the window, or as a whole
// invocation handed to Keep, as in batch mode. What it says goes to the view in the first case and
// through the Notify callback into notices_ in the second, so the tests check both places.
class HistoryRecording : public ::testing::Test {
 protected:
  HistoryLocation Location() const { return {current_.Folder().PathOf("history.sqlite"), "", false}; }
  // The callback holds the fixture's this, so a recorder must not outlive the test; those here are
  // locals of the test bodies.
  HistoryRecorder::Notify Collect() {
    return [this](const std::string& message) { notices_.push_back(message); };
  }

  TemporaryCurrentDirectory current_{"morvane-recording"};
  std::vector<std::string> notices_;
};

TEST_F(HistoryRecording, TheWindowKeepsEachFinishedRunAsARunOfItsOwn) {
  RecordingView view;
  Workbench workbench(view, ContestantRegistry({{"StringReplace_REF_PAS_1", StringReplaceRef, "portable", ""},
                                                {"StringReplace_WEP_IA32_18", StringReplace_WEP_IA32_18, "IA32", ""}}));
  workbench.FormCreate({});
  workbench.Benchmark.NoOfRuns = 400;
  RecordKeeper keeper({}, CaptureRunContext({}));
  KeepRecordsOf(workbench, keeper);
  HistoryRecorder recorder(Location(), Collect());
  // Attached to the same workbench after the keeper. Both have to hear of each finished run, or
  // the keeper's record or the store would come up short.
  recorder.KeepEachRun(workbench, keeper);
  workbench.Runs.BenchmarkAllButtonClick();
  workbench.Runs.BenchmarkAllButtonClick();
  EXPECT_EQ(keeper.Record().Runs.size(), 2u);  // the keeper still hears of every run
  ASSERT_GE(view.notices.size(), 2u);
  EXPECT_NE(std::find(view.notices.begin(), view.notices.end(), "history: kept as run 2 in " + Location().Path),
            view.notices.end());
  HistoryStore store(Location(), HistoryStore::TAccess::Read);
  const std::vector<StoredRun> runs = store.Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const StoredRun& run : runs) {
    EXPECT_EQ(run.Columns.Kind, "benchmark");
    // One result for each of the two registered contestants.
    EXPECT_EQ(store.Results(run.Id).size(), 2u);
  }
  // The messages went to the view, so the callback heard nothing.
  EXPECT_TRUE(notices_.empty());
}

TEST_F(HistoryRecording, OneRunOfAnInvocationCarriesItsOwnConditionsAndTime) {
  InvocationRecord invocation = BenchmarkInvocation("2020-01-01T00:00:00Z", "h", {{"A", 10}}, 2);
  invocation.Runs[1].PinnedProcessor = 3;
  invocation.Runs[1].NoiseWarnings = {"busy"};
  // The invocation gathers warnings from more than this run: "earlier" is not among those of
  // Runs[1], so it must not appear in the single record.
  invocation.Context.NoiseWarnings = {"earlier", "busy"};
  const InvocationRecord single = SingleRunRecord(invocation, invocation.Runs[1]);
  ASSERT_EQ(single.Runs.size(), 1u);
  EXPECT_EQ(single.Context.PinnedProcessor, 3);
  EXPECT_EQ(single.Context.NoiseWarnings, std::vector<std::string>{"busy"});
  // Times in this form sort as text. The invocation's own 2020 would fail, so the single record
  // must carry a time of its own and not a copied one.
  EXPECT_GT(single.Context.StartTimeUtc, "2026");
  EXPECT_EQ(single.Contestants.size(), 1u);
  EXPECT_EQ(single.TicksPerSecond, invocation.TicksPerSecond);
}

// The digest is taken when the library is loaded: one rebuilt during the run
// does not lend the run its new digest.
TEST_F(HistoryRecording, ALoadedLibraryKeepsTheDigestItHadWhenItWasLoaded) {
  const std::string library = current_.Folder().PathOf("mine.so");
  WriteBytes(library, "the library as loaded");
  const InvocationRecord record = BenchmarkInvocation("2026-01-01T00:00:00Z", "h", {{"Mine", 50, library}});
  HistoryRecorder recorder(Location(), Collect());
  // Takes the digest now, while the file still has its first content.
  recorder.RememberLibraries(record.Contestants);
  // Changes the file between loading and keeping: a digest computed only in Keep would be that of
  // the new bytes.
  WriteBytes(library, "rebuilt meanwhile");
  recorder.Keep(record);
  HistoryStore store(Location(), HistoryStore::TAccess::Read);
  const std::vector<ResultColumns> results = store.Results(store.Runs().at(0).Id);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].LibrarySha256, Sha256Hex("the library as loaded"));
  // With no workbench attached, the message comes through the callback. The store is new, so the
  // run gets id 1.
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], "history: kept as run 1 in " + Location().Path);
}

TEST_F(HistoryRecording, AStoreThatCannotTakeTheRunIsSaidOnceAndNothingElseHappens) {
  const std::string path = Location().Path;
  WriteBytes(path, "not a database");
  HistoryRecorder recorder(Location(), Collect());
  // Open and the two Keep calls each meet the same bad file, yet only one notice may come of it.
  recorder.Open();
  recorder.Keep(BenchmarkInvocation("2026-01-01T00:00:00Z", "h", {{"A", 10}}));
  recorder.Keep(BenchmarkInvocation("2026-01-02T00:00:00Z", "h", {{"A", 10}}));
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_NE(notices_[0].find("\"" + path + "\" is not an SQLite database"), std::string::npos) << notices_[0];
  EXPECT_NE(notices_[0].find("result files and records are written as usual"), std::string::npos) << notices_[0];
  // A file that is not a database is left as it was, not replaced by a new store.
  EXPECT_EQ(ReadBytes(path), "not a database");

  // Off: nothing is opened or said, and an empty record is no run.
  HistoryRecorder off(HistoryLocation{"", "--no-history", false}, Collect());
  // The location has an empty path and the reason the history is off in its second field; keeping
  // a run must then do nothing.
  off.Keep(BenchmarkInvocation("2026-01-01T00:00:00Z", "h", {{"A", 10}}));
  HistoryRecorder empty(HistoryLocation{current_.Folder().PathOf("empty.sqlite"), "", false}, Collect());
  // Opening a store for writing would create its file, so the missing file checked below shows
  // that a record without runs never gets that far.
  empty.Keep(InvocationRecord{});
  // Still the one notice from the first recorder: neither of the other two said anything.
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(current_.Folder().PathOf("empty.sqlite")));
}

}  // namespace
}  // namespace morvane
