/*
 * Compares two sets of benchmark runs and turns the result into text and an exit status. Each side
 * comes from a file or from the history, is checked for counts first, and is then loaded as timed
 * runs unless the counts have to stand alone. The new side may be rescaled to the old side's
 * machine speed before the runs are compared. When both sides hold counts, those decide
 * --fail-on-slower instead of the timings. Results go to out, while warnings and remarks go to
 * err, so the table can be redirected by itself.
 */
#include "app/compare_command.h"

#include <cmath>
#include <optional>
#include <ostream>

#include "app/history_command.h"
#include "platform/errors.h"
#include "platform/text_format.h"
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
  // The timed lines are handed on with the counts. They are empty when either side has no timed
  // runs, and then there is no table above to separate with a blank line.
  const std::vector<CountComparisonLine> lines =
      CompareCountedTotals(old_counts.Totals, new_counts.Totals, timed, options.ThresholdPercent);
  out << (timed.empty() ? "" : "\n") << FormatCountComparison(lines);
  // The option accepts 0 to 1000, so a negative limit can only be the untouched default: nobody
  // asked for a verdict and the status stays 0.
  if (options.FailOnSlowerPercent < 0) return 0;
  const std::vector<std::string> slower = CountedSlowerThan(lines, options.FailOnSlowerPercent);
  for (const std::string& name : slower)
    err << "compare: " << name << " counts more than " << options.FailOnSlowerPercent << " % more\n";
  return slower.empty() ? 0 : 1;
}

std::optional<RecordCounts> LoadSourceCounts(const CompareSource& source) {
  // A side from the history carries its record's text, so the name is only a label there;
  // otherwise the name is the path of the file to read.
  return RecordCountsOf(source.Record ? *source.Record : ReadRecordFile(source.Name), source.Name);
}

// The smallest p-value the U test can give for samples of these sizes (all
// of one below all of the other).
double SmallestP(size_t m, size_t n) {
  // For sizes 2 and 3 the samples are 0, 1 and 2, 3, 4: no ties and no overlap, the most extreme
  // order two samples can have.
  std::vector<double> low, high;
  for (size_t i = 0; i < m; ++i) low.push_back(static_cast<double>(i));
  for (size_t i = 0; i < n; ++i) high.push_back(static_cast<double>(m + i));
  return MannWhitneyU(low, high).P;
}

}  // namespace

bool IsCompareCommand(const CommandLine& command_line) {
  return !command_line.Positional().empty() && command_line.Positional().front() == "compare";
}

