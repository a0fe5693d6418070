// The tuning constants of the benchmark: the size and split of its test set,
// the runs per timing and the scales that turn the best timing into a score.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "contestants/contract.h"
#include "harness/measure/rerun_guard.h"
#include "harness/core/run_record.h"
#include "harness/core/test_sets.h"

namespace morvane {

inline constexpr int32_t BENCHMARKTESTNOSPLIT = 27;  // first row of sub-benchmark 2
inline constexpr int32_t NOOFRUNS = 10000;           // runs over one half per timed re-run
inline constexpr int32_t NOOFRERUNS = 10;            // timed re-runs; the fastest one counts
inline constexpr double SUBBENCH1SCALE = 5000.0;     // score per second of sub-benchmark 1
inline constexpr double SUBBENCH2SCALE = 750.0;      // score per second of sub-benchmark 2

// The flags of run I1 by I1 modulo 4: the rotation starts with ignore-case at
// run 1 and ends every re-run with a plain first-match replace at run 10000.
inline constexpr TReplaceFlags FlagsOfRun(int32_t I1) {
  constexpr TReplaceFlags kFlagsOfRun[4] = {0, rfIgnoreCase, rfReplaceAll | rfIgnoreCase, rfReplaceAll};
  return kFlagsOfRun[I1 % 4];
}

// A half of the benchmark test set: its rows and the scale of its score.
struct BenchmarkHalf {
  int32_t FirstRow;
  int32_t EndRow;  // one past the last
  double Scale;
};
inline constexpr BenchmarkHalf kSubBenchmark1{0, BENCHMARKTESTNOSPLIT, SUBBENCH1SCALE};
inline constexpr BenchmarkHalf kSubBenchmark2{BENCHMARKTESTNOSPLIT, BENCHMARKTESTNOMAX, SUBBENCH2SCALE};

// A contestant of a round-robin run: its re-runs take turns with the others'.
struct RoundRobinEntry {
  int ContestantIndex = -1;
  std::string Name;
  TMorvaneFunction Routine = nullptr;
};

// Times a contestant over the benchmark test set.
class Benchmarker {
 public:
  // Each re-run's last result goes to destination (the window's hidden edit).
  Benchmarker(const TestSets& tests, std::string& destination) : tests_(tests), destination_(destination) {}

  // The window's ticks of the re-runs that counted in its last sub-benchmark
  // (SubBenchmark1 and SubBenchmark2 keep theirs here, the window those of
  // the benchmark it shows); the window's creation sizes it to one element
  // per re-run.
  std::vector<int64_t> NoOfTicksArray;
  // Performance-counter ticks per second, read at the window's creation.
  int64_t Frequency = 0;
  // Runs per timed re-run: NOOFRUNS for every real benchmark; tests of what
  // happens around the timing lower it to stay quick.
  int32_t NoOfRuns = NOOFRUNS;
  // The guard around each re-run and the probe's best time so far.
  GuardSettings Guard;
  ProbeCalibration Calibration;

  // Times routine over the half: every re-run taken, with the conditions and
  // probe times read just outside its timing, the ticks of those that count
  // and the score of the fastest of them. Raises on a counter failure, a
  // counter that went backwards, or an exception of the contestant.
  SubBenchmarkRecord SubBenchmark(TMorvaneFunction routine, const BenchmarkHalf& half);
  // The window's sub-benchmarks of the selected contestant (MorvaneFunction)
  // over rows 0-26 and 27-53: the ticks that count go to NoOfTicksArray, the
  // score is returned.
  int32_t SubBenchmark1();
  int32_t SubBenchmark2();

  // Both sub-benchmarks of routine with every re-run's ticks and conditions,
  // their statistics and stability; a failure of either is recorded (Failed,
  // Error). Only running out of memory leaves, as EOutOfMemory.
  BenchmarkRecord Run(int contestant_index, const std::string& name, TMorvaneFunction routine);
  // The same for several contestants at once, their re-runs taken in turn
  // (one re-run of each sub-benchmark of each contestant per round) until
  // every one has its ten, so that all minimums come from the same stretch
  // of time. after_round hears the round just finished and how many of the
  // entries still take re-runs. One record per entry, in the entries' order.
  std::vector<BenchmarkRecord> RunRoundRobin(const std::vector<RoundRobinEntry>& entries,
                                             const std::function<void(int round, size_t busy)>& after_round);
  // Statistics and stability of a measured record, under this guard.
  void Judge(BenchmarkRecord& record) const;

 private:
  struct Rows {
    const TTestSet* first;
    const TTestSet* end;
  };
  Rows RowsOf(const BenchmarkHalf& half) const;
  // Probes the calibration's first best time when nothing was probed yet.
  void Calibrate();
  // One timed re-run of function over the rows, into result, with the
  // scheduler read and (when probed) the probe timed just outside it.
  ReRunRecord TakeReRun(TMorvaneFunction function, Rows rows, ByteString& result, bool probed);
  // The score of the fastest of the re-runs that count.
  int32_t Score(const SubBenchmarkRecord& record, double scale) const;
  int32_t SubBenchmarkOfSelected(const BenchmarkHalf& half);

  const TestSets& tests_;
  std::string& destination_;
};

}  // namespace morvane
