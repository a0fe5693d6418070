// Differential fuzzing: random cases run through every selected contestant
// under all four flag combinations and compared with the reference (the
// platform routine with a model of its zero-byte behaviour). For each
// contestant that fails, its first failing case is shrunk, printed and saved.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "harness/registry.h"
#include "platform/errors.h"

namespace morvane {

struct TFuzzOptions {
  // Budgets; a run stops at whichever comes first. With neither, 60 seconds.
  std::optional<double> Seconds;
  std::optional<uint64_t> Cases;
  uint64_t Seed = 0;
  unsigned Jobs = 1;
  std::vector<std::string> Only;  // shell-style patterns; empty for every contestant
  std::string FailureDirectory = "fuzz-failures";
  bool Progress = true;  // a line on the log stream once a second
};

// A command line the fuzzer cannot run: an --only pattern that names nobody, a
// saved case that is missing or malformed. The program exits with status 2.
class EFuzzUsage : public Exception {
 public:
  using Exception::Exception;
};

inline constexpr double kDefaultFuzzSeconds = 60;

// The contestants whose names match one of the patterns (all when there are
// none), in registry order; a pattern that matches none raises EFuzzUsage
// listing the names.
ContestantRegistry SelectContestants(const ContestantRegistry& registry, const std::vector<std::string>& patterns);

// Runs the fuzzer; results on out, progress on log. 0 when nothing failed, 1
// when something did.
int RunFuzzer(const ContestantRegistry& registry, const TFuzzOptions& options, std::ostream& out, std::ostream& log);

// Runs a saved case again with the contestant it names. 0 when it passes now,
// 1 when it still fails.
int ReplayFuzzCase(const ContestantRegistry& registry, const std::string& path, std::ostream& out);

}  // namespace morvane