// The three error types caught at the end share status 2; any other exception goes on to the
// caller. Options are checked before a source is opened, so a mistyped one costs no reading.
int RunCompareCommand(const CommandLine& command_line, std::ostream& out, std::ostream& err) {
  try {
    command_line.RejectUnknown();
    RunSelection selection;
    // The fallback 0 lies below the accepted minimum of 1, so 0 in either field means the option
    // was not given, which the exclusion test below relies on.
    selection.Block = static_cast<int>(command_line.Number("block", 1, 1000000, 0));
    selection.Last = static_cast<int>(command_line.Number("blocks", 1, 1000000, 0));
    if (selection.Block && selection.Last) throw UsageError("--block and --blocks exclude each other");
    CompareOptions options;
    options.ThresholdPercent = command_line.Decimal("threshold", 0, 1000, options.ThresholdPercent);
    options.FailOnSlowerPercent = command_line.Decimal("fail-on-slower", 0, 1000, options.FailOnSlowerPercent);
    const CompareSources sources = ReadCompareSources(command_line, err);
    const std::optional<RecordCounts> old_counts = LoadSourceCounts(sources.Old);
    const std::optional<RecordCounts> new_counts = LoadSourceCounts(sources.New);
    // Counts are used only if both sides have them. With one side alone the user is warned and the
    // timings decide.
    const bool counted = old_counts && new_counts;
    if (old_counts.has_value() != new_counts.has_value())
      err << "warning: only " << (old_counts ? sources.Old : sources.New).Name
          << " holds counts; the timed totals are compared\n";
    // Records of --count alone hold no Benchmark All to compare.
    if (counted && (!old_counts->HasTimedRuns || !new_counts->HasTimedRuns))
      return CompareCounts(*old_counts, *new_counts, {}, options, out, err);
    // Both sides add to the same list, which is printed once both have been loaded.
    std::vector<std::string> warnings;
    const ComparedSide old_side = LoadCompareSource(sources.Old, selection, warnings);
    const ComparedSide new_side = LoadCompareSource(sources.New, selection, warnings);
    for (const std::string& warning : warnings) err << "warning: " << EscapeControlBytes(warning) << "\n";
    const std::vector<ComparedRun>& old_runs = old_side.Runs;
    // A copy, unlike old_runs, because the runs may be replaced by rescaled ones below.
    std::vector<ComparedRun> new_runs = new_side.Runs;
    if (!command_line.Has("as-measured")) {
      // A ratio above 1 means the machine was slower in the new runs: 1.05 is reported as 5.0 %
      // slower, 0.97 as 3.0 % faster. Without a known ratio the totals stay as measured and the
      // reason is printed.
      const MachineShift shift = MachineShiftBetween(old_side, new_side);
      if (shift.Known) {
        new_runs = AtMachineSpeed(std::move(new_runs), shift.Ratio);
        err << Format(
            "compare: the probe found the machine %.1f %% %s in the new runs; their totals are shown at "
            "the old runs' speed (--as-measured for the totals as they are)\n",
            100 * std::fabs(shift.Ratio - 1), shift.Ratio > 1 ? "slower" : "faster");
      } else {
        err << "compare: the totals are compared as measured, without allowing for the machine's speed in each run: "
            << EscapeControlBytes(shift.WhyNot) << "\n";
      }
    }
    std::vector<ComparisonLine> lines = CompareRuns(old_runs, new_runs, options);
    // Only is set by --since, which asks about one contestant. The filter comes after the machine
    // shift and the comparison, so both still work on the complete runs, while the summary and the
    // verdict see the one name.
    if (!sources.Only.empty()) std::erase_if(lines, [&](const ComparisonLine& line) { return line.Name != sources.Only; });
    out << FormatComparison(lines) << ComparisonSummary(lines, old_runs.size(), new_runs.size()) << "\n";
    const bool tested = old_runs.size() >= kMinimumRepeats && new_runs.size() >= kMinimumRepeats;
    // If even completely separated samples of these sizes cannot get below the significance level,
    // no contestant can be called faster or slower, and the user should learn that this is due to
    // the number of runs.
    if (tested && SmallestP(old_runs.size(), new_runs.size()) >= options.Significance)
      err << "compare: with " << old_runs.size() << " and " << new_runs.size()
          << " runs the U test cannot go below p = " << SmallestP(old_runs.size(), new_runs.size())
          << ", so nothing is called faster or slower; take 5 repeats a side\n";
    // Returns before the timed verdict, so with counts on both sides the number of repeats has no
    // influence on the exit status.
    if (counted) return CompareCounts(*old_counts, *new_counts, lines, options, out, err);
    if (options.FailOnSlowerPercent < 0) return 0;
    if (!tested) {
      err << "compare: --fail-on-slower judges only contestants with " << kMinimumRepeats
          << " or more runs on each side (-B --repeat 5); these files hold " << old_runs.size() << " and "
          << new_runs.size() << "\n";
      // Too few runs to judge is not a failure; the remark on err is the only sign that the limit
      // was not applied.
      return 0;
    }
    const std::vector<const ComparisonLine*> slower = SlowerThan(lines, options.FailOnSlowerPercent);
    if (slower.empty()) return 0;
    std::string named;
    // Builds a list such as " A (+3.4 %), B (+5.0 %)", where a ratio of 1.034 prints as +3.4. The
    // leading space of each entry also separates the list from the colon before it.
    for (const ComparisonLine* line : slower)
      named += Format("%s %s (%+.1f %%)", named.empty() ? "" : ",", EscapeControlBytes(line->Name).c_str(),
                      100 * (line->Change.Ratio - 1));
    err << Format("compare: slower by more than %g %%:", options.FailOnSlowerPercent) << named << "\n";
    return 1;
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
