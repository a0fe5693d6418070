// How a result's re-runs are spread: the evidence beside a score, which is
// only the fastest re-run.
#pragma once

#include <span>

namespace morvane {

struct SampleStatistics {
  double Minimum = 0;
  double Median = 0;  // the mean of the two middle samples of an even count
  double Maximum = 0;
  double MedianAbsoluteDeviation = 0;  // the median of |sample - median|
  // (median - minimum) / minimum: how far a typical re-run is from the best;
  // 0 when the minimum is 0.
  double RelativeSpread = 0;
};

// All zero for no samples.
SampleStatistics Describe(std::span<const double> samples);

}  // namespace morvane
