// The fuzzer's closing table as tests read it, in the fuzzer's own tests and
// in those of the program.
#pragma once

#include <sstream>
#include <string>

namespace morvane {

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
