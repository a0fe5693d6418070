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

// Unstable when any re-run was preempted or moved to another processor, or
// when the relative spread of a sub-benchmark or of the total is above
// SPREADALARMPERCENT. A failed benchmark has no evidence and is never judged.
StabilityRecord JudgeStability(const BenchmarkRecord& record);

// "unstable: NAME total spread 7.9 %, 4 context switches during timing".
std::string UnstableLine(const BenchmarkRecord& record);

}  // namespace morvane
