// The guard around each timed re-run: which re-runs count, which are taken
// again and when the budget runs out; then the benchmark that uses it, with a
// fake counter and a scripted probe, alone and round-robin.
#include "harness/measure/rerun_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "harness/measure/benchmark.h"
#include "harness/measure/stability.h"
#include "harness/workbench/workbench.h"
#include "platform/performance_counter.h"
#include "support/fake_probe.h"
#include "support/recording_view.h"
#include "support/temporary_folder.h"
#include "support/test_contestants.h"

namespace morvane {
namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kBest = 1000;  // the probe's calibration in the cases below

ReRunRecord ReRun(int64_t ticks, int64_t probe = kBest, ReRunConditions conditions = {0, 0, 0, 0}) {
  ReRunRecord rerun;
  rerun.Ticks = ticks;
  rerun.Conditions = conditions;
  rerun.ProbeBeforeNanoseconds = kBest;
  rerun.ProbeAfterNanoseconds = probe;
  return rerun;
}

std::vector<ReRunRecord> Repeated(size_t count, const ReRunRecord& rerun) { return std::vector<ReRunRecord>(count, rerun); }

std::vector<ReRunRecord> Joined(std::vector<ReRunRecord> a, const std::vector<ReRunRecord>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct GuardCase {
  const char* what;
  GuardSettings settings;
  std::vector<ReRunRecord> offered;  // taken in this order until the guard is done
  size_t taken;
  std::vector<int64_t> counted;  // the ticks that count, in order
  std::vector<TDiscard> discards;  // of the re-runs taken, where any
  bool exhausted;
};

void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.what; }

class Guard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guard, KeepsTheReRunsOfACalmMachineAndRedoesTheOthers) {
  const GuardCase& c = GetParam();
  ProbeCalibration calibration;
  calibration.Note(kBest);
  SubBenchmarkGuard guard(c.settings, calibration, kSecond);
  size_t offered = 0;
  while (!guard.Done()) {
    ASSERT_LT(offered, c.offered.size()) << "the guard wants more re-runs than the case offers";
    guard.Add(c.offered[offered++]);
  }
  const SubBenchmarkRecord record = guard.Finish();
  EXPECT_EQ(record.ReRuns.size(), c.taken);
  EXPECT_EQ(record.Ticks, c.counted);
  EXPECT_EQ(record.Redone, static_cast<int>(c.taken) - NOOFRERUNS);
  EXPECT_EQ(record.BudgetExhausted, c.exhausted);
  std::vector<TDiscard> discards;
  for (const ReRunRecord& rerun : record.ReRuns) discards.push_back(rerun.Discard);
  std::vector<TDiscard> expected = c.discards;
  expected.resize(c.taken, TDiscard::None);
  EXPECT_EQ(discards, expected);
  if (!c.exhausted) {
    for (const ReRunRecord& rerun : record.ReRuns) EXPECT_EQ(rerun.Kept, rerun.Discard == TDiscard::None);
  }
}

// A threshold a double holds exactly, so that a probe can lie right on it.
const GuardSettings kGuarded{true, 1.125};
const GuardSettings kUnguarded{false};
GuardSettings TimeBudget(double seconds) {
  GuardSettings settings = kGuarded;
  settings.MaxRedoSeconds = seconds;
  return settings;
}

const std::vector<int64_t> kTenHundreds(10, 100);
const ReRunConditions kPreempted{0, 0, 1, 500000};  // half a millisecond of a 10 ms re-run
const ReRunConditions kBlinked{0, 0, 1, 50000};     // a twentieth of a millisecond
const ReRunConditions kMigrated{0, 3, 0, 0};
constexpr int64_t k10ms = 10000000;

