// A contestant's benchmarks over the history, one series per machine: each
// run's total with the range of its re-runs, and where the library a loaded
// contestant came from changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"

namespace morvane {

struct TrendPoint {
  int64_t RunId = 0;
  std::string TimeUtc, Build;
  int Measured = 0, Failed = 0;  // the run's Benchmark Alls of the contestant
  // The median of the measured totals (a run with --repeat has several).
  std::optional<double> Total;
  // The fastest and slowest re-run total over those Benchmark Alls, in score
  // units; the totals themselves where the record has no re-runs.
  std::optional<double> Low, High;
  // "built in", or the library's SHA-256 (its path when no digest is known).
  std::string Library;
  bool LibraryChanged = false;  // differs from the point before on this machine
};

struct ContestantTrend {
  std::string Machine;
  std::vector<TrendPoint> Points;  // oldest first
};

// benchmarks oldest first, as HistoryStore::Benchmarks gives them; the
// machines in the order they first appear.
std::vector<ContestantTrend> TrendsOf(const std::vector<StoredBenchmark>& benchmarks);

}  // namespace morvane
