// The validation and benchmark test sets, filled once at the window's creation
// and read by every run after it.
#pragma once

#include <cstdint>
#include <vector>

#include "harness/core/test_set.h"

namespace morvane {

// Rows of the hand-written validation test set and of the benchmark test set.
inline constexpr uint32_t VALIDATETESTNOMAX = 41;
inline constexpr int32_t BENCHMARKTESTNOMAX = 54;

struct TestSets {
  // The 41 hand-written validation cases.
  std::vector<TTestSet> ValidateTestSetArray;
  // The 54 timed cases; only source, pattern and replacement are filled.
  std::vector<TTestSet> BenchmarkTestSetArray;

  void FillValidateTestSetArray();
  // Rows 42 and 43 draw from the process-wide generator, so this runs before
  // anything else draws.
  void FillBenchmarkTestSetArray();
};

}  // namespace morvane
