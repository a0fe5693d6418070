// The evidence beside a score: each re-run's conditions, read outside its
// timing, and the verdict on whether the result can be trusted.
#include "harness/stability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/benchmark.h"
#include "harness/workbench.h"
#include "platform/performance_counter.h"
#include "platform/thread_sample.h"
#include "support/recording_view.h"

namespace morvane {
namespace {

// What the benchmark read, in order: 'C' a counter, 'S' a thread sample.
std::string reads;

// Re-run k (0-9 sub-benchmark 1, 10-19 sub-benchmark 2) lasts
// durations[k % size] ticks: reads 2k and 2k + 1 are its start and end.
std::vector<int64_t> durations;
int counter_reads = 0;
int64_t now = 0;

bool FakeCount(int64_t& ticks) {
  reads += 'C';
  if (counter_reads++ % 2) now += durations[static_cast<size_t>(counter_reads / 2 - 1) % durations.size()];
  ticks = now;
  return true;
}
bool FakeFrequency(int64_t& ticks) {
  ticks = 1000000000;
  return true;
}

// Sample k is read before (even k) or after (odd k) re-run k / 2; a re-run
// listed in preempted gains one involuntary switch and waits waiting_per_switch
// nanoseconds for the processor (unknown while it is negative), one in
// migrated ends on processor 5 instead of 4.
std::vector<int> preempted, migrated;
int samples_read = 0;
int64_t switches = 0;
int64_t waiting_per_switch = -1;

bool FakeSample(TThreadSample& sample) {
  reads += 'S';
  const int index = samples_read++;
  const int rerun = index / 2;
  const bool after = index % 2;
  const auto listed = [rerun](const std::vector<int>& list) {
    return std::find(list.begin(), list.end(), rerun) != list.end();
  };
  if (after && listed(preempted)) ++switches;
  sample.Processor = after && listed(migrated) ? 5 : 4;
  sample.InvoluntarySwitches = switches;
  if (waiting_per_switch >= 0) sample.WaitingNanoseconds = switches * waiting_per_switch;
  return true;
}

void DoNothing(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString&) {}

class Stability : public ::testing::Test {
 protected:
  static void ResetFakes() {
    reads.clear();
    durations = {kReRun};
    counter_reads = samples_read = 0;
    now = switches = 0;
    waiting_per_switch = -1;
    preempted.clear();
    migrated.clear();
  }
  void SetUp() override {
    ResetFakes();
    saved_counter_ = SetPerformanceCounterSource({FakeCount, FakeFrequency});
    saved_sample_ = SetThreadSampleSource(FakeSample);
    workbench_.Tests.FillBenchmarkTestSetArray();
    workbench_.Benchmark.Frequency = 1000000000;
    workbench_.Benchmark.NoOfTicksArray.assign(NOOFRERUNS, 0);
    workbench_.Benchmark.NoOfRuns = 1;
    // The judgement of older records: ten re-runs in a row, nothing redone
    // (the guard's own verdicts are in rerun_guard_test.cpp).
    workbench_.Benchmark.Guard.Enabled = false;
    saved_function_ = MorvaneFunction;
    MorvaneFunction = DoNothing;
  }
  void TearDown() override {
    SetPerformanceCounterSource(saved_counter_);
    SetThreadSampleSource(saved_sample_);
    MorvaneFunction = saved_function_;
  }
  BenchmarkRecord Run() { return workbench_.Benchmark.Run(0, "Steady"); }

