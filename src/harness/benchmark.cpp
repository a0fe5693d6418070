// Timing the selected contestant: two sub-benchmarks over the halves of the
// benchmark test set, each the fastest of NOOFRERUNS re-runs of NOOFRUNS runs.
#include "harness/benchmark.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "harness/benchmark_verification.h"
#include "harness/loaded_call.h"
#include "harness/registry.h"
#include "harness/stability.h"
#include "platform/errors.h"
#include "platform/fault_guard.h"
#include "platform/performance_counter.h"
#include "platform/runtime.h"
#include "platform/thread_sample.h"

namespace morvane {

namespace {

// The timed region: nothing but the flag choice and the contestant calls, all
// into the one result variable, so the harness allocates nothing in here.
void RunRows(TMorvaneFunction function, int32_t runs, const TTestSet* first, const TTestSet* end, ByteString& result) {
  for (int32_t I1 = 1; I1 <= runs; ++I1) {
    const TReplaceFlags flags = FlagsOfRun(I1);
    for (const TTestSet* test = first; test != end; ++test)
      function(test->SourceString, test->SearchString, test->ReplaceString, flags, result);
  }
}

// Rounds half to even like the processor's default rounding; a value no
// 32-bit score can hold (a zero frequency, a run of days) fails rather than
// wrapping into a meaningless score.
int32_t RoundScore(double value) {
  const double rounded = std::nearbyint(value);
  if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
    throw Exception("Invalid floating point operation");
  return static_cast<int32_t>(rounded);
}

}  // namespace

int32_t Benchmarker::SubBenchmark(int32_t first_row, int32_t end_row, double scale) {
  InstallFaultGuard();
  const TMorvaneFunction function = MorvaneFunction;
  const int32_t runs = NoOfRuns;
  if (tests_.BenchmarkTestSetArray.size() < static_cast<size_t>(end_row))
    throw Exception("The benchmark test set is not filled");
  const TTestSet* const first = tests_.BenchmarkTestSetArray.data() + first_row;
  const TTestSet* const end = tests_.BenchmarkTestSetArray.data() + end_row;
  ByteString result;
  ReRunConditionsArray.assign(NoOfTicksArray.size(), ReRunConditions());
  for (int32_t r = 1; r <= NOOFRERUNS; ++r) {
    // The scheduler's state is read outside the counter readings, so the
    // timed region is the same as without it.
    const TThreadSample before = SampleCurrentThread();
    TimedCalls calls(function, result);  // a loaded contestant's checks of the last call wait for Finish
    const int64_t StartCount = QueryPerformanceCounter();
    {
      FaultGuard guard;  // a processor fault of the contestant becomes its exception
      RunRows(calls.Routine(), runs, first, end, result);
    }
    const int64_t EndCount = QueryPerformanceCounter();
    calls.Finish();
    const TThreadSample after = SampleCurrentThread();
    const int64_t NoOfTicks = EndCount - StartCount;
    if (NoOfTicks < 0) throw Exception("Tick counter wrapped around");
    NoOfTicksArray.at(static_cast<size_t>(r - 1)) = NoOfTicks;
    const bool waiting_known = before.WaitingNanoseconds >= 0 && after.WaitingNanoseconds >= 0;
    ReRunConditionsArray.at(static_cast<size_t>(r - 1)) = {
        before.Processor, after.Processor, after.InvoluntarySwitches - before.InvoluntarySwitches,
        waiting_known ? after.WaitingNanoseconds - before.WaitingNanoseconds : -1};
    destination_ = ToStdString(result);
  }
  int64_t MinNoOfTicks = NoOfTicksArray.at(0);
  for (int32_t r = 1; r < NOOFRERUNS; ++r)
    if (NoOfTicksArray[static_cast<size_t>(r)] < MinNoOfTicks)
      MinNoOfTicks = NoOfTicksArray[static_cast<size_t>(r)];
  const double RunTimeSec = static_cast<double>(MinNoOfTicks) / static_cast<double>(Frequency);
  return RoundScore(RunTimeSec * scale);
}

int32_t Benchmarker::SubBenchmark1() { return SubBenchmark(0, BENCHMARKTESTNOSPLIT, SUBBENCH1SCALE); }

int32_t Benchmarker::SubBenchmark2() { return SubBenchmark(BENCHMARKTESTNOSPLIT, BENCHMARKTESTNOMAX, SUBBENCH2SCALE); }

BenchmarkRecord Benchmarker::Run(int contestant_index, const std::string& name) {
  BenchmarkRecord record;
  record.ContestantIndex = contestant_index;
  record.Name = name;
  record.AlignmentDigit = AlignmentDigit(MorvaneFunction);
  try {
    record.Sub1.Score = SubBenchmark1();
    record.Sub1.Ticks = NoOfTicksArray;
    record.Sub1.Conditions = ReRunConditionsArray;
    record.Sub2.Score = SubBenchmark2();
    record.Sub2.Ticks = NoOfTicksArray;
    record.Sub2.Conditions = ReRunConditionsArray;
    VerifyBenchmarkResults(tests_, record);
    record.Statistics = StatisticsOf(record, Frequency);
    record.Stability = JudgeStability(record, Frequency);
  } catch (...) {
    RethrowIfOutOfMemory();
    record.Failed = true;
    record.Error = CurrentExceptionMessage();
  }
  return record;
}

}  // namespace morvane
