#include "app/compare_command.h"

#include <ostream>

#include "platform/errors.h"
#include "records/compare.h"
#include "records/record.h"

namespace morvane {

bool IsCompareCommand(const CommandLine& command_line) {
  return !command_line.Positional().empty() && command_line.Positional().front() == "compare";
}

int RunCompareCommand(const CommandLine& command_line, std::ostream& out, std::ostream& err) {
  try {
    const std::vector<std::string>& positional = command_line.Positional();
    if (!command_line.Unknown().empty()) {
      const std::string nearest = NearestLongOption(command_line.Unknown().front());
      throw UsageError("unknown option " + command_line.Unknown().front() +
                       (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
    }
    if (positional.size() != 3) throw UsageError("compare takes two files: compare OLD NEW");
    const int block = static_cast<int>(command_line.Number("block", 1, 1000000, 0));
    CompareOptions options;
    options.ThresholdPercent = command_line.Decimal("threshold", 0, 1000, options.ThresholdPercent);
    options.FailOnSlowerPercent = command_line.Decimal("fail-on-slower", 0, 1000, options.FailOnSlowerPercent);
    std::vector<std::string> warnings;
    const std::vector<ComparedResult> old_run = LoadComparedRun(positional[1], block, warnings);
    const std::vector<ComparedResult> new_run = LoadComparedRun(positional[2], block, warnings);
    for (const std::string& warning : warnings) err << "warning: " << EscapeControlBytes(warning) << "\n";
    const std::vector<ComparisonLine> lines = CompareRuns(old_run, new_run, options);
    out << FormatComparison(lines);
    if (options.FailOnSlowerPercent >= 0)
      for (const ComparisonLine& line : lines)
        if (line.Verdict == "slower" && line.OldTotal > 0 &&
            100 * (line.NewTotal - line.OldTotal) / line.OldTotal > options.FailOnSlowerPercent)
          return 1;
    return 0;
  } catch (const UsageError& error) {
    err << "compare: " << EscapeControlBytes(error.what()) << "\n";
  } catch (const RecordError& error) {
    err << "compare: " << EscapeControlBytes(error.what()) << "\n";
  }
  return 2;
}

}  // namespace morvane
