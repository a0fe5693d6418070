// The validation and benchmark test sets, filled once at the window's creation
// and read by every run after it.
#pragma once

#include <vector>

#include "harness/test_set.h"

namespace morvane {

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
