// The benchmark broken down: every contestant timed on each of the 54
// benchmark rows under each of the four flag combinations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness/registry.h"
#include "harness/test_set.h"

namespace morvane {

// What a benchmark row asks of a contestant.
struct RowShape {
  int64_t SourceLength = 0;
  int64_t PatternLength = 0;
  int Matches = 0;              // of the pattern in the source, left to right without overlap
  int MatchesIgnoringCase = 0;  // the same under the active code page's case folding
};
RowShape DescribeRow(const TTestSet& row);

struct RowTimingTable {
  std::vector<std::string> Names;  // the contestants, in the order timed
  std::vector<RowShape> Shapes;    // the rows timed, in order
  // One entry per row and flag combination, row-major (row * 4 + flags): the
  // nanoseconds per call of each contestant, NaN where it failed.
  std::vector<std::vector<double>> NsPerCall;

  int Rows() const noexcept { return static_cast<int>(NsPerCall.size()) / 4; }
  // The contestant fastest on one entry, -1 when all failed there.
  int Fastest(size_t entry) const;
  // A contestant's time summed over every entry; NaN if it failed anywhere.
  double Sum(size_t contestant) const;
  // The sum over the entries of each entry's fastest time.
  double BestOfEachRow() const;
};

struct RowTimingOptions {
  int Batches = 5;
  int64_t MinBatchNs = 200000;
};

// The 54 benchmark rows exactly as the window's creation fills them: the
// process-wide generator is set back to its start for the fill and restored
// after, so rows 42 and 43 come out as in every benchmark.
std::vector<TTestSet> BenchmarkRowsAsCreated();

// progress is told each contestant's name before it is timed.
RowTimingTable TimeRows(const ContestantRegistry& registry, const std::vector<int>& indices,
                        const std::vector<TTestSet>& rows, const RowTimingOptions& options,
                        const std::function<void(const std::string&)>& progress);

// What a table's values are: the heading's words and the unit of the sums.
struct RowTableUnit {
  const char* PerCall;
  const char* Unit;
};
inline constexpr RowTableUnit kNanosecondsPerCall{"Nanoseconds per call", "ns"};

// The table as text: a line per row and flag combination with each
// contestant's nanoseconds per call (the fastest marked '*'), the contestants'
// sums and the line "best of each row". Any other value per call (counted
// cycles, say) prints the same way under its own unit.
std::string FormatRowTable(const RowTimingTable& table, const RowTableUnit& unit = kNanosecondsPerCall);

}  // namespace morvane
