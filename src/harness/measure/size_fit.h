// How a cost grows with the size of its input: the exponent k of time ~ size^k,
// as the slope of a least-squares line through (log size, log time).
#pragma once

#include <vector>

namespace morvane {

// Needs at least two points with positive sizes and times of which the sizes
// differ; otherwise 0.
double FitExponent(const std::vector<double>& sizes, const std::vector<double>& times);

}  // namespace morvane