  static constexpr int64_t kReRun = 10000000;  // 10 ms: 50 and 7.5 score units
  RecordingView view_;
  Workbench workbench_{view_, ContestantRegistry({{"Steady", DoNothing, "portable", ""}})};
  PerformanceCounterSource saved_counter_{};
  ThreadSampleSource saved_sample_ = nullptr;
  TMorvaneFunction saved_function_ = nullptr;
};

TEST_F(Stability, TheSchedulerIsReadJustOutsideEveryTimedReRun) {
  const BenchmarkRecord record = Run();
  std::string expected;
  for (int r = 0; r < 2 * NOOFRERUNS; ++r) expected += "SCCS";
  EXPECT_EQ(reads, expected);
  ASSERT_EQ(record.Sub1.ReRuns.size(), static_cast<size_t>(NOOFRERUNS));
  ASSERT_EQ(record.Sub2.ReRuns.size(), static_cast<size_t>(NOOFRERUNS));
  EXPECT_EQ(record.Sub1.ReRuns[0].Conditions.StartProcessor, 4);
  EXPECT_EQ(record.Sub1.ReRuns[0].Conditions.EndProcessor, 4);
  EXPECT_EQ(record.Sub1.ReRuns[0].ProbeBeforeNanoseconds, -1) << "unguarded, nothing is probed";
}

TEST_F(Stability, SteadyReRunsAreStable) {
  const BenchmarkRecord record = Run();
  EXPECT_FALSE(record.Stability.Unstable) << record.Stability.Cause;
  EXPECT_EQ(record.Stability.Cause, "");
  EXPECT_DOUBLE_EQ(record.Statistics.Sub1.Minimum, 50.0);
  EXPECT_DOUBLE_EQ(record.Statistics.Sub2.Minimum, 7.5);
  EXPECT_DOUBLE_EQ(record.Statistics.Total.Median, 57.5);
  EXPECT_DOUBLE_EQ(record.Statistics.Total.RelativeSpread, 0.0);
}

TEST_F(Stability, OneSlowReRunDoesNotFlagButASlowHalfDoes) {
  // One slow re-run in ten moves only the maximum; the median stays put.
  durations = {kReRun, kReRun, kReRun, kReRun, 3 * kReRun, kReRun, kReRun, kReRun, kReRun, kReRun};
  BenchmarkRecord record = Run();
  EXPECT_FALSE(record.Stability.Unstable) << record.Stability.Cause;
  EXPECT_DOUBLE_EQ(record.Statistics.Sub1.Maximum, 150.0);

  // Half of sub-benchmark 2's re-runs 10 % slower: its median is 5 % above
  // its best, while the total (7.5 of 57.5 units) moves 0.65 %.
  ResetFakes();
  durations = std::vector<int64_t>(20, kReRun);
  for (size_t k = 11; k < 20; k += 2) durations[k] = kReRun * 11 / 10;
  record = Run();
  EXPECT_TRUE(record.Stability.Unstable);
  EXPECT_NEAR(100 * record.Statistics.Sub2.RelativeSpread, 5.0, 1e-9);
  EXPECT_EQ(UnstableLine(record), "unstable: Steady total spread 0.7 %, sub-benchmark 2 spread 5.0 % above 3.0 %");
}

TEST_F(Stability, APreemptionOrAMigrationDuringTimingFlagsTheResult) {
  preempted = {3, 12, 13};  // a re-run of sub-benchmark 1, two of sub-benchmark 2
  BenchmarkRecord record = Run();
  EXPECT_TRUE(record.Stability.Unstable);
  EXPECT_EQ(record.Stability.ContextSwitches, 3);
  EXPECT_EQ(record.Sub1.ReRuns[3].Conditions.InvoluntarySwitches, 1);
  EXPECT_EQ(record.Sub1.ReRuns[2].Conditions.InvoluntarySwitches, 0);
  EXPECT_EQ(UnstableLine(record), "unstable: Steady total spread 0.0 %, 3 context switches during timing");

  ResetFakes();
  migrated = {7};
  record = Run();
  EXPECT_TRUE(record.Stability.Unstable);
  EXPECT_EQ(record.Sub1.ReRuns[7].Conditions.EndProcessor, 5);
  EXPECT_EQ(record.Stability.Cause, "1 processor migration during timing");
}

TEST_F(Stability, OnlyAPreemptionThatTookAMeasurableShareOfTheReRunFlagsIt) {
  preempted = {3, 12};
  waiting_per_switch = kReRun / 200;  // 0.5 % of a re-run: a kernel worker's blink
  BenchmarkRecord record = Run();
  EXPECT_FALSE(record.Stability.Unstable) << record.Stability.Cause;
  EXPECT_EQ(record.Stability.ContextSwitches, 2);
  EXPECT_EQ(record.Stability.InterruptedReRuns, 0);
  EXPECT_EQ(record.Sub2.ReRuns[2].Conditions.WaitingNanoseconds, kReRun / 200);

  ResetFakes();
  preempted = {3, 12};
  waiting_per_switch = kReRun / 4;  // a quarter of it: other work shares the processor
  record = Run();
  EXPECT_TRUE(record.Stability.Unstable);
  EXPECT_EQ(record.Stability.InterruptedReRuns, 2);
  EXPECT_EQ(UnstableLine(record),
            "unstable: Steady total spread 0.0 %, 2 context switches during timing (5.0 ms off the processor)");
}

// The verdict itself, on records made by hand.
std::vector<ReRunRecord> ReRunsOf(const std::vector<ReRunConditions>& conditions, int64_t ticks = 0) {
  std::vector<ReRunRecord> reruns;
  for (const ReRunConditions& c : conditions) {
    ReRunRecord rerun;
    rerun.Ticks = ticks;
    rerun.Conditions = c;
    reruns.push_back(rerun);
  }
  return reruns;
}

BenchmarkRecord WithSpreads(double sub1, double sub2, double total) {
  BenchmarkRecord record;
  record.Name = "X";
  record.Statistics.Sub1.RelativeSpread = sub1;
  record.Statistics.Sub2.RelativeSpread = sub2;
  record.Statistics.Total.RelativeSpread = total;
  return record;
}

const GuardSettings kUnguarded{false};

TEST(StabilityVerdict, UnguardedFollowsTheAlarmThresholdOfEachPart) {
  struct Case {
    const char* what;
    BenchmarkRecord record;
    bool unstable;
    const char* cause;
  };
  BenchmarkRecord failed = WithSpreads(0.5, 0.5, 0.5);
  failed.Failed = true;
  BenchmarkRecord switched = WithSpreads(0.01, 0.01, 0.01);
  switched.Sub2.ReRuns = ReRunsOf({{1, 1, 2}, {1, 2, 0}});
  // Re-runs of 10 ms at 1 GHz: waiting 0.1 ms is exactly the share that
  // does not count yet, 0.2 ms counts; a migration counts whatever the wait.
  BenchmarkRecord waited = WithSpreads(0.01, 0.01, 0.01);
  waited.Sub1.ReRuns = ReRunsOf({{1, 1, 1, 100000}, {1, 1, 3, 200000}, {1, 2, 0, 0}}, 10000000);
  BenchmarkRecord blinked = waited;
  blinked.Sub1.ReRuns = ReRunsOf({{1, 1, 1, 100000}, {1, 1, 4, 0}}, 10000000);
  const Case cases[] = {
      {"exactly at the threshold", WithSpreads(0.03, 0.03, 0.03), false, ""},
      {"a sub-benchmark above it", WithSpreads(0.01, 0.042, 0.02), true, "sub-benchmark 2 spread 4.2 % above 3.0 %"},
      {"the total above it", WithSpreads(0.01, 0.01, 0.079), true, "spread above 3.0 %"},
      {"a failed result has no evidence", failed, false, ""},
      {"switches and a migration",
       switched,
       true,
       "2 context switches during timing, 1 processor migration during timing"},
      {"a long wait and a migration",
       waited,
       true,
       "3 context switches during timing (0.2 ms off the processor), 1 processor migration during timing"},
      {"short waits only", blinked, false, ""},
  };
  for (const Case& c : cases) {
    const StabilityRecord verdict = JudgeStability(c.record, 1000000000, kUnguarded);
    EXPECT_EQ(verdict.Unstable, c.unstable) << c.what;
    EXPECT_EQ(verdict.Cause, c.cause) << c.what;
  }
}

}  // namespace
}  // namespace morvane
