// What the fuzzer tests share: one run of the fuzzer with its output. Saved
// cases go to a TemporaryFolder.
#pragma once

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/fuzzer.h"
#include "support/fuzz_summary.h"
#include "support/temporary_folder.h"

namespace morvane {

struct FuzzRunResult {
  int ExitCode = -1;
  std::string Out;
};

inline FuzzRunResult RunFuzzerQuietly(const ContestantRegistry& registry, FuzzOptions options) {
  options.Progress = false;
  std::ostringstream out, log;
  FuzzRunResult result;
  result.ExitCode = RunFuzzer(registry, options, out, log);
  result.Out = out.str();
  return result;
}

}  // namespace morvane
