// Repeated Benchmark All in batch mode: fresh orders, one block per repeat,
// the summary, pinning and the unstable lines.
#include "harness/repeats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>

#include "harness/workbench.h"
#include "platform/random.h"
#include "platform/system.h"
#include "support/temporary_folder.h"
#include "platform/text_file.h"
#include "platform/thread_sample.h"
#include "support/fake_probe.h"
#include "support/recording_view.h"

namespace morvane {
namespace {


TEST(ShuffledOrder, IsAPermutationThatOneSeedRepeats) {
  std::vector<int> indices(21);
  std::iota(indices.begin(), indices.end(), 0);
  // first and second share a seed and must agree, while other shows that the seed matters.
  std::mt19937_64 first(42), second(42), other(43);
  const std::vector<int> order = ShuffledOrder(indices, first);
  EXPECT_EQ(ShuffledOrder(indices, second), order);
  EXPECT_NE(ShuffledOrder(indices, other), order);
  EXPECT_NE(order, indices);
  // The earlier call has advanced first itself. If ShuffledOrder worked on a copy of the
  // generator, this call would give the same order again.
  EXPECT_NE(ShuffledOrder(indices, first), order) << "the next repeat draws a fresh order";
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  // Sorting back to 0..20 shows that no index was lost or doubled.
  EXPECT_EQ(sorted, indices);
}

// The whole total goes into Sub1.Score and Sub2 keeps its default, so the standings can be
// compared with the numbers passed in.
BenchmarkRecord Result(int index, const char* name, int32_t total, bool failed = false) {
  BenchmarkRecord record;
  record.ContestantIndex = index;
  record.Name = name;
  record.Sub1.Score = total;
  record.Failed = failed;
  return record;
}

TEST(RankRepeats, RanksByTheBestTotalAndTiesOverlappingRanges) {
  // A: 100 130 131 (best 100, median 130), B: 104 105 106, C: 120 121 122,
  // D fails once. By median B and C would come before A.
  std::vector<RunRecord> runs(3);
  // The 0 in d belongs to the run in which D fails. It must not count as a total, or D would have
  // the best one.
  const int32_t a[] = {100, 130, 131}, b[] = {104, 105, 106}, c[] = {122, 120, 121}, d[] = {300, 0, 310};
  for (int r = 0; r < 3; ++r) {
    // The records go in as C, A, B, D, so the expected standings cannot come from keeping the
    // input order.
    runs[r].Benchmarks = {Result(2, "C", c[r]), Result(0, "A", a[r]), Result(1, "B", b[r]),
                          Result(3, "D", d[r], r == 1)};
  }
  runs[1].Benchmarks.push_back(Result(4, "E", 0, true));  // fails the only time it runs
  const std::vector<RepeatStanding> standings = RankRepeats(runs);
  ASSERT_EQ(standings.size(), 5u);
  const char* names[] = {"A", "B", "C", "D", "E"};
  for (size_t i = 0; i < standings.size(); ++i) {
    EXPECT_EQ(standings[i].Name, names[i]);
    EXPECT_EQ(standings[i].Rank, static_cast<int>(i + 1));
  }
  EXPECT_DOUBLE_EQ(standings[0].Median, 130);
  EXPECT_EQ(standings[0].Minimum, 100);
  EXPECT_EQ(standings[0].Maximum, 131);
  // TiedWith holds ranks, not contestant indices: B and C have the indices 1 and 2 but stand here
  // as 2 and 3.
  EXPECT_EQ(standings[0].TiedWith, (std::vector<int>{2, 3})) << "A's range 100-131 covers B and C";
  // B's range 104-106 meets A's 100-131 but not C's 120-122, so a tie with A does not carry over
  // from B to C.
  EXPECT_EQ(standings[1].TiedWith, (std::vector<int>{1}));
  EXPECT_EQ(standings[3].Failures, 1u);
  // The median is taken over the two successful totals: (300 + 310) / 2 = 305. With the failed
  // run's 0 included it would be 300.
  EXPECT_DOUBLE_EQ(standings[3].Median, 305);
  EXPECT_TRUE(standings[3].TiedWith.empty());
  // E has no successful run at all, yet it still gets a standing, placed after every contestant
  // that has a result.
  EXPECT_EQ(standings[4].Results, 0u);

  const std::vector<std::string> lines = RepeatSummaryLines(standings, 3);
  // A title, a line of column headings and one line for each of the five standings, so the
  // standing at index i is at lines[i + 2].
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Summary of 3 repeats, ranked by best total:");
  EXPECT_NE(lines[1].find("best   median      max  max/min"), std::string::npos) << lines[1];
  // The max/min column is 131 / 100 = 1.310, and the ties are printed as ranks.
  EXPECT_NE(lines[2].find("     100    130.0      131    1.310  tied with 2, 3"), std::string::npos) << lines[2];
  EXPECT_NE(lines[5].find("failed 1 of 3"), std::string::npos) << lines[5];
  EXPECT_NE(lines[6].find("Failed"), std::string::npos) << lines[6];
}

// Six do-nothing contestants that note which of them ran, in the order they
// took turns.
std::vector<int> turns;
template <int N>
void Note(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString&) {
  // Successive calls of one contestant collapse into a single turn, so turns does not depend on
  // how many runs a re-run makes. Two neighbouring turns of the same contestant also merge into
  // one.
  if (turns.empty() || turns.back() != N) turns.push_back(N);
}
// The position in this list is the contestant's index, which is what Note records and what OrderOf
// returns.
ContestantRegistry SixContestants() {
  return ContestantRegistry({{"C0", Note<0>, "portable", ""}, {"C1", Note<1>, "portable", ""},
                             {"C2", Note<2>, "portable", ""}, {"C3", Note<3>, "portable", ""},
                             {"C4", Note<4>, "portable", ""}, {"C5", Note<5>, "portable", ""}});
}

// Every call preempted once: each re-run counts one involuntary switch.
bool AlwaysPreempted(TThreadSample& sample) {
  // The counter keeps rising over all samples and is not reset between tests, so only the
  // difference between two samples has a meaning.
  static int64_t switches = 0;
  sample.Processor = 0;
  sample.InvoluntarySwitches = ++switches;
  return true;
}

// Keeps the tests apart by emptying turns and restoring the global MorvaneFunction, which creating
// a workbench and running contestants change. The workbench refers to view_ and out_, so it must
// not outlive the fixture; the tests hold it in a local variable for that.
class RepeatedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    turns.clear();
    saved_function_ = MorvaneFunction;
  }
  void TearDown() override {
    MorvaneFunction = saved_function_;
  }
  // A created workbench in batch mode for -B whose benchmarks make one run
  // per re-run.
  std::unique_ptr<Workbench> Create(RecordingView& view, MeasurementSettings measurement) {
    auto workbench = std::make_unique<Workbench>(view, SixContestants());
    // This only posts the batch run. Nothing is measured until the test calls RunPosted, so the
    // settings made below still take effect.
    workbench->FormCreate({"-B"});
    workbench->Benchmark.NoOfRuns = 1;
    workbench->Runs.Measurement = measurement;
    workbench->Runs.BatchOutput = &out_;
    return workbench;
  }
  static std::vector<int> OrderOf(const RunRecord& run) {
    std::vector<int> order;
    for (const BenchmarkRecord& record : run.Benchmarks) order.push_back(record.ContestantIndex);
    return order;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test that
    // does not search the rest.
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
  }

