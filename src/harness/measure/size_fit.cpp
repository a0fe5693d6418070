/*
 * Accumulates the sums of a least-squares fit in one pass and returns the slope.
 */
#include "harness/measure/size_fit.h"

#include <cmath>

namespace morvane {

double FitExponent(const std::vector<double>& sizes, const std::vector<double>& times) {
  double n = 0, sum_x = 0, sum_y = 0, sum_xx = 0, sum_xy = 0;
  for (size_t i = 0; i < sizes.size() && i < times.size(); ++i) {
    if (!(sizes[i] > 0) || !(times[i] > 0)) continue;
    const double x = std::log(sizes[i]), y = std::log(times[i]);
    n += 1;
    sum_x += x;
    sum_y += y;
    sum_xx += x * x;
    sum_xy += x * y;
  }
  const double spread = n * sum_xx - sum_x * sum_x;
  if (n < 2 || spread <= 1e-12) return 0;
  // Sizes 10 and 100 with times 5 and 500 give slope 2.
  return (n * sum_xy - sum_x * sum_y) / spread;
}

}  // namespace morvane
