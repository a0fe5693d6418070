// What the fuzzer tests share: one run of the fuzzer with its output, and the
// summary line of one contestant. Saved cases go to a TemporaryFolder.
#pragma once

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/fuzzer.h"
#include "support/temporary_folder.h"

namespace morvane {

struct FuzzRunResult {
  int ExitCode = -1;
  std::string Out;
};

inline FuzzRunResult RunFuzzerQuietly(const ContestantRegistry& registry, TFuzzOptions options) {
  options.Progress = false;
  std::ostringstream out, log;
  FuzzRunResult result;
  result.ExitCode = RunFuzzer(registry, options, out, log);
  result.Out = out.str();
  return result;
}

struct SummaryLine {
  bool Found = false;
  unsigned long long Cases = 0, Failures = 0;
  std::string Saved;
};

// The closing line "<name> <cases> cases <failures> failures <path>".
inline SummaryLine FindSummary(const std::string& out, const std::string& name) {
  std::istringstream lines(out);
  std::string line;
  SummaryLine summary;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, cases_word, failures_word;
    if (!(words >> first) || first != name) continue;
    if (words >> summary.Cases >> cases_word >> summary.Failures >> failures_word >> summary.Saved &&
        cases_word == "cases" && failures_word == "failures")
      summary.Found = true;
  }
  return summary;
}

}  // namespace morvane
