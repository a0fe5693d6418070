/*
 * Compares two sets of benchmark runs and judges for each contestant whether it became slower or
 * faster. The input text is recognised as JSON, CSV or a result file, turned into one result list
 * per benchmark run and cut down to the selected runs. CompareRuns groups the totals by name and
 * combines a bootstrap interval with a rank test into a verdict. Verdicts are plain strings that
 * the table, the summary and SlowerThan match literally, so a changed wording must change in all
 * of them. Correcting for machine speed is a separate step on the runs, to be done before
 * CompareRuns.
 */
#include "records/compare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "harness/core/statistics.h"
#include "records/csv_reader.h"
#include "records/json_record.h"
#include "records/record.h"
#include "platform/file_replacement.h"
#include "platform/text_file.h"
#include "records/result_file_reader.h"

namespace morvane {

namespace {

// The 1-based ranks of all values, ties sharing their mean rank; the sizes of
// the tie groups go to ties.
std::vector<double> MidRanks(const std::vector<double>& values, std::vector<size_t>& ties) {
  // Sorts indexes instead of values, so that the ranks can be stored in the order of the input.
  std::vector<size_t> order(values.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(values.size());
  for (size_t start = 0; start < order.size();) {
    size_t end = start + 1;
    while (end < order.size() && values[order[end]] == values[order[start]]) ++end;
    // For 3, 5, 5, 9 the two fives have start = 1 and end = 3 and share rank (2 + 3) / 2 = 2.5;
    // ties receives a 2.
    const double rank = (static_cast<double>(start + 1) + static_cast<double>(end)) / 2;
    for (size_t k = start; k < end; ++k) ranks[order[k]] = rank;
    if (end - start > 1) ties.push_back(end - start);
    start = end;
  }
  return ranks;
}

// P(U <= u) when every arrangement of the two samples is equally likely: the
// number of arrangements with U = k follows count(m, n, k) = count(m - 1, n,
// k - n) + count(m, n - 1, k).
double ExactLowerTail(size_t m, size_t n, size_t u) {
  // U counts the pairs in which the value of the first sample is the larger one, so it runs from 0
  // to m * n.
  const size_t max_u = m * n;
  std::vector<std::vector<std::vector<double>>> count(
      m + 1, std::vector<std::vector<double>>(n + 1, std::vector<double>(max_u + 1, 0)));
  for (size_t i = 0; i <= m; ++i)
    for (size_t j = 0; j <= n; ++j)
      for (size_t k = 0; k <= i * j; ++k) {
        // With one sample empty there is a single arrangement, and its U is 0.
        if (i == 0 || j == 0) {
          count[i][j][k] = k == 0 ? 1 : 0;
          continue;
        }
        // The largest value belongs either to the first sample, where it beats all j values of the
        // other and adds j to U, or to the second, where it adds nothing. Cells beyond i * j keep
        // their initial zero and may be read as such. For one value on each side, U = 0 and U = 1
        // get one arrangement each, so P(U <= 0) is 0.5.
        count[i][j][k] = (k >= j ? count[i - 1][j][k - j] : 0) + count[i][j - 1][k];
      }
  double below = 0, all = 0;
  for (size_t k = 0; k <= max_u; ++k) {
    all += count[m][n][k];
    if (k <= u) below += count[m][n][k];
  }
  return below / all;
}

// Bounds the table of ExactLowerTail: at 20 by 20 it holds 21 * 21 * 401 = 176841 doubles, and the
// 137846528820 arrangements are still counted exactly in a double.
constexpr size_t kExactLimit = 20;

}  // namespace

// Two-sided rank test. Both samples are ranked together, then P comes from the exact distribution
// for small samples without ties and from the normal approximation otherwise. An empty sample
// returns the default result.
UTestResult MannWhitneyU(const std::vector<double>& first, const std::vector<double>& second) {
  UTestResult result;
  const size_t m = first.size(), n = second.size();
  if (m == 0 || n == 0) return result;
  std::vector<double> all(first);
  all.insert(all.end(), second.begin(), second.end());
  std::vector<size_t> ties;
  const std::vector<double> ranks = MidRanks(all, ties);
  double first_ranks = 0;
  // The first sample was put in front, so its ranks are the first m entries.
  for (size_t i = 0; i < m; ++i) first_ranks += ranks[i];
  // Takes off the smallest rank sum that m values can have. For {1, 2} against {3, 4} that is 3 -
  // 3 = 0: no value of the first sample is larger than one of the second.
  result.U = first_ranks - static_cast<double>(m * (m + 1)) / 2;
  const double mean = static_cast<double>(m * n) / 2;

  if (ties.empty() && m <= kExactLimit && n <= kExactLimit) {
    // U is symmetric about its mean: the smaller tail, doubled.
    const double smaller = std::min(result.U, static_cast<double>(m * n) - result.U);
    // Without ties U is a whole number, so the cast loses nothing. Five values all below five
    // others give U = 0 and P = 2 / 252, about 0.008. Near the mean the doubled tail can exceed 1,
    // hence the cap.
    result.P = std::min(1.0, 2 * ExactLowerTail(m, n, static_cast<size_t>(smaller)));
    return result;
  }
  const double total = static_cast<double>(m + n);
  double tie_term = 0;
  // Ties shrink the variance of U. If all N values are equal, the term is N^3 - N, which divided
  // by N * (N - 1) cancels N + 1 and leaves a variance of 0.
  for (const size_t t : ties) tie_term += std::pow(static_cast<double>(t), 3) - static_cast<double>(t);
  const double variance =
      static_cast<double>(m * n) / 12 * ((total + 1) - tie_term / (total * (total - 1)));
  if (variance <= 0) return result;  // every value equal: no evidence of a difference
  // The 0.5 is the continuity correction for approximating whole steps by a smooth curve; the
  // maximum keeps z from going negative when U lies within half a step of the mean.
  const double z = std::max(0.0, std::fabs(result.U - mean) - 0.5) / std::sqrt(variance);
  // erfc(z / sqrt(2)) is the area of both normal tails together: z = 1.96 gives about 0.05.
  result.P = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
  return result;
}

// Ratio is the second median over the first. The interval comes from drawing both samples again
// with replacement, resamples times, and cutting the same share off both ends of the sorted
// ratios. resamples must be at least 1, as the ends are looked up in that list.
RatioInterval BootstrapRatioOfMedians(const std::vector<double>& first, const std::vector<double>& second,
                                      double confidence, int resamples) {
  RatioInterval interval;
  if (first.empty() || second.empty()) return interval;
  const auto ratio_of = [](const std::vector<double>& a, const std::vector<double>& b) {
    const double below = Describe(a).Median;
    // A median of 0 cannot be a divisor; the ratio then counts as no change.
    return below > 0 ? Describe(b).Median / below : 1.0;
  };
  interval.Ratio = ratio_of(first, second);
  // The fixed seed gives the same interval for the same input. The standard prescribes this
  // generator's sequence but not that of its distributions, so the plain remainder below also
  // keeps the draws equal across standard libraries.
  std::mt19937_64 generator(20240601);
  std::vector<double> ratios;
  ratios.reserve(static_cast<size_t>(resamples));
  std::vector<double> a(first.size()), b(second.size());
  for (int i = 0; i < resamples; ++i) {
    for (double& value : a) value = first[generator() % first.size()];
    for (double& value : b) value = second[generator() % second.size()];
    ratios.push_back(ratio_of(a, b));
  }
  std::sort(ratios.begin(), ratios.end());
  const double tail = (1 - confidence) / 2;
  const auto at = [&](double share) {
    // With 1000 resamples and a confidence of 0.95 the ends are entries 25 and 975. The minimum
    // keeps a share of 1 inside the list.
    return ratios[std::min(ratios.size() - 1, static_cast<size_t>(share * static_cast<double>(ratios.size())))];
  };
  interval.Low = at(tail);
  interval.High = at(1 - tail);
  return interval;
}

std::string ReadRecordFile(const std::string& path) {
  try {
    return ReadRegularFile(path);
  } catch (const EFileError& error) {
    // Uses Reason() because the error's own message already names the file.
    throw RecordError(ShownPath(path) + ": " + error.Reason());
  }
}

// Looks only at the first character that is not blank, so damaged JSON is still given to the JSON
// reader and gets that reader's error.
bool IsJsonText(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{';
}

namespace {

std::vector<ComparedRun> FromJson(const InvocationRecord& record) {
  std::vector<ComparedRun> runs;
  for (const RunRecord& run : record.Runs) {
    if (run.Kind != TRunKind::Benchmark) continue;
    // The run is added even if it holds no results, so it still counts when runs are selected by
    // number.
    ComparedRun& results = runs.emplace_back();
    for (const BenchmarkRecord& benchmark : run.Benchmarks)
      results.push_back({benchmark.Name, benchmark.Failed, benchmark.Failed ? 0 : static_cast<double>(benchmark.Total())});
  }
  return runs;
}

// The probe's best only falls over a process: the lowest of a record's
// benchmark runs is the calibration of them all; -1 when one has none.
int64_t ProcessProbeBest(const InvocationRecord& record) {
  int64_t best = -1;
  for (const RunRecord& run : record.Runs) {
    if (run.Kind != TRunKind::Benchmark) continue;
    if (run.ProbeBestNanoseconds < 0) return -1;
    if (best < 0 || run.ProbeBestNanoseconds < best) best = run.ProbeBestNanoseconds;
  }
  return best;
}

// Serves as an identity: MachineShiftBetween compares these strings whole, so a difference in a
// single field rules out a speed ratio.
std::string TimerOf(const RunContext& context) {
  return context.Program + " " + context.Version + " (" + context.BuildType + ", " + context.Compiler + ", " +
         context.MemoryManager + ") on " + context.Host + ", " + context.CpuName;
}

// The header line of the CSV record.
bool IsCsvRecord(const std::string& text) { return text.rfind("run,kind,name,", 0) == 0; }

std::vector<ComparedRun> FromCsv(const std::string& text, const std::string& path) {
  const std::vector<std::vector<std::string>> records = ParseCsv(text, path);
  const std::vector<std::string>& header = records.front();
  // Finds columns by name, so those after the fixed start of the header may come in another order.
  const auto column = [&](const char* name) {
    const auto found = std::find(header.begin(), header.end(), name);
    if (found == header.end()) throw RecordError(path + ": a CSV record without the column \"" + name + "\"");
    return static_cast<size_t>(found - header.begin());
  };
  const size_t run_column = column("run"), kind_column = column("kind"), name_column = column("name"),
               verdict_column = column("verdict"), total_column = column("total");
  std::vector<ComparedRun> runs;
  std::string current_run;
  for (size_t i = 1; i < records.size(); ++i) {
    const std::vector<std::string>& fields = records[i];
    // Row numbers in the messages count the header as row 1, so records[1] is reported as row 2.
    if (fields.size() != header.size())
      throw RecordError(path + ": CSV row " + std::to_string(i + 1) + " has " + std::to_string(fields.size()) +
                        " fields, the header " + std::to_string(header.size()));
    if (fields[kind_column] != "benchmark") continue;
    // A run is a stretch of benchmark rows with the same value in the run column: 1, 1, 2 gives
    // two runs. The test for empty opens the first run even if its value equals the initial empty
    // string.
    if (runs.empty() || fields[run_column] != current_run) {
      runs.emplace_back();
      current_run = fields[run_column];
    }
    ComparedResult result;
    result.Name = fields[name_column];
    result.Failed = fields[verdict_column] == "Failed";
    if (!result.Failed) {
      const std::string& total = fields[total_column];
      char* end = nullptr;
      result.Total = std::strtod(total.c_str(), &end);
      // strtod has to use up the whole field, which rejects "12x". An empty field needs its own
      // test because there, too, the parse stops at the terminator.
      if (total.empty() || *end != '\0')
        throw RecordError(path + ": CSV row " + std::to_string(i + 1) + " has no total");
    }
    runs.back().push_back(std::move(result));
  }
  return runs;
}

std::vector<ComparedRun> FromResultFile(const std::string& text, const std::string& path,
                                        std::vector<std::string>& warnings) {
  std::vector<ComparedRun> runs;
  for (const ResultBlock& block : ParseResultFile(text, path, warnings)) {
    if (block.Kind != "benchmark") continue;
    ComparedRun& results = runs.emplace_back();
    for (const ResultLine& line : block.Lines)
      if (line.IsBenchmark) results.push_back({line.Name, line.Failed, static_cast<double>(line.Total)});
  }
  return runs;
}

// Block is a 1-based number from the top and takes precedence over Last, which counts from the
// end: of 5 runs, Last = 2 keeps the fourth and fifth. Without either, a result file gives its
// last block and a record all its runs. Asking for more than there is raises an error instead of
// returning fewer.
std::vector<ComparedRun> Select(std::vector<ComparedRun> runs, const RunSelection& selection, bool text_file,
                                const std::string& path) {
  const char* what = text_file ? "benchmark blocks" : "benchmark runs";
  if (runs.empty()) throw RecordError(path + ": no " + what);
  if (selection.Block > 0) {
    if (static_cast<size_t>(selection.Block) > runs.size())
      throw RecordError(path + ": has " + std::to_string(runs.size()) + " " + what + ", no number " +
                        std::to_string(selection.Block));
    return {runs[static_cast<size_t>(selection.Block - 1)]};
  }
  const size_t last = selection.Last > 0 ? static_cast<size_t>(selection.Last) : text_file ? 1 : runs.size();
  if (last > runs.size())
    throw RecordError(path + ": has " + std::to_string(runs.size()) + " " + what + ", not " + std::to_string(last));
  runs.erase(runs.begin(), runs.end() - static_cast<std::ptrdiff_t>(last));
  return runs;
}

std::string Fixed(double value, int decimals) {
  char text[32];
  // snprintf cuts a number that does not fit the buffer instead of writing past it.
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

std::string SignedPercent(double ratio) {
  char text[32];
  // A ratio of 1.084 becomes "+8.4" and 0.97 becomes "-3.0".
  std::snprintf(text, sizeof(text), "%+.1f", 100 * (ratio - 1));
  return text;
}

// One contestant on one side: its totals over the runs and how often it failed.
struct Side {
  std::vector<double> Totals;
  size_t Failures = 0;
};

// Every name of the runs in first-seen order, with its side; the first result
// of a name in a run counts (a sorted block has the best one first).
std::map<std::string, Side> SidesOf(const std::vector<ComparedRun>& runs, std::vector<std::string>& order) {
  // The map is sorted by name, so the first-seen order has to be kept in the separate list.
  std::map<std::string, Side> sides;
  for (const ComparedRun& run : runs) {
    std::set<std::string> seen;
    for (const ComparedResult& result : run) {
      // Also applies if the first result failed: a later success of the same name in that run is
      // ignored.
      if (!seen.insert(result.Name).second) continue;
      if (!sides.count(result.Name)) order.push_back(result.Name);
      Side& side = sides[result.Name];
      if (result.Failed)
        ++side.Failures;
      else
        side.Totals.push_back(result.Total);
    }
  }
  return sides;
}

}  // namespace

ComparedSide LoadComparedRuns(const std::string& path, const RunSelection& selection,
                              std::vector<std::string>& warnings) {
  return LoadComparedRunsText(ReadRecordFile(path), path, selection, warnings);
}

ComparedSide LoadComparedRunsText(const std::string& text, const std::string& name, const RunSelection& selection,
                                  std::vector<std::string>& warnings) {
  ComparedSide side;
  if (IsJsonText(text)) {
    const InvocationRecord record = ReadInvocationRecord(text, name);
    side.Runs = Select(FromJson(record), selection, false, name);
    // Uses all benchmark runs of the record, including those the selection dropped, because the
    // calibration belongs to the whole process.
    side.ProbeBestNanoseconds = ProcessProbeBest(record);
    side.Timer = TimerOf(record.Context);
    return side;
  }
  if (IsCsvRecord(text)) {
    side.Runs = Select(FromCsv(text, name), selection, false, name);
    return side;
  }
  std::vector<ComparedRun> runs;
  // The result file is the last format tried, so its parse error is replaced by one that covers
  // all three. Select stays outside the try block so that its messages about missing runs get
  // through.
  try {
    runs = FromResultFile(text, name, warnings);
  } catch (const RecordError&) {
    throw RecordError(name + ": neither a JSON or CSV record nor a result file of this program");
  }
  side.Runs = Select(std::move(runs), selection, true, name);
  return side;
}

MachineShift MachineShiftBetween(const ComparedSide& old_side, const ComparedSide& new_side) {
  MachineShift shift;
  // Also keeps a zero out of the division below.
  if (old_side.ProbeBestNanoseconds <= 0 || new_side.ProbeBestNanoseconds <= 0) {
    shift.WhyNot = "only the JSON record of a guarded run holds the probe's times";
  } else if (old_side.Timer != new_side.Timer) {
    shift.WhyNot =
        "the runs were timed by different builds or machines (" + old_side.Timer + "; " + new_side.Timer + ")";
  } else {
    shift.Known = true;
    // Above 1 means that the new side's machine was slower: 110 ns against 100 ns gives 1.1.
    shift.Ratio =
        static_cast<double>(new_side.ProbeBestNanoseconds) / static_cast<double>(old_side.ProbeBestNanoseconds);
  }
  return shift;
}

std::vector<ComparedRun> AtMachineSpeed(std::vector<ComparedRun> runs, double ratio) {
  // Dividing by that ratio restates the totals at the old side's speed: 220 at a ratio of 1.1
  // becomes 200. The ratio must not be 0.
  for (ComparedRun& run : runs)
    for (ComparedResult& result : run) result.Total /= ratio;
  return runs;
}

std::vector<ComparisonLine> CompareRuns(const std::vector<ComparedRun>& old_runs,
                                        const std::vector<ComparedRun>& new_runs, const CompareOptions& options) {
  std::vector<std::string> order;
  const std::map<std::string, Side> old_sides = SidesOf(old_runs, order);
  std::vector<std::string> new_order;
  const std::map<std::string, Side> new_sides = SidesOf(new_runs, new_order);
  // Names of the old side come first, followed by those that only the new side has.
  for (const std::string& name : new_order)
    if (!old_sides.count(name)) order.push_back(name);

  std::vector<ComparisonLine> lines;
  for (const std::string& name : order) {
    ComparisonLine line;
    line.Name = name;
    const auto old_found = old_sides.find(name), new_found = new_sides.find(name);
    if (old_found != old_sides.end()) {
      line.OldRuns = old_found->second.Totals.size();
      line.OldTotal = Describe(old_found->second.Totals).Median;
    }
    if (new_found != new_sides.end()) {
      line.NewRuns = new_found->second.Totals.size();
      line.NewTotal = Describe(new_found->second.Totals).Median;
    }
    if (new_found == new_sides.end()) {
      line.Verdict = "only in old";
    } else if (old_found == old_sides.end()) {
      // The order of these tests matters: from here on both iterators are valid and may be
      // dereferenced.
      line.Verdict = "only in new";
    } else if (old_found->second.Failures || new_found->second.Failures) {
      // One failure on either side is enough, however many other runs succeeded.
      line.Verdict = "failed";
    } else {
      const std::vector<double>& before = old_found->second.Totals;
      const std::vector<double>& after = new_found->second.Totals;
      line.Change = BootstrapRatioOfMedians(before, after);
      line.Tested = before.size() >= kMinimumRepeats && after.size() >= kMinimumRepeats;
      // The interval is already filled in, but FormatComparison shows it only for tested lines.
      if (!line.Tested) {
        line.Verdict = "needs repeats";
      } else {
        line.P = MannWhitneyU(before, after).P;
        const double change = 100 * (line.Change.Ratio - 1);
        // Three tests of one change: large enough to matter, unlikely under
        // no change, and an interval that leaves no change out.
        const bool clear = change > 0 ? line.Change.Low > 1 : line.Change.High < 1;
        // With a threshold of 5 and a significance of 0.05, a change of +8 % with p = 0.008 and an
        // interval from 1.02 to 1.12 is "slower". If the interval began at 0.99 it would be
        // "same". A change exactly at the threshold is also "same".
        const bool significant =
            std::fabs(change) > options.ThresholdPercent && line.P < options.Significance && clear;
        line.Verdict = !significant ? "same" : change > 0 ? "slower" : "faster";
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string FormatComparison(const std::vector<ComparisonLine>& lines) {
  // Names from files people edit: no byte of theirs moves the terminal's cursor.
  std::vector<std::string> names;
  for (const ComparisonLine& line : lines) names.push_back(EscapeControlBytes(line.Name));
  // The width of the heading "contestant". Names are measured after escaping, since that can make
  // them longer.
  size_t width = 10;
  for (const std::string& name : names) width = std::max(width, name.size());
  const auto pad = [](std::string text, size_t size, bool right) {
    // Text that is too long is kept whole, so a wide number shifts the row instead of losing
    // digits.
    if (text.size() >= size) return text;
    return right ? std::string(size - text.size(), ' ') + text : text + std::string(size - text.size(), ' ');
  };
  std::string text = pad("contestant", width, false) + "  " + pad("old", 8, true) + "  " + pad("new", 8, true) +
                     "  " + pad("ratio", 6, true) + "  verdict\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    const ComparisonLine& line = lines[i];
    // The ratio needs a total from both sides; it also shows "-" when the old total is 0.
    const bool both = line.Verdict != "only in old" && line.Verdict != "only in new";
    std::string verdict = line.Verdict;
    if (line.Tested)
      verdict += " (" + SignedPercent(line.Change.Ratio) + " %, 95 % interval " + SignedPercent(line.Change.Low) +
                 " to " + SignedPercent(line.Change.High) + " %, p=" + Fixed(line.P, 4) + ")";
    text += pad(names[i], width, false) + "  " +
            pad(line.Verdict == "only in new" ? "-" : Fixed(line.OldTotal, 0), 8, true) + "  " +
            pad(line.Verdict == "only in old" ? "-" : Fixed(line.NewTotal, 0), 8, true) + "  " +
            pad(both && line.OldTotal > 0 ? Fixed(line.NewTotal / line.OldTotal, 3) : "-", 6, true) + "  " +
            verdict + "\n";
  }
  return text;
}

std::string ComparisonSummary(const std::vector<ComparisonLine>& lines, size_t old_runs, size_t new_runs) {
  std::map<std::string, size_t> counts;
  // Verdicts that do not occur read as 0 below, because operator[] creates the missing entry.
  for (const ComparisonLine& line : lines) ++counts[line.Verdict];
  std::string text = std::to_string(lines.size()) + " compared over " + std::to_string(old_runs) + " and " +
                     std::to_string(new_runs) + (old_runs == 1 && new_runs == 1 ? " run" : " runs") + ": " +
                     std::to_string(counts["faster"]) + " faster, " + std::to_string(counts["slower"]) + " slower, " +
                     std::to_string(counts["same"]) + " same";
  // These appear only when they occur, while faster, slower and same are printed even at 0.
  for (const char* verdict : {"failed", "only in old", "only in new"})
    if (counts[verdict]) text += ", " + std::to_string(counts[verdict]) + " " + verdict;
  if (counts["needs repeats"])
    text += "; " + std::to_string(counts["needs repeats"]) + " without a verdict (a verdict needs " +
            std::to_string(kMinimumRepeats) + " or more runs on each side: -B --repeat 5)";
  return text;
}

// The pointers refer to elements of lines, which must outlive them and stay unchanged. Asking for
// the verdict as well leaves out a large increase that was not tested or not significant.
std::vector<const ComparisonLine*> SlowerThan(const std::vector<ComparisonLine>& lines, double percent) {
  std::vector<const ComparisonLine*> slower;
  for (const ComparisonLine& line : lines)
    if (line.Verdict == "slower" && 100 * (line.Change.Ratio - 1) > percent) slower.push_back(&line);
  return slower;
}

}  // namespace morvane