  const ScriptedProbe calm_probe_;  // no slow phase: its warning would join the others
  RecordingView view_;
  std::ostringstream out_;
  const TemporaryCurrentDirectory here_{"morvane-repeat"};  // the result files go there
  TMorvaneFunction saved_function_ = nullptr;
};

TEST_F(RepeatedRuns, TwoRepeatsWriteTwoBlocksThenASummaryOfEveryContestant) {
  MeasurementSettings measurement;
  measurement.Repeats = 2;
  measurement.Seed = 7;
  auto workbench = Create(view_, measurement);
  const uint32_t seed_before = RandSeed;
  view_.RunPosted();
  EXPECT_EQ(view_.exit_codes, std::vector<int>{0});
  EXPECT_EQ(RandSeed, seed_before) << "the orders come from a generator of their own";

  const auto lines = LoadLines(workbench->Files.FBenchmarkFileName);
  EXPECT_EQ(Count(lines, "["), 2);
  // Each block has a header and a system line, six contestant lines and an empty line: 2 * 9 = 18
  // lines.
  EXPECT_EQ(lines.size(), 2u * (2 + 6 + 1));
  const std::string out = out_.str();
  const size_t summary = out.find("Summary of 2 repeats");
  ASSERT_NE(summary, std::string::npos) << out;
  // The path and its newline take size + 1 characters, so they must begin exactly that far before
  // the summary. With a path of 20 characters and a summary at 221, the match has to be at 200.
  EXPECT_EQ(out.rfind(workbench->Files.LastResultFilePath + "\n", summary), summary - workbench->Files.LastResultFilePath.size() - 1)
      << "the summary follows the last block's path";
  for (const char* name : {"C0", "C1", "C2", "C3", "C4", "C5"})
    EXPECT_NE(out.find(name, summary), std::string::npos) << name;

  ASSERT_EQ(workbench->Runs.CompletedRuns().size(), 2u);
  const RunRecord& first = workbench->Runs.CompletedRuns()[0];
  const RunRecord& second = workbench->Runs.CompletedRuns()[1];
  EXPECT_TRUE(first.Interleaved);
  EXPECT_EQ(first.OrderSeed, 7u);
  EXPECT_NE(OrderOf(first), OrderOf(second)) << "each repeat draws a fresh order";
  // Each repeat warms up with contestant 0, then runs its order.
  std::vector<int> expected_turns{0};
  for (const int i : OrderOf(first)) expected_turns.push_back(i);
  expected_turns.push_back(0);
  for (const int i : OrderOf(second)) expected_turns.push_back(i);
  // Note merges neighbouring turns, so the expectation must do the same. An order that begins with
  // 0 follows the warm-up without a new turn, and one that ends with 0 runs into the next warm-up.
  expected_turns.erase(std::unique(expected_turns.begin(), expected_turns.end()), expected_turns.end());
  EXPECT_EQ(turns, expected_turns);

  EXPECT_EQ(Count(view_.notices, "seed: 7 "), 1);
  // How many warnings there are depends on the machine, so the count is compared with the run's
  // own record instead of a fixed number.
  EXPECT_EQ(Count(view_.notices, "warning:"), static_cast<int>(first.NoiseWarnings.size()))
      << "the warnings are said once, before the first repeat";

  // The same seed gives the same orders again.
  RecordingView again_view;
  // This workbench shares out_ and the current directory with the first, so only its run records
  // are compared.
  auto again = Create(again_view, measurement);
  again_view.RunPosted();
  ASSERT_EQ(again->Runs.CompletedRuns().size(), 2u);
  EXPECT_EQ(OrderOf(again->Runs.CompletedRuns()[0]), OrderOf(first));
  EXPECT_EQ(OrderOf(again->Runs.CompletedRuns()[1]), OrderOf(second));
}

