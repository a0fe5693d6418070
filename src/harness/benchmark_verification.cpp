#include "harness/benchmark_verification.h"

#include "contestants/reference/reference.h"
#include "harness/validation.h"

namespace morvane {

void VerifyBenchmarkResults(const TestSets& tests, BenchmarkRecord& record) {
  const std::vector<TTestSet>& rows = tests.BenchmarkTestSetArray;
  ByteString expected, actual;
  for (size_t row = 0; row < rows.size(); ++row)
    for (TReplaceFlags flags = 0; flags <= 3; ++flags) {
      const TTestSet& test = rows[row];
      StringReplaceRef(test.SourceString, test.SearchString, test.ReplaceString, flags, expected);
      CallMorvaneFunction(test.SourceString, test.SearchString, test.ReplaceString, flags, actual);
      if (!(actual == expected)) {
        record.WrongRow = static_cast<int>(row);
        record.WrongFlags = flags;
        return;
      }
    }
}

std::string WrongResultLine(const BenchmarkRecord& record) {
  return record.Name + ": wrong result on row " + std::to_string(record.WrongRow) + " (flags " +
         std::to_string(record.WrongFlags) + ")";
}

}  // namespace morvane
