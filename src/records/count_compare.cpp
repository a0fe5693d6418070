/*
 * Takes the counted totals out of two JSON records, pairs them by contestant name and judges each
 * pair by its percent change alone. RecordCountsOf turns one record's text into totals;
 * CompareCountedTotals joins the old and new totals with the finished timed comparison into one
 * line per name. Those lines then go to FormatCountComparison for the table and to
 * CountedSlowerThan for the gate. The functions share no state, so the only order is that the
 * timed lines must exist before the join.
 */
#include "records/count_compare.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/text_format.h"
#include "records/record.h"

namespace morvane {

namespace {

// The first entry of a name wins. The pointer leads into totals, so it holds only while that
// vector lives unchanged.
const CountedTotal* Named(const std::vector<CountedTotal>& totals, const std::string& name) {
  for (const CountedTotal& total : totals)
    if (total.Name == name) return &total;
  return nullptr;
}

}  // namespace

std::optional<RecordCounts> RecordCountsOf(const std::string& text, const std::string& path) {
  // With exceptions switched off, text that is not JSON comes back as a discarded value and ends
  // in nullopt, not in an error.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object() || !document.contains("counts")) return std::nullopt;
  try {
    RecordCounts counts;
    for (const nlohmann::json& row : document.at("counts").at("contestants")) {
      CountedTotal total;
      total.Name = row.at("name").get<std::string>();
      // A failed row is written without its "counts" object, so reading the score there would
      // raise; its Total stays 0.
      total.Failed = row.at("verdict") != "Counted";
      if (!total.Failed) total.Total = row.at("counts").at("total").at("exact_score").get<double>();
      counts.Totals.push_back(std::move(total));
    }
    if (document.contains("runs"))
      for (const nlohmann::json& run : document.at("runs")) counts.HasTimedRuns |= run.at("kind") == "benchmark";
    return counts;
  } catch (const nlohmann::json::exception& error) {
    // A missing key or a value of the wrong type lands here, so callers see a RecordError with the
    // path and no JSON library exception.
    throw RecordError(path + ": counts that this program cannot read (" + error.what() + ")");
  }
}

std::vector<CountComparisonLine> CompareCountedTotals(const std::vector<CountedTotal>& old_counts,
                                                      const std::vector<CountedTotal>& new_counts,
                                                      const std::vector<ComparisonLine>& timed,
                                                      double threshold_percent) {
  std::vector<std::string> order;
  // Old names come first, then those only the new side has: A, B against B, C gives A, B, C. A
  // repeated name is kept once.
  for (const auto* side : {&old_counts, &new_counts})
    for (const CountedTotal& total : *side)
      if (std::find(order.begin(), order.end(), total.Name) == order.end()) order.push_back(total.Name);
  std::vector<CountComparisonLine> lines;
  for (const std::string& name : order) {
    CountComparisonLine line;
    line.Name = name;
    const CountedTotal* before = Named(old_counts, name);
    const CountedTotal* after = Named(new_counts, name);
    if (before) line.OldTotal = before->Total;
    if (after) line.NewTotal = after->Total;
    // The missing sides are ruled out first, because the later branches dereference both pointers.
    if (!after) {
      line.Verdict = "only in old";
    } else if (!before) {
      line.Verdict = "only in new";
    } else if (before->Failed || after->Failed) {
      line.Verdict = "failed";
    } else {
      // From 200 to 210 is +5; an old total of 0 gives 0 in place of a division by zero.
      line.ChangePercent = before->Total > 0 ? 100 * (after->Total - before->Total) / before->Total : 0;
      // A change exactly at the threshold is still "same": at 2 percent, +2 is "same" and +5 is
      // "slower".
      line.Verdict = std::fabs(line.ChangePercent) <= threshold_percent ? "same"
                     : line.ChangePercent > 0                           ? "slower"
                                                                        : "faster";
    }
    for (const ComparisonLine& timed_line : timed)
      if (timed_line.Name == name && timed_line.OldTotal > 0 &&
          (timed_line.Verdict == "faster" || timed_line.Verdict == "slower" || timed_line.Verdict == "same" ||
           timed_line.Verdict == "needs repeats")) {
        line.HasTimedChange = true;
        // The condition above admits only an old total above 0, which this division needs.
        line.TimedChangePercent = 100 * (timed_line.NewTotal - timed_line.OldTotal) / timed_line.OldTotal;
      }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string FormatCountComparison(const std::vector<CountComparisonLine>& lines) {
  // The heading "contestant" has 10 characters, so the column is never narrower than its title.
  int width = 10;
  for (const CountComparisonLine& line : lines) width = std::max(width, static_cast<int>(line.Name.size()));
  std::string text = "Counted (count totals, exact from run to run):\n" +
                     Format("%-*s  %10s  %10s  %8s  %8s  verdict\n", width, "contestant", "old", "new", "counted", "timed");
  for (const CountComparisonLine& line : lines) {
    const bool both = line.Verdict != "only in old" && line.Verdict != "only in new" && line.Verdict != "failed";
    // The strings made by Format live until the whole statement ends, so their c_str() pointers
    // stay valid during the outer call.
    text += Format("%-*s  %10s  %10s  %8s  %8s  %s\n", width, line.Name.c_str(),
                   line.Verdict == "only in new" ? "-" : Format("%.2f", line.OldTotal).c_str(),
                   line.Verdict == "only in old" ? "-" : Format("%.2f", line.NewTotal).c_str(),
                   both ? Format("%+.2f%%", line.ChangePercent).c_str() : "-",
                   line.HasTimedChange ? Format("%+.2f%%", line.TimedChangePercent).c_str() : "-", line.Verdict.c_str());
  }
  return text;
}

// Both totals must be above 0, which drops one-sided names, as their missing side stays 0. A
// change of +1.5 with percent 1 is listed even if a threshold of 2 made its verdict "same".
std::vector<std::string> CountedSlowerThan(const std::vector<CountComparisonLine>& lines, double percent) {
  std::vector<std::string> slower;
  for (const CountComparisonLine& line : lines)
    if (line.OldTotal > 0 && line.NewTotal > 0 && line.Verdict != "failed" && line.ChangePercent > percent)
      slower.push_back(line.Name);
  return slower;
}

}  // namespace morvane