INSTANTIATE_TEST_SUITE_P(
    Cases, Guard,
    ::testing::Values(
        GuardCase{"calm machine", kGuarded, Repeated(12, ReRun(100)), 10, kTenHundreds, {}, false},
        // The re-run in the slow phase is the fastest: kept, it would have set the score.
        GuardCase{"a slow phase",
                  kGuarded,
                  Joined({ReRun(100), ReRun(100), ReRun(50, 1200)}, Repeated(10, ReRun(100))),
                  11,
                  kTenHundreds,
                  {TDiscard::None, TDiscard::None, TDiscard::SlowPhase},
                  false},
        GuardCase{"exactly at the threshold",
                  kGuarded,
                  Joined({ReRun(100, 1125)}, Repeated(10, ReRun(100))),
                  10,
                  kTenHundreds,
                  {},
                  false},
        GuardCase{"preempted for a share of the re-run",
                  kGuarded,
                  Joined({ReRun(k10ms / 2, kBest, kPreempted)}, Repeated(10, ReRun(k10ms))),
                  11,
                  std::vector<int64_t>(10, k10ms),
                  {TDiscard::Preempted},
                  false},
        GuardCase{"a preemption too short to matter",
                  kGuarded,
                  Joined({ReRun(k10ms, kBest, kBlinked)}, Repeated(10, ReRun(k10ms))),
                  10,
                  std::vector<int64_t>(10, k10ms),
                  {},
                  false},
        GuardCase{"migrated", kGuarded, Joined({ReRun(100, kBest, kMigrated)}, Repeated(10, ReRun(100))), 11,
                  kTenHundreds, {TDiscard::Migrated}, false},
        // Thirty slow re-runs: the budget is spent, the fastest ten of them count.
        GuardCase{"always slow",
                  GuardSettings{true, 1.125, 30},
                  Joined(Repeated(25, ReRun(300, 2000)), Repeated(15, ReRun(200, 2000))),
                  30,
                  {300, 300, 300, 300, 300, 200, 200, 200, 200, 200},
                  std::vector<TDiscard>(30, TDiscard::SlowPhase),
                  true},
        // Re-runs of a second: after the ten, redoing stops once the redone
        // ones took more than 2.5 s.
        GuardCase{"the time budget",
                  TimeBudget(2.5),
                  Repeated(40, ReRun(kSecond, 2000)),
                  13,
                  std::vector<int64_t>(10, kSecond),
                  std::vector<TDiscard>(13, TDiscard::SlowPhase),
                  true},
        // The probe's levels on a busy shared machine: about 1.2 times its
        // best while re-runs are hardly slower, 1.6 to 2 times while they are.
        GuardCase{"by default the probe's middle level is calm", GuardSettings{}, Repeated(12, ReRun(100, 1200)), 10,
                  kTenHundreds, {}, false},
        GuardCase{"by default its top level is slow",
                  GuardSettings{},
                  Joined({ReRun(50, 1600)}, Repeated(10, ReRun(100, 1200))),
                  11,
                  kTenHundreds,
                  {TDiscard::SlowPhase},
                  false},
        GuardCase{"unguarded takes ten in a row whatever happened",
                  kUnguarded,
                  Joined({ReRun(50, 2000, kMigrated), ReRun(k10ms, kBest, kPreempted)}, Repeated(10, ReRun(100))),
                  10,
                  {50, k10ms, 100, 100, 100, 100, 100, 100, 100, 100},
                  {},
                  false}),
    NameOf<GuardCase>);

TEST(GuardCalibration, ABestTimeThatFallsIsHeldAgainstTheReRunsKeptBefore) {
  ProbeCalibration calibration;
  calibration.Note(kBest);
  SubBenchmarkGuard guard(kGuarded, calibration, kSecond);
  for (int i = 0; i < 5; ++i) guard.Add(ReRun(100, 1100));  // within 1.125 of 1000
  ReRunRecord faster = ReRun(100, 900);
  faster.ProbeBeforeNanoseconds = 900;
  guard.Add(faster);  // 1100 is above 1.125 x 900
  EXPECT_EQ(calibration.Best(), 900);
  while (!guard.Done()) guard.Add(ReRun(90, 900));
  const SubBenchmarkRecord record = guard.Finish();
  ASSERT_EQ(record.ReRuns.size(), 15u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(record.ReRuns[i].Discard, TDiscard::SlowPhase) << i;
    EXPECT_FALSE(record.ReRuns[i].Kept) << i;
  }
  EXPECT_EQ(record.Ticks, (std::vector<int64_t>{100, 90, 90, 90, 90, 90, 90, 90, 90, 90}));
}

