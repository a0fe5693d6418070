// `compare` on the counted tier: when both records hold counts, each
// contestant's count total, old and new, its change beside the timed change,
// and the gate of --fail-on-slower on the counted change. A count is exact,
// so a threshold alone judges it; no test of significance is needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/compare.h"

namespace morvane {

struct CountedTotal {
  std::string Name;
  bool Failed = false;
  double Total = 0;  // count score 1 plus 2 before rounding
};

struct RecordCounts {
  std::vector<CountedTotal> Totals;
  bool HasTimedRuns = false;  // the record holds a Benchmark All beside its counts
};

// The counted totals of a JSON record's text, read from path; nullopt for a
// file without counts (a result file, a record made without --count). Raises
// RecordError for counts that cannot be read.
std::optional<RecordCounts> RecordCountsOf(const std::string& text, const std::string& path);

struct CountComparisonLine {
  std::string Name;
  std::string Verdict;  // as the timed comparison's
  double OldTotal = 0, NewTotal = 0;
  double ChangePercent = 0;
  bool HasTimedChange = false;  // the timed comparison measured both sides
  double TimedChangePercent = 0;
};

// Matched by name in the order of the old record; timed gives the timed
// change of each name where it has one.
std::vector<CountComparisonLine> CompareCountedTotals(const std::vector<CountedTotal>& old_counts,
                                                      const std::vector<CountedTotal>& new_counts,
                                                      const std::vector<ComparisonLine>& timed,
                                                      double threshold_percent);

// The counted comparison as a table with a heading.
std::string FormatCountComparison(const std::vector<CountComparisonLine>& lines);

// The contestants counted on both sides whose total grew by more than
// percent, whatever the threshold of the verdict.
std::vector<std::string> CountedSlowerThan(const std::vector<CountComparisonLine>& lines, double percent);

}  // namespace morvane
