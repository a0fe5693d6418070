// Whether a benchmark measured right results: after the timing, every row of
// the benchmark test set under every flag value is called once more and
// compared with the reference's result, so a routine that is fast because it
// skips work is told apart from a fast one.
#pragma once

#include <string>

#include "harness/run_record.h"
#include "harness/test_sets.h"

namespace morvane {

// Calls the selected contestant (MorvaneFunction) on each benchmark row under
// the flag values 0 to 3, rows in order, and sets the record's WrongRow and
// WrongFlags at the first wrong result. The platform routine is not judged on
// rows that hold a zero byte, where it stops reading by design. A fault of
// the contestant raises.
void VerifyBenchmarkResults(const TestSets& tests, BenchmarkRecord& record);

// "NAME: wrong result on row K (flags F)".
std::string WrongResultLine(const BenchmarkRecord& record);

}  // namespace morvane
