// Timing the selected contestant: two sub-benchmarks over the halves of the
// benchmark test set, each the fastest of NOOFRERUNS re-runs of NOOFRUNS runs.
#include "harness/measure/benchmark.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "harness/core/loaded_call.h"
#include "harness/core/registry.h"
#include "harness/measure/slow_phase_probe.h"
#include "harness/measure/stability.h"
#include "harness/validate/benchmark_verification.h"
#include "platform/errors.h"
#include "platform/fault_guard.h"
#include "platform/performance_counter.h"
#include "platform/runtime.h"
#include "platform/thread_sample.h"

namespace morvane {

namespace {

// The timed region: nothing but the flag choice and the contestant calls, all
// into the one result variable, so the harness allocates nothing in here.
// call is a routine, or the inline call of a loaded one (TimedCalls).
template <typename Call>
void RunRows(Call call, int32_t runs, const TTestSet* first, const TTestSet* end, ByteString& result) {
  // Counting from 1 matters because FlagsOfRun picks by the run number modulo 4; at 10000 runs
  // each of the four flag sets passes over the rows 2500 times.
  for (int32_t I1 = 1; I1 <= runs; ++I1) {
    const TReplaceFlags flags = FlagsOfRun(I1);
    for (const TTestSet* test = first; test != end; ++test)
      call(test->SourceString, test->SearchString, test->ReplaceString, flags, result);
  }
}

// Rounds half to even like the processor's default rounding; a value no
// 32-bit score can hold (a zero frequency, a run of days) fails rather than
// wrapping into a meaningless score.
int32_t RoundScore(double value) {
  const double rounded = std::nearbyint(value);
  // The range test is negated so that NaN fails too: 0 ticks over a zero frequency give NaN, which
  // compares false with both limits, and more ticks give infinity. It must come before the cast,
  // which is undefined for such values.
  if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
    throw Exception("Invalid floating point operation");
  return static_cast<int32_t>(rounded);
}

}  // namespace

Benchmarker::Rows Benchmarker::RowsOf(const BenchmarkHalf& half) const {
  // The rows are used through raw pointers, so the array must reach EndRow: sub-benchmark 1 needs
  // 27 rows. The pointers hold only until the array is next resized or reassigned.
  if (tests_.BenchmarkTestSetArray.size() < static_cast<size_t>(half.EndRow))
    throw Exception("The benchmark test set is not filled");
  return {tests_.BenchmarkTestSetArray.data() + half.FirstRow, tests_.BenchmarkTestSetArray.data() + half.EndRow};
}

void Benchmarker::Calibrate() {
  // A best time already noted makes this a no-op, so a later sub-benchmark keeps the earlier
  // calibration.
  if (!Guard.Enabled || Calibration.Best() > 0) return;
  for (int i = 0; i < kCalibrationProbes; ++i) Calibration.Note(TimeProbe());
}

// The readings are nested: probe, scheduler sample, counter, calls, then the same in reverse. An
// exception on the way leaves through here, so no partial re-run is returned.
ReRunRecord Benchmarker::TakeReRun(TMorvaneFunction function, Rows rows, ByteString& result, bool probed) {
  ReRunRecord rerun;
  if (probed) rerun.ProbeBeforeNanoseconds = TimeProbe();
  // The scheduler's state and the probe are read outside the counter
  // readings, so the timed region is the same as without them.
  const TThreadSample before = SampleCurrentThread();
  TimedCalls calls(function, result);  // a loaded contestant's checks of the last call wait for Finish
  const int64_t StartCount = QueryPerformanceCounter();
  {
    // The inner scope ends the fault guard before the end counter is read, so its setup and
    // teardown are inside the ticks, once per re-run and not once per call.
    FaultGuard guard;  // a processor fault of the contestant becomes its exception
    calls.Run([&](auto call) { RunRows(call, NoOfRuns, rows.first, rows.end, result); });
  }
  const int64_t EndCount = QueryPerformanceCounter();
  // Runs after the end reading so that the last call's checks add nothing to the ticks.
  calls.Finish();
  const TThreadSample after = SampleCurrentThread();
  if (probed) rerun.ProbeAfterNanoseconds = TimeProbe();
  rerun.Ticks = EndCount - StartCount;
  if (rerun.Ticks < 0) throw Exception("Tick counter wrapped around");
  // A negative sample means the waiting time is unknown; the difference is then reported as -1,
  // since subtracting a marker would give a plausible but false figure.
  const bool waiting_known = before.WaitingNanoseconds >= 0 && after.WaitingNanoseconds >= 0;
  rerun.Conditions = {before.Processor, after.Processor, after.InvoluntarySwitches - before.InvoluntarySwitches,
                      waiting_known ? after.WaitingNanoseconds - before.WaitingNanoseconds : -1};
  destination_ = ToStdString(result);
  return rerun;
}

int32_t Benchmarker::Score(const SubBenchmarkRecord& record, double scale) const {
  const std::vector<int64_t>& ticks = record.Ticks;
  int64_t MinNoOfTicks = ticks.at(0);
  for (size_t r = 1; r < ticks.size(); ++r)
    if (ticks[r] < MinNoOfTicks) MinNoOfTicks = ticks[r];
  // With 10,000,000 ticks per second, a fastest re-run of 2,000,000 ticks is 0.2 s, which scores
  // 1000 at scale 5000 and 150 at scale 750.
  const double RunTimeSec = static_cast<double>(MinNoOfTicks) / static_cast<double>(Frequency);
  return RoundScore(RunTimeSec * scale);
}

SubBenchmarkRecord Benchmarker::SubBenchmark(TMorvaneFunction routine, const BenchmarkHalf& half) {
  InstallFaultGuard();
  const Rows rows = RowsOf(half);
  Calibrate();
  ByteString result;
  // The guard decides how many re-runs are taken and whether each is probed. The result variable
  // is outside the loop, so a re-run starts with the last string of the one before it as the old
  // value.
  SubBenchmarkGuard guard(Guard, Calibration, Frequency);
  while (!guard.Done()) guard.Add(TakeReRun(routine, rows, result, guard.Probing()));
  SubBenchmarkRecord record = guard.Finish();
  record.Score = Score(record, half.Scale);
  return record;
}

int32_t Benchmarker::SubBenchmarkOfSelected(const BenchmarkHalf& half) {
  SubBenchmarkRecord record = SubBenchmark(MorvaneFunction, half);
  // Reached only when the timing succeeded; after an exception the array still holds the ticks of
  // the previous sub-benchmark.
  NoOfTicksArray = std::move(record.Ticks);
  return record.Score;
}

int32_t Benchmarker::SubBenchmark1() { return SubBenchmarkOfSelected(kSubBenchmark1); }

int32_t Benchmarker::SubBenchmark2() { return SubBenchmarkOfSelected(kSubBenchmark2); }

void Benchmarker::Judge(BenchmarkRecord& record) const {
  record.Statistics = StatisticsOf(record, Frequency);
  record.Stability = JudgeStability(record, Frequency, Guard);
}

BenchmarkRecord Benchmarker::Run(int contestant_index, const std::string& name, TMorvaneFunction routine) {
  BenchmarkRecord record;
  record.ContestantIndex = contestant_index;
  record.Name = name;
  record.AlignmentDigit = AlignmentDigit(routine);
  try {
    record.Sub1 = SubBenchmark(routine, kSubBenchmark1);
    record.Sub2 = SubBenchmark(routine, kSubBenchmark2);
    VerifyBenchmarkResults(tests_, record, routine);
    Judge(record);
  } catch (...) {
    // Has to come first in the handler: running out of memory goes to the caller instead of
    // becoming this contestant's error.
    RethrowIfOutOfMemory();
    record.Failed = true;
    record.Error = CurrentExceptionMessage();
  }
  return record;
}

std::vector<BenchmarkRecord> Benchmarker::RunRoundRobin(const std::vector<RoundRobinEntry>& entries,
                                                        const std::function<void(int round, size_t busy)>& after_round) {
  InstallFaultGuard();
  const BenchmarkHalf halves[2] = {kSubBenchmark1, kSubBenchmark2};
  // Both halves are checked before any contestant is timed, so an unfilled test set raises to the
  // caller instead of being recorded as a failure of one entry.
  const Rows rows[2] = {RowsOf(kSubBenchmark1), RowsOf(kSubBenchmark2)};
  Calibrate();
  struct Turn {
    BenchmarkRecord record;
    std::vector<SubBenchmarkGuard> guards;
    ByteString results[2];  // one result variable per sub-benchmark
  };
  std::vector<Turn> turns;
  turns.reserve(entries.size());
  for (const RoundRobinEntry& entry : entries) {
    Turn& turn = turns.emplace_back();
    turn.record.ContestantIndex = entry.ContestantIndex;
    turn.record.Name = entry.Name;
    turn.record.AlignmentDigit = AlignmentDigit(entry.Routine);
    // Each half has its own guard copy, so one sub-benchmark can be done while the other still
    // takes re-runs.
    turn.guards.assign(2, SubBenchmarkGuard(Guard, Calibration, Frequency));
  }
  for (int round = 1;; ++round) {
    size_t busy = 0;
    for (size_t i = 0; i < turns.size(); ++i) {
      Turn& turn = turns[i];
      if (turn.record.Failed || (turn.guards[0].Done() && turn.guards[1].Done())) continue;
      // Counted before the re-runs, so an entry that fails in this round is still included in what
      // after_round hears.
      ++busy;
      try {
        for (int half = 0; half < 2; ++half) {
          SubBenchmarkGuard& guard = turn.guards[static_cast<size_t>(half)];
          if (!guard.Done())
            guard.Add(TakeReRun(entries[i].Routine, rows[half], turn.results[half], guard.Probing()));
        }
      } catch (...) {
        RethrowIfOutOfMemory();
        // Only this entry drops out: later rounds skip it and the others go on.
        turn.record.Failed = true;
        turn.record.Error = CurrentExceptionMessage();
      }
    }
    // Ends on the first round in which no entry had work, before after_round is called for it;
    // with no entries that is round 1 and the result is empty.
    if (busy == 0) break;
    if (after_round) after_round(round, busy);
  }
  std::vector<BenchmarkRecord> records;
  for (size_t i = 0; i < turns.size(); ++i) {
    BenchmarkRecord& record = turns[i].record;
    if (!record.Failed) {
      try {
        for (int half = 0; half < 2; ++half) {
          SubBenchmarkRecord& sub = half == 0 ? record.Sub1 : record.Sub2;
          sub = turns[i].guards[static_cast<size_t>(half)].Finish();
          sub.Score = Score(sub, halves[half].Scale);
        }
        // Verification waits until all timing is over, so its work does not fall between the
        // re-runs of other contestants.
        VerifyBenchmarkResults(tests_, record, entries[i].Routine);
        Judge(record);
      } catch (...) {
        RethrowIfOutOfMemory();
        record.Failed = true;
        record.Error = CurrentExceptionMessage();
      }
    }
    // Failed records are added too, which keeps the entries' order and count.
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace morvane
