#include "harness/benchmark_verification.h"

#include <cstring>

#include "contestants/reference/reference.h"
#include "harness/registry.h"
#include "harness/validation.h"
#include "platform/string_replace.h"

namespace morvane {

namespace {

bool HoldsZeroByte(const ByteString& text) {
  return text.Length() > 0 && std::memchr(text.Data(), 0, static_cast<size_t>(text.Length())) != nullptr;
}

// The platform routine reads its strings up to their first zero byte, by
// design: it is the speed baseline, and its results are defined (and
// checked) only where no zero byte is involved.
bool OutsideTheRoutinesDefinition(const TTestSet& test) {
  return MorvaneFunction == StringReplace &&
         (HoldsZeroByte(test.SourceString) || HoldsZeroByte(test.SearchString) || HoldsZeroByte(test.ReplaceString));
}

}  // namespace

void VerifyBenchmarkResults(const TestSets& tests, BenchmarkRecord& record) {
  const std::vector<TTestSet>& rows = tests.BenchmarkTestSetArray;
  ByteString expected, actual;
  for (size_t row = 0; row < rows.size(); ++row)
    for (TReplaceFlags flags = 0; flags <= 3; ++flags) {
      const TTestSet& test = rows[row];
      if (OutsideTheRoutinesDefinition(test)) continue;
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
