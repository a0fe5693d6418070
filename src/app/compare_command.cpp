#include "app/compare_command.h"

#include <ostream>

#include "app/history_command.h"
#include "records/compare.h"
#include "records/record.h"

namespace morvane {

bool IsCompareCommand(const CommandLine& command_line) {
  return !command_line.Positional().empty() && command_line.Positional().front() == "compare";
}

int RunCompareCommand(const CommandLine& command_line, std::ostream& out, std::ostream& err) {
  try {
    command_line.RejectUnknown();
    const int block = static_cast<int>(command_line.Number("block", 1, 1000000, 0));
    CompareOptions options;
    options.ThresholdPercent = command_line.Decimal("threshold", 0, 1000, options.ThresholdPercent);
    options.FailOnSlowerPercent = command_line.Decimal("fail-on-slower", 0, 1000, options.FailOnSlowerPercent);
    const CompareSources sources = ReadCompareSources(command_line, err);
    std::vector<std::string> warnings;
    const std::vector<ComparedResult> old_run = LoadCompareSource(sources.Old, block, warnings);
    const std::vector<ComparedResult> new_run = LoadCompareSource(sources.New, block, warnings);
    for (const std::string& warning : warnings) err << "warning: " << warning << "\n";
    std::vector<ComparisonLine> lines = CompareRuns(old_run, new_run, options);
    if (!sources.Only.empty()) std::erase_if(lines, [&](const ComparisonLine& line) { return line.Name != sources.Only; });
    out << FormatComparison(lines);
    if (options.FailOnSlowerPercent >= 0)
      for (const ComparisonLine& line : lines)
        if (line.Verdict == "slower" && line.OldTotal > 0 &&
            100 * (line.NewTotal - line.OldTotal) / line.OldTotal > options.FailOnSlowerPercent)
          return 1;
    return 0;
  } catch (const UsageError& error) {
    err << "compare: " << error.what() << "\n";
  } catch (const RecordError& error) {
    err << "compare: " << error.what() << "\n";
  } catch (const HistoryError& error) {
    err << "compare: " << error.what() << "\n";
  }
  return 2;
}

}  // namespace morvane
