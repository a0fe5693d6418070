#include "app/compare_command.h"

#include <ostream>

#include "records/compare.h"
#include "platform/text_format.h"
#include "records/record.h"

namespace morvane {

bool IsCompareCommand(const CommandLine& command_line) {
  return !command_line.Positional().empty() && command_line.Positional().front() == "compare";
}

namespace {

// The smallest p-value the U test can give for samples of these sizes (all
// of one below all of the other).
double SmallestP(size_t m, size_t n) {
  std::vector<double> low, high;
  for (size_t i = 0; i < m; ++i) low.push_back(static_cast<double>(i));
  for (size_t i = 0; i < n; ++i) high.push_back(static_cast<double>(m + i));
  return MannWhitneyU(low, high).P;
}

}  // namespace

int RunCompareCommand(const CommandLine& command_line, std::ostream& out, std::ostream& err) {
  try {
    const std::vector<std::string>& positional = command_line.Positional();
    if (!command_line.Unknown().empty()) {
      const std::string nearest = NearestLongOption(command_line.Unknown().front());
      throw UsageError("unknown option " + command_line.Unknown().front() +
                       (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
    }
    if (positional.size() != 3) throw UsageError("compare takes two files: compare OLD NEW");
    RunSelection selection;
    selection.Block = static_cast<int>(command_line.Number("block", 1, 1000000, 0));
    selection.Last = static_cast<int>(command_line.Number("blocks", 1, 1000000, 0));
    if (selection.Block && selection.Last) throw UsageError("--block and --blocks exclude each other");
    CompareOptions options;
    options.ThresholdPercent = command_line.Decimal("threshold", 0, 1000, options.ThresholdPercent);
    options.FailOnSlowerPercent = command_line.Decimal("fail-on-slower", 0, 1000, options.FailOnSlowerPercent);
    std::vector<std::string> warnings;
    const std::vector<ComparedRun> old_runs = LoadComparedRuns(positional[1], selection, warnings);
    const std::vector<ComparedRun> new_runs = LoadComparedRuns(positional[2], selection, warnings);
    for (const std::string& warning : warnings) err << "warning: " << warning << "\n";
    const std::vector<ComparisonLine> lines = CompareRuns(old_runs, new_runs, options);
    out << FormatComparison(lines) << ComparisonSummary(lines, old_runs.size(), new_runs.size()) << "\n";
    const bool tested = old_runs.size() >= kMinimumRepeats && new_runs.size() >= kMinimumRepeats;
    if (tested && SmallestP(old_runs.size(), new_runs.size()) >= options.Significance)
      err << "compare: with " << old_runs.size() << " and " << new_runs.size()
          << " runs the U test cannot go below p = " << SmallestP(old_runs.size(), new_runs.size())
          << ", so nothing is called faster or slower; take 5 repeats a side\n";
    if (options.FailOnSlowerPercent < 0) return 0;
    if (!tested) {
      err << "compare: --fail-on-slower judges only contestants with " << kMinimumRepeats
          << " or more runs on each side (-B --repeat 5); these files hold " << old_runs.size() << " and "
          << new_runs.size() << "\n";
      return 0;
    }
    const std::vector<const ComparisonLine*> slower = SlowerThan(lines, options.FailOnSlowerPercent);
    if (slower.empty()) return 0;
    std::string named;
    for (const ComparisonLine* line : slower)
      named += Format("%s %s (%+.1f %%)", named.empty() ? "" : ",", line->Name.c_str(), 100 * (line->Change.Ratio - 1));
    err << Format("compare: slower by more than %g %%:", options.FailOnSlowerPercent) << named << "\n";
    return 1;
  } catch (const UsageError& error) {
    err << "compare: " << error.what() << "\n";
  } catch (const RecordError& error) {
    err << "compare: " << error.what() << "\n";
  }
  return 2;
}

}  // namespace morvane
