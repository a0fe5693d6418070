#include "harness/core/statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvane {
namespace {

struct StatisticsCase {
  const char* what;
  std::vector<double> samples;
  SampleStatistics expected;
};

// Expectations worked out by hand: sort, take the middle (the mean of the two
// middle values for an even count), then the middle of |x - median|.
const StatisticsCase kCases[] = {
    {"no samples", {}, {0, 0, 0, 0, 0}},
    {"one sample", {5}, {5, 5, 5, 0, 0}},
    {"all equal", {4, 4, 4, 4}, {4, 4, 4, 0, 0}},
    {"odd count, unsorted", {3, 1, 2}, {1, 2, 3, 1, 1.0}},
    {"even count: the mean of the middle two", {4, 1, 3, 2}, {1, 2.5, 4, 1, 1.5}},
    {"ties at the minimum", {10, 11, 10, 20, 10}, {10, 10, 20, 0, 0}},
    {"one slow outlier moves only the maximum",
     {100, 101, 100, 102, 100, 100, 101, 100, 100, 250},
     {100, 100, 250, 0, 0}},
    {"a spread of 4 %", {108, 100, 104}, {100, 104, 108, 4, 0.04}},
    {"a minimum of zero has no relative spread", {0, 5}, {0, 2.5, 5, 2.5, 0}},
};

TEST(Statistics, MatchHandComputedValues) {
  for (const StatisticsCase& c : kCases) {
    const SampleStatistics s = Describe(c.samples);
    EXPECT_DOUBLE_EQ(s.Minimum, c.expected.Minimum) << c.what;
    EXPECT_DOUBLE_EQ(s.Median, c.expected.Median) << c.what;
    EXPECT_DOUBLE_EQ(s.Maximum, c.expected.Maximum) << c.what;
    EXPECT_DOUBLE_EQ(s.MedianAbsoluteDeviation, c.expected.MedianAbsoluteDeviation) << c.what;
    EXPECT_DOUBLE_EQ(s.RelativeSpread, c.expected.RelativeSpread) << c.what;
  }
}

}  // namespace
}  // namespace morvane