TEST(GuardCalibration, IgnoresTimesOfNoClock) {
  ProbeCalibration calibration;
  EXPECT_FALSE(calibration.Slow(5000, 1.12)) << "nothing is slow before the first probe";
  calibration.Note(-1);
  calibration.Note(0);
  EXPECT_EQ(calibration.Best(), -1);
  calibration.Note(1000);
  EXPECT_TRUE(calibration.Slow(1121, 1.12));
  EXPECT_FALSE(calibration.Slow(-1, 1.12));
}

TEST(SlowPhaseShare, WeighsTheProbedReRunsByTheirTicks) {
  BenchmarkRecord record;
  ReRunRecord slow = ReRun(300, 2000);
  slow.Discard = TDiscard::SlowPhase;
  record.Sub1.ReRuns = {ReRun(100), slow};
  ReRunRecord unprobed;
  unprobed.Ticks = 5000;
  record.Sub2.ReRuns = {unprobed, ReRun(600)};
  const BenchmarkRecord records[] = {record};
  EXPECT_DOUBLE_EQ(SlowPhaseShare(records), 300.0 / 1000);
}

// The Benchmarker with the guard: what it reads in which order, and what a
// slow phase does to the score and the verdict.
std::string events;
int64_t (*duration_of)(int rerun) = nullptr;
int counter_reads = 0;
int64_t now = 0;

bool FakeCount(int64_t& ticks) {
  events += 'C';
  if (counter_reads++ % 2) now += duration_of(counter_reads / 2 - 1);
  ticks = now;
  return true;
}
bool FakeFrequency(int64_t& ticks) {
  ticks = kSecond;
  return true;
}
bool NotedSample(TThreadSample& sample) {
  events += 'S';
  sample = {0, 0, 0};
  return true;
}

// Three contestants that note their turns.
std::string turns;
template <char Name>
void Noting(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString&) {
  if (turns.empty() || turns.back() != Name) turns += Name;
}

class GuardedBenchmark : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    turns.clear();
    counter_reads = 0;
    now = 0;
    duration_of = [](int) { return int64_t{k10ms}; };
    saved_counter_ = SetPerformanceCounterSource({FakeCount, FakeFrequency});
    saved_sample_ = SetThreadSampleSource(NotedSample);
    workbench_.Tests.FillBenchmarkTestSetArray();
    workbench_.Benchmark.Frequency = kSecond;
    workbench_.Benchmark.NoOfTicksArray.assign(NOOFRERUNS, 0);
    workbench_.Benchmark.NoOfRuns = 1;
    saved_function_ = MorvaneFunction;
    MorvaneFunction = Noting<'A'>;
  }
  void TearDown() override {
    SetPerformanceCounterSource(saved_counter_);
    SetThreadSampleSource(saved_sample_);
    MorvaneFunction = saved_function_;
  }

  RecordingView view_;
  Workbench workbench_{view_, ContestantRegistry({{"A", Noting<'A'>, "portable", ""},
                                                  {"B", Noting<'B'>, "portable", ""},
                                                  {"Faulty", FaultingReplace, "portable", ""},
                                                  {"C", Noting<'C'>, "portable", ""}})};
  PerformanceCounterSource saved_counter_{};
  ThreadSampleSource saved_sample_ = nullptr;
  TMorvaneFunction saved_function_ = nullptr;
};

TEST_F(GuardedBenchmark, TheProbeRunsJustOutsideEachReRunAndIsCalibratedFirst) {
  const ScriptedProbe probe([](int) {
    events += 'P';
    return kBest;
  });
  workbench_.Benchmark.SubBenchmark1();
  std::string expected(kCalibrationProbes, 'P');
  for (int r = 0; r < NOOFRERUNS; ++r) expected += "PSCCSP";
  EXPECT_EQ(events, expected);
  const SubBenchmarkRecord sub2 = workbench_.Benchmark.SubBenchmark(MorvaneFunction, kSubBenchmark2);
  // Calibrated once per process: the second sub-benchmark probes only beside its re-runs.
  EXPECT_EQ(ScriptedProbe::Calls(), kCalibrationProbes + 4 * NOOFRERUNS);
  for (const ReRunRecord& rerun : sub2.ReRuns) {
    EXPECT_EQ(rerun.ProbeBeforeNanoseconds, kBest);
    EXPECT_EQ(rerun.ProbeAfterNanoseconds, kBest);
  }
}

