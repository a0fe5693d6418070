// The tuning constants of the benchmark: the size and split of its test set,
// the runs per timing and the scales that turn the best timing into a score.
#pragma once

#include <cstdint>

namespace morvane {

inline constexpr int32_t BENCHMARKTESTNOMAX = 54;    // rows of the benchmark test set
inline constexpr int32_t BENCHMARKTESTNOSPLIT = 27;  // first row of sub-benchmark 2
inline constexpr int32_t NOOFRUNS = 10000;           // runs over one half per timed re-run
inline constexpr int32_t NOOFRERUNS = 10;            // timed re-runs; the fastest one counts
inline constexpr double SUBBENCH1SCALE = 5000.0;     // score per second of sub-benchmark 1
inline constexpr double SUBBENCH2SCALE = 750.0;      // score per second of sub-benchmark 2

}  // namespace morvane
