/*
 * Combines repeated benchmark runs into one ranking and formats it as text. RankRepeats groups the
 * records of all runs by contestant index, describes the totals that count, sorts by the lowest
 * total and marks contestants whose ranges overlap; RepeatSummaryLines turns those standings into
 * a table. ShuffledOrder supplies a random order for a list of indices.
 */
#include "harness/repeats.h"

#include <algorithm>
#include <map>

#include "harness/statistics.h"
#include "platform/text_format.h"

namespace morvane {

std::vector<int> ShuffledOrder(std::vector<int> indices, std::mt19937_64& generator) {
  // Fisher-Yates from the end: slot i - 1 is swapped with one of slots 0 to i - 1. A list of none
  // or one draws nothing from the generator, and the same generator state gives the same order.
  for (size_t i = indices.size(); i > 1; --i) std::swap(indices[i - 1], indices[generator() % i]);
  return indices;
}

std::vector<RepeatStanding> RankRepeats(std::span<const RunRecord> runs) {
  std::map<int, RepeatStanding> by_contestant;
  std::map<int, std::vector<double>> totals;
  for (const RunRecord& run : runs)
    for (const BenchmarkRecord& record : run.Benchmarks) {
      RepeatStanding& standing = by_contestant[record.ContestantIndex];
      standing.ContestantIndex = record.ContestantIndex;
      standing.Name = record.Name;
      // A failed record counts only as a failure, even if it also has a wrong row; neither kind
      // adds to the totals.
      if (record.Failed)
        ++standing.Failures;
      else if (record.WrongRow >= 0)
        ++standing.WrongResults;
      else
        totals[record.ContestantIndex].push_back(static_cast<double>(record.Total()));
    }
  std::vector<RepeatStanding> standings;
  for (auto& [index, standing] : by_contestant) {
    // For a contestant with no usable total this creates an empty list, hence Results 0.
    const std::vector<double>& values = totals[index];
    const SampleStatistics statistics = Describe(values);
    standing.Results = values.size();
    standing.Median = statistics.Median;
    standing.Minimum = static_cast<int64_t>(statistics.Minimum);
    standing.Maximum = static_cast<int64_t>(statistics.Maximum);
    standings.push_back(standing);
  }
  std::stable_sort(standings.begin(), standings.end(), [](const RepeatStanding& a, const RepeatStanding& b) {
    // Contestants without results go last whatever their Minimum; equal ones keep the map's order
    // by index.
    if ((a.Results == 0) != (b.Results == 0)) return b.Results == 0;
    return a.Minimum < b.Minimum;
  });
  for (size_t i = 0; i < standings.size(); ++i) standings[i].Rank = static_cast<int>(i + 1);
  // Ranks must be set by now, as ties are stored as ranks. Ranges 100-120 and 120-130 tie, 100-119
  // and 120-130 do not.
  for (RepeatStanding& a : standings)
    for (const RepeatStanding& b : standings)
      if (&a != &b && a.Results && b.Results && a.Minimum <= b.Maximum && b.Minimum <= a.Maximum)
        a.TiedWith.push_back(b.Rank);
  return standings;
}

std::vector<std::string> RepeatSummaryLines(const std::vector<RepeatStanding>& standings, size_t repeats) {
  std::vector<std::string> lines;
  lines.push_back(Format("Summary of %zu repeats, ranked by best total:", repeats));
  lines.push_back(Format("%4s  %-28s %8s %8s %8s %8s", "rank", "contestant", "best", "median", "max", "max/min"));
  for (const RepeatStanding& s : standings) {
    std::string line;
    if (s.Results == 0) {
      line = Format("%4d  %-28s %8s", s.Rank, s.Name.c_str(), s.Failures ? "Failed" : "wrong result");
    } else {
      const double ratio = s.Minimum > 0 ? static_cast<double>(s.Maximum) / static_cast<double>(s.Minimum) : 0.0;
      line = Format("%4d  %-28s %8lld %8.1f %8lld %8.3f", s.Rank, s.Name.c_str(), static_cast<long long>(s.Minimum),
                    s.Median, static_cast<long long>(s.Maximum), ratio);
    }
    if (!s.TiedWith.empty()) {
      line += "  tied with";
      for (size_t i = 0; i < s.TiedWith.size(); ++i) line += (i ? ", " : " ") + std::to_string(s.TiedWith[i]);
    }
    if (s.Failures) line += Format("  failed %zu of %zu", s.Failures, repeats);
    if (s.WrongResults) line += Format("  wrong result in %zu of %zu", s.WrongResults, repeats);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace morvane
