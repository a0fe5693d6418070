// Judging whether a benchmark result can be trusted, from its re-runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/run_record.h"

namespace morvane {

// The statistics of both sub-benchmarks and their total, in score units.
// Each re-run's total in score units: re-run r of sub-benchmark 1 with re-run
// r of sub-benchmark 2, the total that run would have scored. Empty for a
// failed benchmark.
std::vector<double> ReRunTotals(const BenchmarkRecord& record, int64_t frequency);
BenchmarkStatistics StatisticsOf(const BenchmarkRecord& record, int64_t frequency);

// A preempted re-run counts as interrupted when it waited for the processor
// longer than this share of its time. A kernel worker that takes a few
// microseconds of a 10 ms re-run moves no score; other work sharing the
// processor takes a large share of it.
inline constexpr double kInterruptionShare = 0.01;

// Whether the re-run of these ticks was preempted for longer than that share;
// a preemption of unknown length (no waiting time, no frequency) counts.
bool LostItsProcessor(const ReRunConditions& conditions, int64_t ticks, int64_t frequency) noexcept;

// Guarded (guard.Enabled), a result is unstable when a sub-benchmark's budget
// ran out before ten re-runs were accepted, or when the accepted re-runs of a
// sub-benchmark or the total still spread by more than the guard's threshold
// allows (its excess over 1, as a share). Unguarded, as older records were
// judged: when any re-run was interrupted (preempted, see above, or moved to
// another processor), or when the relative spread of a sub-benchmark or of
// the total is above SPREADALARMPERCENT. A failed benchmark has no evidence
// and is never judged.
StabilityRecord JudgeStability(const BenchmarkRecord& record, int64_t frequency, const GuardSettings& guard);

// "unstable: NAME total spread 7.9 %, 4 context switches during timing".
std::string UnstableLine(const BenchmarkRecord& record);

}  // namespace morvane
