// Timing the selected contestant: two sub-benchmarks over the halves of the
// benchmark test set, each the fastest of NOOFRERUNS re-runs of NOOFRUNS runs.
#include "harness/benchmark.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "harness/registry.h"
#include "harness/workbench.h"
#include "platform/errors.h"
#include "platform/fault_guard.h"
#include "platform/performance_counter.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

// The flags of run I1 by I1 modulo 4: the rotation starts with ignore-case at
// run 1 and ends every re-run with a plain first-match replace at run 10000.
constexpr TReplaceFlags kFlagsOfRun[4] = {0, rfIgnoreCase, rfReplaceAll | rfIgnoreCase, rfReplaceAll};

// The timed region: nothing but the flag choice and the contestant calls, all
// into the one result variable, so the harness allocates nothing in here.
void RunRows(TMorvaneFunction function, int32_t runs, const TTestSet* first, const TTestSet* end, ByteString& result) {
  for (int32_t I1 = 1; I1 <= runs; ++I1) {
    const TReplaceFlags flags = kFlagsOfRun[I1 % 4];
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

int32_t SubBenchmark(Workbench& workbench, int32_t first_row, int32_t end_row, double scale) {
  InstallFaultGuard();
  const TMorvaneFunction function = MorvaneFunction;
  const int32_t runs = workbench.NoOfRuns;
  if (workbench.BenchmarkTestSetArray.size() < static_cast<size_t>(end_row))
    throw Exception("The benchmark test set is not filled");
  const TTestSet* const first = workbench.BenchmarkTestSetArray.data() + first_row;
  const TTestSet* const end = workbench.BenchmarkTestSetArray.data() + end_row;
  ByteString result;
  for (int32_t r = 1; r <= NOOFRERUNS; ++r) {
    const int64_t StartCount = QueryPerformanceCounter();
    {
      FaultGuard guard;  // a processor fault of the contestant becomes its exception
      RunRows(function, runs, first, end, result);
    }
    const int64_t EndCount = QueryPerformanceCounter();
    const int64_t NoOfTicks = EndCount - StartCount;
    if (NoOfTicks < 0) throw Exception("Tick counter wrapped around");
    workbench.NoOfTicksArray.at(static_cast<size_t>(r - 1)) = NoOfTicks;
    workbench.DestinationEdit.Text = ToStdString(result);
  }
  int64_t MinNoOfTicks = workbench.NoOfTicksArray.at(0);
  for (int32_t r = 1; r < NOOFRERUNS; ++r)
    if (workbench.NoOfTicksArray[static_cast<size_t>(r)] < MinNoOfTicks)
      MinNoOfTicks = workbench.NoOfTicksArray[static_cast<size_t>(r)];
  const double RunTimeSec = static_cast<double>(MinNoOfTicks) / static_cast<double>(workbench.Frequency);
  return RoundScore(RunTimeSec * scale);
}

std::string IntToStr(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
  return text;
}

}  // namespace

int32_t Workbench::SubBenchmark1() { return SubBenchmark(*this, 0, BENCHMARKTESTNOSPLIT, SUBBENCH1SCALE); }

int32_t Workbench::SubBenchmark2() {
  return SubBenchmark(*this, BENCHMARKTESTNOSPLIT, BENCHMARKTESTNOMAX, SUBBENCH2SCALE);
}

void Workbench::BenchmarkButtonClick() {
  const std::string name = FunctionName();
  const std::string digit(1, AlignmentDigit(MorvaneFunction));
  try {
    BenchmarkButtonCaption = "Running";
    view_.Repaint();  // the only sign of life during the run
    const int32_t SubBench1 = SubBenchmark1();
    const int32_t SubBench2 = SubBenchmark2();
    const int64_t total = int64_t{SubBench1} + SubBench2;
    RuntimeEdit.Text = IntToStr(total);
    Report.Add(name + '\t' + digit + '\t' + IntToStr(SubBench1) + '\t' + IntToStr(SubBench2) + '\t' + IntToStr(total));
    SortRichEdit();
    BenchmarkTest();
    AlignmentTest();
  } catch (...) {
    Report.Add(name + '\t' + digit + "\tFailed\t9999\t9999");
  }
  BenchmarkButtonCaption = "Benchmark";
}

}  // namespace morvane
