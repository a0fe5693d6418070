// The counted tier's results: per contestant and sub-benchmark (and per row
// and flag combination when asked for) the events Callgrind counted, net of
// the harness's part of each call, the estimated cycles made of them, and the
// count scores on the scale of the timed ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "count/callgrind_output.h"
#include "count/counted_calls.h"

namespace morvane {

// Estimated cycles = Ir + kL1MissCycles x (L1 misses) + kLLMissCycles x (LL
// misses), instruction and data misses alike.
inline constexpr uint64_t kL1MissCycles = 10;
inline constexpr uint64_t kLLMissCycles = 100;
// The rate that turns estimated cycles into seconds for a count score. The
// model charges a cycle per instruction, where a processor of today retires
// several: at 2 x 10^10 estimated cycles a second, the count scores of most
// contestants come out near their timed scores on the EPYC guest this was
// measured on, so the two can be read side by side.
inline constexpr double kEstimatedCyclesPerSecond = 2.0e10;

// The simulated caches, the same on every machine so that counts are too
// (size in bytes, associativity, line size, as Callgrind's --I1/--D1/--LL take them).
struct SimulatedCache {
  const char* Name;
  int64_t Bytes;
  int Ways;
  int LineBytes;
};
inline constexpr SimulatedCache kSimulatedCaches[] = {
    {"I1", 32768, 8, 64}, {"D1", 32768, 8, 64}, {"LL", 8388608, 16, 64}};

uint64_t EstimatedCycles(const EventCounts& counts) noexcept;

// One section's events over its calls, the baseline taken off.
struct CountedCalls {
  int64_t Calls = 0;
  EventCounts Events;
  uint64_t EstimatedCycles() const noexcept { return morvane::EstimatedCycles(Events); }
  double PerCall(uint64_t value) const noexcept {
    return Calls > 0 ? static_cast<double>(value) / static_cast<double>(Calls) : 0;
  }
};

struct ContestantCounts {
  int Index = -1;
  std::string Name;
  bool Failed = false;
  std::string Error;
  CountedCalls Sub1, Sub2;
  // Row-major (row * 4 + flags), empty unless rows were counted.
  std::vector<CountedCalls> Rows;
};

struct CountTable {
  CountPlan Plan;
  std::string Tool;  // Valgrind's version, as it names itself
  std::vector<ContestantCounts> Contestants;
};

// A sub-benchmark's count score before rounding: its estimated cycles per run
// as NOOFRUNS runs at kEstimatedCyclesPerSecond, times the sub-benchmark's scale.
double ExactCountScore(const CountedCalls& sub, int runs, double scale) noexcept;
// The two scores rounded as the timed ones are (halves to even), and their sum.
int32_t CountScore1(const ContestantCounts& counts, int runs);
int32_t CountScore2(const ContestantCounts& counts, int runs);
// Score 1 plus score 2 before rounding: what ranks and compares contestants.
double ExactCountTotal(const ContestantCounts& counts, int runs) noexcept;

// Makes the counts of the contestant of that name (at index in the registry
// here) from the dumps of its sections, any others ignored: each section less
// its baseline. A section missing from the dumps fails the contestant,
// naming it.
ContestantCounts CountsFromDumps(int index, const std::string& name, const std::vector<CallgrindDump>& dumps,
                                 const CountPlan& plan);

// The table on standard output: what was counted and how, then one line per
// contestant, lowest count total first, failed ones last with their reason.
std::string FormatCountTable(const CountTable& table);
// With rows: estimated cycles per call on each row and flag combination, in
// the layout of the timed breakdown by row.
std::string FormatCountRows(const CountTable& table);

}  // namespace morvane