// The probe's calls around re-run r (after the ten calibration probes).
constexpr int BeforeReRun(int r) { return kCalibrationProbes + 2 * r; }

TEST_F(GuardedBenchmark, ReRunsInASlowPhaseAreRedoneAndTheScoreIsTheFastestKept) {
  // Re-runs 2 to 4 of sub-benchmark 1 fall into a slow phase that the probe
  // sees; they are the fastest, so the score shows whether they counted.
  const ScriptedProbe probe([](int call) { return call >= BeforeReRun(2) && call <= BeforeReRun(4) + 1 ? 2 * kBest : kBest; });
  duration_of = [](int rerun) { return rerun >= 2 && rerun <= 4 ? int64_t{k10ms / 2} : int64_t{k10ms}; };
  const BenchmarkRecord record = workbench_.BenchmarkSelected();
  ASSERT_FALSE(record.Failed) << record.Error;
  EXPECT_EQ(record.Sub1.ReRuns.size(), 13u);
  EXPECT_EQ(record.Sub1.Redone, 3);
  EXPECT_FALSE(record.Sub1.BudgetExhausted);
  EXPECT_EQ(record.Sub1.Ticks, std::vector<int64_t>(10, k10ms));
  EXPECT_EQ(record.Sub1.Score, 50);  // 10 ms, not 5 ms
  EXPECT_EQ(record.Sub1.ReRuns[3].Discard, TDiscard::SlowPhase);
  EXPECT_EQ(record.Sub1.ReRuns[3].ProbeBeforeNanoseconds, 2 * kBest);
  EXPECT_EQ(record.Sub2.ReRuns.size(), 10u);
  EXPECT_FALSE(record.Stability.Unstable) << record.Stability.Cause;
  EXPECT_EQ(workbench_.Benchmark.NoOfTicksArray, record.Sub2.Ticks);
}

TEST_F(GuardedBenchmark, ABudgetThatRunsOutFlagsTheResultAndNamesWhy) {
  const ScriptedProbe probe([](int call) { return call < kCalibrationProbes ? kBest : 3 * kBest; });
  workbench_.Benchmark.Guard.MaxReRuns = 30;
  const BenchmarkRecord record = workbench_.Benchmark.Run(0, "A", MorvaneFunction);
  ASSERT_FALSE(record.Failed) << record.Error;
  EXPECT_TRUE(record.Sub1.BudgetExhausted && record.Sub2.BudgetExhausted);
  EXPECT_EQ(record.Sub1.ReRuns.size(), 30u);
  EXPECT_EQ(record.Sub1.Score, 50) << "the fastest re-runs taken still give a score";
  EXPECT_TRUE(record.Stability.Unstable);
  EXPECT_EQ(UnstableLine(record),
            "unstable: A total spread 0.0 %, sub-benchmark 1 accepted 0 of 10 re-runs within its budget of 30 (30 "
            "slow phase), sub-benchmark 2 accepted 0 of 10 re-runs within its budget of 30 (30 slow phase)");
}

TEST_F(GuardedBenchmark, AcceptedReRunsAreFlaggedForTheirSpreadOnlyWhenItIsLarge) {
  const ScriptedProbe probe([](int) { return kBest; });
  // Every other re-run 10 % slower: a median 5 % above the best, which the
  // unguarded judgement flags; the guard calls it large only above 12.5 %.
  workbench_.Benchmark.Guard.Threshold = 1.125;
  duration_of = [](int rerun) { return rerun % 2 ? int64_t{k10ms * 11 / 10} : int64_t{k10ms}; };
  BenchmarkRecord record = workbench_.Benchmark.Run(0, "A", MorvaneFunction);
  EXPECT_FALSE(record.Stability.Unstable) << record.Stability.Cause;
  workbench_.Benchmark.Guard.Enabled = false;
  counter_reads = 0;
  record = workbench_.Benchmark.Run(0, "A", MorvaneFunction);
  EXPECT_TRUE(record.Stability.Unstable);

  workbench_.Benchmark.Guard.Enabled = true;
  counter_reads = 0;
  duration_of = [](int rerun) { return rerun % 2 ? int64_t{k10ms * 13 / 10} : int64_t{k10ms}; };
  record = workbench_.Benchmark.Run(0, "A", MorvaneFunction);
  EXPECT_TRUE(record.Stability.Unstable);
  EXPECT_EQ(record.Stability.Cause, "spread above 12.5 %");
}

