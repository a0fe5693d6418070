/*
 * Folds a list of benchmarks into one series per machine in a single pass. Consecutive benchmarks
 * of the same run on a machine share one point, whose median, range and counts are updated as they
 * arrive. This relies on the input order: it sets the order of the points and what counts as a
 * library change.
 */
#include "history/trend.h"

#include <algorithm>

namespace morvane {

namespace {

std::string LibraryOf(const ResultColumns& result) {
  if (result.Origin.empty() || result.Origin == "built in") return "built in";
  return result.LibrarySha256.empty() ? result.Origin : result.LibrarySha256;
}

// Needs at least one value. Sorts its own copy: 30, 10, 20 gives 20, and 10, 20, 30, 40 gives (20
// + 30) / 2 = 25.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Widen(std::optional<double>& low, std::optional<double>& high, std::optional<double> from,
           std::optional<double> to) {
  if (from) low = low ? std::min(*low, *from) : *from;
  if (to) high = high ? std::max(*high, *to) : *to;
}

}  // namespace

std::vector<ContestantTrend> TrendsOf(const std::vector<StoredBenchmark>& benchmarks) {
  std::vector<ContestantTrend> trends;
  // The totals of the point being filled, per machine.
  std::vector<std::vector<double>> totals;
  for (const StoredBenchmark& benchmark : benchmarks) {
    auto trend = std::find_if(trends.begin(), trends.end(),
                              [&](const ContestantTrend& t) { return t.Machine == benchmark.Machine; });
    if (trend == trends.end()) {
      trends.push_back({benchmark.Machine, {}});
      // Grows together with trends, because the index of a trend also finds its totals.
      totals.emplace_back();
      trend = trends.end() - 1;
    }
    std::vector<double>& point_totals = totals[static_cast<size_t>(trend - trends.begin())];
    std::vector<TrendPoint>& points = trend->Points;
    if (points.empty() || points.back().RunId != benchmark.RunId) {
      TrendPoint point;
      point.RunId = benchmark.RunId;
      point.TimeUtc = benchmark.TimeUtc;
      point.Build = benchmark.Build;
      point.Library = LibraryOf(benchmark.Result);
      // Compared before the push, while back() is still the previous point; a machine's first
      // point is never marked.
      point.LibraryChanged = !points.empty() && points.back().Library != point.Library;
      points.push_back(point);
      point_totals.clear();
    }
    TrendPoint& point = points.back();
    const ResultColumns& result = benchmark.Result;
    if (result.Verdict == "Failed" || !result.Total) {
      // A run with failures alone keeps its point, with Total, Low and High unset.
      ++point.Failed;
      continue;
    }
    ++point.Measured;
    const double total = static_cast<double>(*result.Total);
    point_totals.push_back(total);
    // Recomputed for each measured total: 100, 300, 110 gives 100, then 200, then 110.
    point.Total = Median(point_totals);
    if (result.TotalMinimum || result.TotalMaximum)
      Widen(point.Low, point.High, result.TotalMinimum, result.TotalMaximum);
    else
      Widen(point.Low, point.High, total, total);
  }
  return trends;
}

}  // namespace morvane
