// The tuning constants of the benchmark: the size and split of its test set,
// the runs per timing and the scales that turn the best timing into a score.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "contestants/contract.h"
#include "harness/rerun_guard.h"
#include "harness/run_record.h"
#include "harness/test_sets.h"

namespace morvane {

inline constexpr int32_t BENCHMARKTESTNOMAX = 54;    // rows of the benchmark test set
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

// A contestant of a round-robin run: its re-runs take turns with the others'.
struct RoundRobinEntry {
  int ContestantIndex = -1;
  std::string Name;
  TMorvaneFunction Routine = nullptr;
};

// Times the selected contestant (MorvaneFunction) over the benchmark test set.
class Benchmarker {
 public:
  // Each re-run's last result goes to destination (the window's hidden edit).
  Benchmarker(const TestSets& tests, std::string& destination) : tests_(tests), destination_(destination) {}

  // The ticks of the re-runs that counted in the last sub-benchmark; the
  // window's creation sizes it to one element per re-run.
  std::vector<int64_t> NoOfTicksArray;
  // The last sub-benchmark: every re-run taken, with the conditions and probe
  // times read just outside its timing, which counted, and its score.
  SubBenchmarkRecord LastSubBenchmark;
  // Performance-counter ticks per second, read at the window's creation.
  int64_t Frequency = 0;
  // Runs per timed re-run: NOOFRUNS for every real benchmark; tests of what
  // happens around the timing lower it to stay quick.
  int32_t NoOfRuns = NOOFRUNS;
  // The guard around each re-run and the probe's best time so far.
  GuardSettings Guard;
  ProbeCalibration Calibration;

  // Time the selected contestant over rows 0-26 and 27-53 and return the
  // score of the fastest re-run that counts; raise on a counter failure, a
  // counter that went backwards, or an exception of the contestant.
  int32_t SubBenchmark1();
  int32_t SubBenchmark2();

  // Both sub-benchmarks with every re-run's ticks and conditions, their
  // statistics and stability; a failure of either is recorded (Failed,
  // Error). Only running out of memory leaves, as EOutOfMemory.
  BenchmarkRecord Run(int contestant_index, const std::string& name);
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
  Rows RowsOf(int32_t first_row, int32_t end_row) const;
  // Probes the calibration's first best time when nothing was probed yet.
  void Calibrate();
  // One timed re-run of function over the rows, into result, with the
  // scheduler read and (when probed) the probe timed just outside it.
  ReRunRecord TakeReRun(TMorvaneFunction function, Rows rows, ByteString& result, bool probed);
  // The score of the fastest of the re-runs that count, as NoOfTicksArray
  // holds them.
  int32_t Score(const SubBenchmarkRecord& record, double scale);
  int32_t SubBenchmark(int32_t first_row, int32_t end_row, double scale);

  const TestSets& tests_;
  std::string& destination_;
};

}  // namespace morvane