// One progress over all repeats, named by the repeat; a stop in the second
// keeps the first's block and prints no summary.
TEST_F(RepeatedRuns, TheProgressCountsEveryRepeatAndAStopEndsTheRepeats) {
  MeasurementSettings measurement;
  measurement.Repeats = 3;
  measurement.Seed = 7;
  auto workbench = Create(view_, measurement);
  view_.on_progress = [&](const RunProgress& progress) {
    // Done counts on across the repeats: 8 is the six contestants of the first repeat plus two of
    // the second.
    if (progress.Done == 8) workbench->Runs.RequestStop();
  };
  view_.RunPosted();

  std::vector<std::string> names;
  for (const RunProgress& progress : view_.progresses) {
    // Three repeats of six contestants make 18; the warm-ups are not counted.
    EXPECT_EQ(progress.Total, 18);
    // Each repeat that starts reports one warm-up, so this collects one name per started repeat.
    // The third must not appear.
    if (!progress.Over && progress.Current.ends_with("(warm-up)")) names.push_back(progress.Run);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Benchmark All, repeat 1 of 3", "Benchmark All, repeat 2 of 3"}));
  EXPECT_EQ(view_.progresses.back().Done, 8);
  EXPECT_TRUE(view_.progresses.back().Over);
  ASSERT_EQ(workbench->Runs.CompletedRuns().size(), 1u);
  EXPECT_EQ(Count(LoadLines(workbench->Files.FBenchmarkFileName), "["), 1);
  EXPECT_EQ(out_.str().find("Summary"), std::string::npos) << out_.str();
  EXPECT_EQ(Count(view_.notices, "Benchmark All, repeat 2 of 3 stopped after 8 of 18 benchmarks"), 1);
  EXPECT_EQ(view_.exit_codes, std::vector<int>{1});
}

TEST_F(RepeatedRuns, InOrderKeepsTheRegistryOrderAndDrawsNoSeed) {
  MeasurementSettings measurement;
  measurement.Repeats = 2;
  measurement.InOrder = true;
  auto workbench = Create(view_, measurement);
  view_.RunPosted();
  for (const RunRecord& run : workbench->Runs.CompletedRuns()) {
    EXPECT_EQ(OrderOf(run), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The record must say that the registry order was kept, since Interleaved marks a run with a
    // drawn order.
    EXPECT_FALSE(run.Interleaved);
  }
  EXPECT_EQ(Count(view_.notices, "seed:"), 0);
}

TEST_F(RepeatedRuns, WithoutRepeatsTheOutputIsTheBlocksLinesAndItsPathOnly) {
  auto workbench = Create(view_, MeasurementSettings());
  view_.RunPosted();
  std::istringstream out(out_.str());
  std::vector<std::string> printed;
  for (std::string line; std::getline(out, line);) printed.push_back(line);
  ASSERT_EQ(printed.size(), 6u + 1) << out_.str();  // six lines and the path: the warm-up line is not kept
  EXPECT_EQ(printed.back(), workbench->Files.LastResultFilePath);
  EXPECT_EQ(Count(printed, "Summary"), 0);
}

TEST_F(RepeatedRuns, APinnedRunTimesOnThatProcessorAndGivesTheAffinityBack) {
  const std::vector<int> allowed = ProcessAffinityProcessors();
  MeasurementSettings measurement;
  // Taken from the processors the process may use now, so the pin is valid even where the affinity
  // is already restricted.
  measurement.Processor = allowed.back();
  auto workbench = Create(view_, measurement);
  workbench->Runs.BenchmarkAllButtonClick();
  // The affinity was read before the run, so a pin that outlasted it would show here.
  EXPECT_EQ(ProcessAffinityProcessors(), allowed);
  const RunRecord& run = workbench->Runs.CompletedRuns().back();
  EXPECT_EQ(run.PinnedProcessor, allowed.back());
  for (const BenchmarkRecord& record : run.Benchmarks)
    for (const ReRunRecord& rerun : record.Sub1.ReRuns) {
      // Start and end are checked separately, because a thread that moved during a re-run would
      // differ in only one of them.
      EXPECT_EQ(rerun.Conditions.StartProcessor, allowed.back());
      EXPECT_EQ(rerun.Conditions.EndProcessor, allowed.back());
    }
}

TEST_F(RepeatedRuns, BatchModeSaysEachUnstableResultOnTheNoticeChannel) {
  // The sample source is global, so the previous one is kept and put back right after the runs,
  // before the remaining checks.
  const ThreadSampleSource saved = SetThreadSampleSource(AlwaysPreempted);
  auto workbench = Create(view_, MeasurementSettings());
  workbench->Runs.BenchmarkAllButtonClick();  // from the window: the statistics window shows them
  // BatchOutput is set here as well, so it is the way the run was started that decides whether
  // notices are given.
  EXPECT_EQ(Count(view_.notices, "unstable:"), 0);
  view_.RunPosted();
  SetThreadSampleSource(saved);
  EXPECT_EQ(Count(view_.notices, "unstable: "), 6);
  EXPECT_EQ(Count(view_.notices, "unstable: C3 total spread "), 1);
  // back() is the posted batch run; the run started by the button comes before it.
  for (const BenchmarkRecord& record : workbench->Runs.CompletedRuns().back().Benchmarks) {
    // Every re-run preempted: each sub-benchmark redid them until its budget ran out.
    EXPECT_TRUE(record.Stability.Unstable);
    EXPECT_TRUE(record.Sub1.BudgetExhausted && record.Sub2.BudgetExhausted);
    // Each re-run counts one switch and both sub-benchmarks go on to MaxReRuns, which gives twice
    // that number.
    EXPECT_EQ(record.Stability.ContextSwitches, 2 * GuardSettings().MaxReRuns);
  }
  EXPECT_EQ(out_.str().find("unstable"), std::string::npos) << "standard output keeps only its lines";
}

}  // namespace
}  // namespace morvane