TEST_F(GuardedBenchmark, RoundRobinTakesOneReRunOfEachContestantPerRound) {
  // The probe is slow around B's first re-run of sub-benchmark 2 (round 1,
  // fourth re-run taken), so B alone needs an eleventh round.
  const ScriptedProbe probe([](int call) { return call == BeforeReRun(3) ? 2 * kBest : kBest; });
  const std::vector<RoundRobinEntry> entries = {{0, "A", Noting<'A'>}, {1, "B", Noting<'B'>}, {3, "C", Noting<'C'>}};
  std::vector<std::pair<int, size_t>> rounds;
  const std::vector<BenchmarkRecord> records =
      workbench_.Benchmark.RunRoundRobin(entries, [&](int round, size_t busy) { rounds.emplace_back(round, busy); });
  std::string expected;
  for (int round = 0; round < NOOFRERUNS; ++round) expected += "ABC";
  // B's eleventh round, then each result checked against the reference.
  EXPECT_EQ(turns, expected + "B" + "ABC");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].Sub2.Redone, 1);
  EXPECT_EQ(records[1].Sub2.ReRuns[0].Discard, TDiscard::SlowPhase);
  EXPECT_EQ(records[0].Sub2.Redone, 0);
  for (const BenchmarkRecord& record : records) {
    EXPECT_FALSE(record.Failed) << record.Name;
    EXPECT_EQ(record.Total(), 50 + 8) << record.Name;  // 10 ms: 50 and 7.5, rounded to even
  }
  EXPECT_EQ(records[2].ContestantIndex, 3);
  ASSERT_EQ(rounds.size(), 11u);
  EXPECT_EQ(rounds.front(), std::make_pair(1, size_t{3}));
  EXPECT_EQ(rounds.back(), std::make_pair(11, size_t{1}));
}

TEST_F(GuardedBenchmark, InARoundRobinAFaultingContestantFailsAlone) {
  const ScriptedProbe probe;
  const std::vector<RoundRobinEntry> entries = {
      {0, "A", Noting<'A'>}, {2, "Faulty", FaultingReplace}, {3, "C", Noting<'C'>}};
  const std::vector<BenchmarkRecord> records = workbench_.Benchmark.RunRoundRobin(entries, nullptr);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(records[0].Failed);
  EXPECT_TRUE(records[1].Failed);
  EXPECT_NE(records[1].Error.find("Access violation"), std::string::npos) << records[1].Error;
  EXPECT_FALSE(records[2].Failed);
  EXPECT_EQ(records[2].Sub1.Ticks.size(), static_cast<size_t>(NOOFRERUNS));
}

TEST_F(GuardedBenchmark, RoundRobinBenchmarkAllGivesEveryContestantItsLineInTheReport) {
  const ScriptedProbe probe;
  const TemporaryCurrentDirectory here("morvane-round-robin");  // the result file goes there
  workbench_.FormCreate({});
  workbench_.Benchmark.NoOfRuns = 1;
  workbench_.Runs.Measurement.RoundRobin = true;
  workbench_.Runs.BenchmarkAllButtonClick();
  const RunRecord& run = workbench_.Runs.CompletedRuns().back();
  EXPECT_TRUE(run.RoundRobin);
  ASSERT_EQ(run.Benchmarks.size(), 4u);
  EXPECT_EQ(workbench_.Window.Report.Lines().size(), 4u);
  EXPECT_TRUE(run.Benchmarks[2].Failed);
  EXPECT_EQ(workbench_.Window.Report.Lines().back(), ReportLine(run.Benchmarks[2]));
  EXPECT_EQ(run.ProbeBestNanoseconds, 1000);
  // The warm-up, then the round-robin of all four.
  EXPECT_EQ(turns.substr(0, 4), "ABCA");
}

}  // namespace
}  // namespace morvane
