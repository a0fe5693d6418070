// Repeated Benchmark All runs: a fresh contestant order per repeat, so that
// slow drifts of the machine do not always hit the same contestants, and the
// summary of every contestant's totals over the repeats.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "harness/run_record.h"

namespace morvane {

// The indices in an order drawn from the generator (Fisher-Yates, written
// out so that one seed gives one order with every standard library).
std::vector<int> ShuffledOrder(std::vector<int> indices, std::mt19937_64& generator);

// One contestant's totals over the repeats it neither failed nor measured with
// a wrong result.
struct RepeatStanding {
  int ContestantIndex = -1;
  std::string Name;
  int Rank = 0;  // 1 for the smallest minimum
  size_t Results = 0;
  size_t Failures = 0;
  size_t WrongResults = 0;  // repeats whose results were wrong: no place in the ranking
  double Median = 0;
  int64_t Minimum = 0;
  int64_t Maximum = 0;
  // Ranks of the contestants whose [minimum, maximum] overlaps this one's.
  std::vector<int> TiedWith;
};

// Ranked by the minimum over the repeats (a slower moment of the machine only
// adds time, so the best total is the one that least depends on it);
// contestants without one right result come last.
std::vector<RepeatStanding> RankRepeats(std::span<const RunRecord> runs);

// The summary printed after the repeats: a heading and one line per standing.
std::vector<std::string> RepeatSummaryLines(const std::vector<RepeatStanding>& standings, size_t repeats);

}  // namespace morvane
