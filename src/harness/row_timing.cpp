/*
 * Times the chosen contestants on single benchmark rows and prints the outcome as a table.
 * TimeRows fills a grid with one entry per row and flag combination and one column per contestant,
 * where NaN stands for a failure. The table's methods and FormatRowTable rely on that NaN: it is
 * skipped when looking for the fastest, but spoils a contestant's whole sum.
 */
#include "harness/row_timing.h"

#include <cmath>
#include <limits>

#include "harness/call_timing.h"
#include "harness/test_sets.h"
#include "platform/random.h"
#include "platform/runtime.h"
#include "platform/text_format.h"

namespace morvane {

int RowTimingTable::Fastest(size_t entry) const {
  int fastest = -1;
  const std::vector<double>& times = NsPerCall.at(entry);
  // The strict comparison leaves a tie with the contestant of the lower column.
  for (size_t c = 0; c < times.size(); ++c)
    if (!std::isnan(times[c]) && (fastest < 0 || times[c] < times[static_cast<size_t>(fastest)]))
      fastest = static_cast<int>(c);
  return fastest;
}

double RowTimingTable::Sum(size_t contestant) const {
  double sum = 0;
  for (const std::vector<double>& times : NsPerCall) sum += times.at(contestant);
  return sum;
}

double RowTimingTable::BestOfEachRow() const {
  double sum = 0;
  for (size_t entry = 0; entry < NsPerCall.size(); ++entry) {
    const int fastest = Fastest(entry);
    // An entry on which all contestants failed adds nothing, so the total then covers fewer
    // entries.
    if (fastest >= 0) sum += NsPerCall[entry][static_cast<size_t>(fastest)];
  }
  return sum;
}

namespace {

int CountMatches(const std::string& source, const std::string& pattern) {
  // An empty pattern is found at every position and would never move the search forward, so the
  // loop below would not end.
  if (pattern.empty()) return 0;
  int matches = 0;
  // The search resumes behind the whole match: "aa" is counted twice in "aaaa", not three times.
  for (size_t at = source.find(pattern); at != std::string::npos; at = source.find(pattern, at + pattern.size()))
    ++matches;
  return matches;
}

}  // namespace

RowShape DescribeRow(const TTestSet& row) {
  RowShape shape;
  const std::string source = ToStdString(row.SourceString), pattern = ToStdString(row.SearchString);
  shape.SourceLength = static_cast<int64_t>(source.size());
  shape.PatternLength = static_cast<int64_t>(pattern.size());
  shape.Matches = CountMatches(source, pattern);
  shape.MatchesIgnoringCase =
      CountMatches(ToStdString(AnsiUpperCase(row.SourceString)), ToStdString(AnsiUpperCase(row.SearchString)));
  return shape;
}

std::vector<TTestSet> BenchmarkRowsAsCreated() {
  // The fill depends on the generator's state, so the caller's seed is put aside and its own
  // random sequence goes on undisturbed afterwards.
  const uint32_t saved = RandSeed;
  RandSeed = 0;
  TestSets sets;
  sets.FillBenchmarkTestSetArray();
  RandSeed = saved;
  return std::move(sets.BenchmarkTestSetArray);
}

RowTimingTable TimeRows(const ContestantRegistry& registry, const std::vector<int>& indices,
                        const std::vector<TTestSet>& rows, const RowTimingOptions& options,
                        const std::function<void(const std::string&)>& progress) {
  RowTimingTable table;
  for (const int index : indices) table.Names.push_back(registry[static_cast<size_t>(index)].Name);
  for (const TTestSet& row : rows) table.Shapes.push_back(DescribeRow(row));
  // Each cell starts as NaN and is written only when TimeCalls returns, so a contestant that
  // throws keeps NaN there without further work.
  table.NsPerCall.assign(rows.size() * 4, std::vector<double>(indices.size(), std::nan("")));
  for (size_t c = 0; c < indices.size(); ++c) {
    const TContestant& contestant = registry[static_cast<size_t>(indices[c])];
    if (progress) progress(contestant.Name);
    for (size_t row = 0; row < rows.size(); ++row)
      for (TReplaceFlags flags = 0; flags < 4; ++flags) {
        try {
          // Row 2 with flags 3 lands in entry 11; FormatRowTable takes it apart again with / 4 and
          // % 4.
          table.NsPerCall[row * 4 + flags][c] =
              TimeCalls(contestant.Routine, rows[row], flags, options.Batches, options.MinBatchNs).NsPerCall;
        } catch (...) {
          // A contestant that fails on a row has no time there.
        }
      }
  }
  return table;
}

std::string FormatRowTable(const RowTimingTable& table, const RowTableUnit& unit) {
  std::string text = std::string(unit.PerCall) + "; * marks the fastest of each row. Contestants:\n";
  for (size_t c = 0; c < table.Names.size(); ++c) text += Format("  c%-3zu %s\n", c, table.Names[c].c_str());
  text += "row flags";
  for (size_t c = 0; c < table.Names.size(); ++c) text += Format(" %9s", Format("c%zu", c).c_str());
  text += "\n";
  // Both forms are ten characters wide, like the column headings, to keep the columns aligned.
  const auto cell = [](double ns, bool fastest) {
    return std::isnan(ns) ? std::string("   failed ") : Format(" %8.1f%c", ns, fastest ? '*' : ' ');
  };
  for (size_t entry = 0; entry < table.NsPerCall.size(); ++entry) {
    const int fastest = table.Fastest(entry);
    text += Format("%3zu %5zu", entry / 4, entry % 4);
    for (size_t c = 0; c < table.Names.size(); ++c)
      text += cell(table.NsPerCall[entry][c], static_cast<int>(c) == fastest);
    text += "\n";
  }
  text += "sum      ";
  double best_single = std::numeric_limits<double>::infinity();
  for (size_t c = 0; c < table.Names.size(); ++c) {
    const double sum = table.Sum(c);
    // A NaN sum compares false, so only contestants without a failure can be the best single one.
    // If there is none, the value stays infinite and the ratio below is left out. Otherwise a best
    // single sum of 150 against 120 for the best of each row prints 1.25x.
    if (sum < best_single) best_single = sum;
    text += cell(sum, false);
  }
  const double best = table.BestOfEachRow();
  text += Format("\nbest of each row %.1f %s", best, unit.Unit);
  if (best > 0 && std::isfinite(best_single)) text += Format(" (the best single contestant takes %.2fx)", best_single / best);
  return text + "\n";
}

}  // namespace morvane
