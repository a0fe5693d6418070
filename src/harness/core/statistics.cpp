/*
 * Sorts a copy of the samples to read off minimum, maximum and median, then takes the median of
 * their distances from that median.
 */
#include "harness/core/statistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane {

namespace {

// Needs a sorted vector with at least one element, since size 0 would index middle - 1; {1, 2, 4,
// 9} gives (2 + 4) / 2 = 3.
double MedianOfSorted(const std::vector<double>& sorted) {
  const size_t middle = sorted.size() / 2;
  return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

}  // namespace

SampleStatistics Describe(std::span<const double> samples) {
  SampleStatistics result;
  if (samples.empty()) return result;
  std::vector<double> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  result.Minimum = sorted.front();
  result.Maximum = sorted.back();
  result.Median = MedianOfSorted(sorted);
  std::vector<double> deviations;
  deviations.reserve(sorted.size());
  for (const double sample : sorted) deviations.push_back(std::fabs(sample - result.Median));
  // Sorted samples do not give sorted distances: 1, 2, 9 give 1, 0, 7.
  std::sort(deviations.begin(), deviations.end());
  result.MedianAbsoluteDeviation = MedianOfSorted(deviations);
  if (result.Minimum != 0) result.RelativeSpread = (result.Median - result.Minimum) / result.Minimum;
  return result;
}

}  // namespace morvane
