// What the fuzzer's workers share, in the host's threads and in the child
// processes of loaded contestants: running one generated case under the four
// flag combinations, and one contestant's count of cases and failures.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "fuzz/case_runner.h"
#include "fuzz/fuzz_case.h"

namespace morvane {

// One contestant's count in one worker, and its failing case of lowest index,
// which is the same whatever the number of workers.
struct ContestantTally {
  uint64_t Cases = 0;
  uint64_t Failures = 0;
  uint64_t FirstIndex = std::numeric_limits<uint64_t>::max();
  FuzzCase FirstCase;
  std::string FirstFailure;

  // Counts one failing case; it becomes the first when its index is lower.
  void CountFailure(uint64_t index, const FuzzCase& fuzz_case, const std::string& failure);
  void Merge(const ContestantTally& other);
};

// The expected results of one generated case under each oracle and flags,
// computed when first asked for.
class Expectations {
 public:
  explicit Expectations(const FuzzCase& generated) : generated_(generated) {}
  const std::string& For(OracleKind oracle, TReplaceFlags flags);

 private:
  const FuzzCase& generated_;
  std::optional<std::string> results_[2][4];
};

struct FlagsFailure {
  FuzzCase Case;  // the generated case with the flags that failed
  std::string Failure;
};

// Runs the generated case under the flags 0, 1, 2 and 3 until one fails;
// before_call, if given, hears the flags of each call first.
std::optional<FlagsFailure> RunUnderEveryFlags(CaseRunner& runner, TMorvaneFunction routine, OracleKind oracle,
                                                const FuzzCase& generated, Expectations& expectations,
                                                const std::function<void(TReplaceFlags)>& before_call = {});

}  // namespace morvane
