#include "app/compare_command.h"

#include <optional>
#include <ostream>

#include "app/history_command.h"
#include "platform/errors.h"
#include "records/compare.h"
#include "records/count_compare.h"
#include "records/record.h"

namespace morvane {

namespace {

// When both records hold counts: their comparison after the timed one, and
// the exit status of --fail-on-slower judged on the counted change.
int CompareCounts(const RecordCounts& old_counts, const RecordCounts& new_counts,
                  const std::vector<ComparisonLine>& timed, const CompareOptions& options, std::ostream& out,
                  std::ostream& err) {
  const std::vector<CountComparisonLine> lines =
      CompareCountedTotals(old_counts.Totals, new_counts.Totals, timed, options.ThresholdPercent);
  out << (timed.empty() ? "" : "\n") << FormatCountComparison(lines);
  if (options.FailOnSlowerPercent < 0) return 0;
  const std::vector<std::string> slower = CountedSlowerThan(lines, options.FailOnSlowerPercent);
  for (const std::string& name : slower)
    err << "compare: " << name << " counts more than " << options.FailOnSlowerPercent << " % more\n";
  return slower.empty() ? 0 : 1;
}

std::optional<RecordCounts> LoadSourceCounts(const CompareSource& source) {
  return RecordCountsOf(source.Record ? *source.Record : ReadRecordFile(source.Name), source.Name);
}

}  // namespace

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
    const std::optional<RecordCounts> old_counts = LoadSourceCounts(sources.Old);
    const std::optional<RecordCounts> new_counts = LoadSourceCounts(sources.New);
    const bool counted = old_counts && new_counts;
    if (old_counts.has_value() != new_counts.has_value())
      err << "warning: only " << (old_counts ? sources.Old : sources.New).Name
          << " holds counts; the timed totals are compared\n";
    // Records of --count alone hold no Benchmark All to compare.
    if (counted && (!old_counts->HasTimedRuns || !new_counts->HasTimedRuns))
      return CompareCounts(*old_counts, *new_counts, {}, options, out, err);
    std::vector<std::string> warnings;
    const std::vector<ComparedResult> old_run = LoadCompareSource(sources.Old, block, warnings);
    const std::vector<ComparedResult> new_run = LoadCompareSource(sources.New, block, warnings);
    for (const std::string& warning : warnings) err << "warning: " << EscapeControlBytes(warning) << "\n";
    std::vector<ComparisonLine> lines = CompareRuns(old_run, new_run, options);
    if (!sources.Only.empty()) std::erase_if(lines, [&](const ComparisonLine& line) { return line.Name != sources.Only; });
    out << FormatComparison(lines);
    if (counted) return CompareCounts(*old_counts, *new_counts, lines, options, out, err);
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
  } catch (const HistoryError& error) {
    err << "compare: " << EscapeControlBytes(error.what()) << "\n";
  }
  return 2;
}

}  // namespace morvane
