// Differential fuzzing: random cases run through every selected contestant
// under all four flag combinations and compared with the reference (the
// platform routine with a model of its zero-byte behaviour). For each
// contestant that fails, its first failing case is shrunk, printed and saved.
// Built-in contestants run in the host's threads, loaded ones in child
// processes (loaded_fuzzing.h); one budget and one table serve them all.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "harness/loaded/isolated_run.h"
#include "harness/core/registry.h"
#include "platform/errors.h"

namespace morvane {

struct FuzzOptions {
  // Budgets; a run stops at whichever comes first. With neither, 60 seconds.
  std::optional<double> Seconds;
  std::optional<uint64_t> Cases;
  uint64_t Seed = 0;
  // Workers at once: threads for the built-ins and processes for each loaded
  // contestant share them, each getting at least one.
  unsigned Jobs = 1;
  double CallLimitSeconds = kDefaultTimeLimitSeconds;  // of one call of a loaded contestant
  std::vector<std::string> Only;  // shell-style patterns; empty for every contestant
  std::string FailureDirectory = "fuzz-failures";
  bool Progress = true;  // a line on the log stream once a second
};

// A command line the fuzzer cannot run: an --only pattern that names nobody, a
// saved case that is missing or malformed. The program exits with status 2.
class FuzzUsageError : public Exception {
 public:
  using Exception::Exception;
};

inline constexpr double kDefaultFuzzSeconds = 60;

// The contestants whose names match one of the patterns (all when there are
// none), in registry order; a pattern that matches none raises FuzzUsageError
// listing the names.
ContestantRegistry SelectContestants(const ContestantRegistry& registry, const std::vector<std::string>& patterns);

// Runs the fuzzer; results on out, progress on log. 0 when nothing failed, 1
// when something did.
int RunFuzzer(const ContestantRegistry& registry, const FuzzOptions& options, std::ostream& out, std::ostream& log);

// Runs a saved case again with the contestant it names, loading the library
// the case names (and saying so on log) when the registry lacks the
// contestant and the library is still there. 0 when it passes now, 1 when it
// still fails. A file that is not a regular one, is too large or malformed,
// or a contestant that cannot be found raise FuzzUsageError.
int ReplayFuzzCase(const ContestantRegistry& registry, const std::string& path, std::ostream& out,
                   std::ostream& log, double call_limit_seconds = kDefaultTimeLimitSeconds);

// The largest saved case read back: an unshrunk case of the longest strings
// with a result that grew is far below it.
inline constexpr size_t kLargestSavedCase = 32 << 20;

}  // namespace morvane
