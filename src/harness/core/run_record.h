// What a run produced, as plain data: one record per validation and per
// benchmark of a contestant, and one per run over several contestants. Report
// lines are formatted from these records, and the result files are written
// from the Report's lines; the machine-readable records and the charts read
// the records themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/core/report_line.h"
#include "harness/core/statistics.h"

namespace morvane {

// A string of a failing call, byte for byte: absent for the null reference
// (the empty string), empty for a block whose length field is 0.
using CaseString = std::optional<std::string>;

// The call that failed a validation check first: its inputs, and what the
// check expected against what came back, or the fault the call raised.
struct FailingCase {
  CaseString Source, Pattern, Replacement;
  uint8_t Flags = 0;
  // Empty when the check compared the result; else the input ("source",
  // "pattern", "replacement") the call changed, Expected and Actual then
  // being that input before and after.
  std::string ChangedInput;
  CaseString Expected, Actual;
  // The message of the exception the call raised, empty when it returned.
  std::string Fault;
};

struct ValidationRecord {
  int ContestantIndex = -1;
  std::string Name;
  char AlignmentDigit = '0';
  bool Passed = false;
  // The check that failed first (1 to 16), 0 when all passed or the run
  // failed before the first check.
  uint32_t FailedCheck = 0;
  // The message of an exception that ended the run, empty when none did.
  std::string Error;
  // The first failing call, when the failure came from one the harness saw.
  std::optional<FailingCase> Case;
};

// What the scheduler did during one timed re-run, read just outside it.
struct ReRunConditions {
  int StartProcessor = -1;
  int EndProcessor = -1;
  int64_t InvoluntarySwitches = 0;  // preemptions between the two readings
  int64_t WaitingNanoseconds = -1;   // ready to run but off the processor; -1 unknown
};

// Why the guard turned a re-run down (see rerun_guard.h).
enum class TDiscard { None, SlowPhase, Preempted, Migrated };

// One timed re-run as it was taken: its ticks, the scheduler's view of it and
// the probe's time just before and just after it.
struct ReRunRecord {
  int64_t Ticks = 0;
  ReRunConditions Conditions;
  int64_t ProbeBeforeNanoseconds = -1;  // -1: not probed (the guard was off)
  int64_t ProbeAfterNanoseconds = -1;
  // Among the re-runs whose fastest is the score. When the budget ran out
  // before ten were accepted, the fastest of the others fill up the ten and
  // are kept with the reason they were turned down.
  bool Kept = true;
  TDiscard Discard = TDiscard::None;
};

// One timed sub-benchmark: the ticks of the NOOFRERUNS re-runs that count, in
// the order they were taken, every re-run taken, and the score of the fastest.
struct SubBenchmarkRecord {
  std::vector<int64_t> Ticks;
  std::vector<ReRunRecord> ReRuns;
  int Redone = 0;                // re-runs taken beyond NOOFRERUNS
  bool BudgetExhausted = false;  // fewer than NOOFRERUNS were accepted
  int32_t Score = 0;
};

// The re-runs in score units (unrounded): each sub-benchmark's own, and the
// total of re-run r of both.
struct BenchmarkStatistics {
  SampleStatistics Sub1, Sub2, Total;
};

// Whether a result's evidence can be trusted (see stability.h).
struct StabilityRecord {
  bool Unstable = false;
  int64_t ContextSwitches = 0;  // involuntary, summed over all re-runs
  int Migrations = 0;           // re-runs that ended on another processor
  int InterruptedReRuns = 0;    // re-runs that lost their processor for long (see stability.h)
  double WaitingMilliseconds = 0;  // off the processor during the interrupted re-runs
  double SpreadPercent = 0;     // the total's relative spread
  std::string Cause;            // empty when stable
};

struct BenchmarkRecord {
  int ContestantIndex = -1;
  std::string Name;
  char AlignmentDigit = '0';
  bool Failed = false;
  std::string Error;  // why it failed
  SubBenchmarkRecord Sub1, Sub2;
  BenchmarkStatistics Statistics;
  StabilityRecord Stability;
  // The first benchmark row, and its flags, on which the contestant's result
  // was wrong, checked after the timing; -1 when none was.
  int WrongRow = -1;
  int WrongFlags = -1;
  int64_t Total() const noexcept { return int64_t{Sub1.Score} + Sub2.Score; }
  // Measured, and every result of the benchmark rows right.
  bool Verified() const noexcept { return !Failed && WrongRow < 0; }
};

// How the guard around each timed re-run is set (see rerun_guard.h).
struct GuardSettings {
  // Off: the ten re-runs in a row, whatever happened, as older files hold.
  bool Enabled = true;
  // A re-run whose probe ran more than this many times the probe's best
  // time was taken in a slow phase. On the shared machines this was tuned on
  // the probe runs at about 1.0, 1.2 or 1.6 to 2.0 times its best; re-runs
  // beside the middle level are barely slower (2 %), those beside the top
  // one up to twice as slow, so the line lies in the gap above 1.2.
  double Threshold = 1.30;
  // A sub-benchmark takes at most this many re-runs (three times the ten)...
  int MaxReRuns = 30;
  // ...and redoes re-runs only until those it took beyond the ten have run
  // this long together.
  double MaxRedoSeconds = 4.0;
};

enum class TRunKind { Validation, Benchmark };

// A Validate All or Benchmark All: every contestant's record in the order the
// contestants ran, and the result file its block went to.
struct RunRecord {
  TRunKind Kind = TRunKind::Validation;
  std::vector<ValidationRecord> Validations;
  std::vector<BenchmarkRecord> Benchmarks;
  std::string ResultFilePath;
  // Benchmark All only: what may have disturbed the timing, the processor
  // the timing was pinned to (-1: not pinned), and whether the contestants
  // ran in an order drawn from OrderSeed rather than in registry order.
  std::vector<std::string> NoiseWarnings;
  int PinnedProcessor = -1;
  bool Interleaved = false;
  uint64_t OrderSeed = 0;
  // Benchmark All only: whether the re-runs of the built-in contestants were
  // taken round-robin, the guard's settings, the probe's best time in this
  // process at the end of the run (-1: never probed), and the share of the
  // timed time that fell into slow phases.
  bool RoundRobin = false;
  GuardSettings Guard;
  int64_t ProbeBestNanoseconds = -1;
  double SlowPhaseShare = 0;
};

// A record's line of the Report, in the form report_line.h makes and reads.
std::string ReportLine(const ValidationRecord& record);
std::string ReportLine(const BenchmarkRecord& record);

}  // namespace morvane
