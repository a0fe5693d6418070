/*
 * Turns parsed dumps into net counts, scores and the two printed tables. A section's events first
 * lose those of its baseline, and the cycles, scores and per-call figures are all computed from
 * what remains. Scoring must use the number of runs the counts were made with, since the events
 * grow with it and the score divides by it. A contestant lacking a section is carried along as
 * failed, so it keeps its place in the tables.
 */
#include "count/count_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "harness/measure/row_timing.h"
#include "platform/errors.h"
#include "platform/text_format.h"

namespace morvane {

namespace {

int32_t Rounded(double score) {
  // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  const double rounded = std::nearbyint(score);
  // Written as a negated range check so that NaN, for which both comparisons are false, is refused
  // as well; converting it or an out-of-range value would be undefined.
  if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
    throw Exception("A count score beyond what a score can hold");
  return static_cast<int32_t>(rounded);
}

// The events of one section less those of its baseline, over calls.
CountedCalls Net(const EventCounts& section, const EventCounts& baseline, int64_t calls) {
  // The number of calls comes from the plan and is not measured, so it has to agree with what the
  // child really runs.
  return {calls, section.Less(baseline)};
}

int64_t CallsOfHalf(int runs, CountSection::TKind kind) {
  // Widened before multiplying so that many runs cannot overflow an int. Were the split at 10 of
  // 25 tests, 3 runs would make 30 calls in the first half and 45 in the second.
  return int64_t{runs} * (kind == CountSection::TKind::Sub1 ? BENCHMARKTESTNOSPLIT : BENCHMARKTESTNOMAX - BENCHMARKTESTNOSPLIT);
}

std::string CacheText() {
  std::string text;
  for (const SimulatedCache& cache : kSimulatedCaches)
    text += Format("%s%s %lld KiB %d-way", text.empty() ? "" : ", ", cache.Name,
                   static_cast<long long>(cache.Bytes / 1024), cache.Ways);
  // The line size is taken from the first cache, so the text holds as long as the simulated caches
  // share one, as they do with 64 bytes.
  return text + Format(", %d-byte lines", kSimulatedCaches[0].LineBytes);
}

}  // namespace

uint64_t EstimatedCycles(const EventCounts& counts) noexcept {
  // 1000 instructions, 5 first-level and 2 last-level misses make 1000 + 50 + 200 = 1250. An
  // access that misses both levels is charged for both, 110 in all.
  return counts.Ir + kL1MissCycles * counts.L1Misses() + kLLMissCycles * counts.LLMisses();
}

double ExactCountScore(const CountedCalls& sub, int runs, double scale) noexcept {
  // Avoids dividing by zero and gives a plan without runs the score 0.
  if (runs <= 0) return 0;
  // Dividing by the runs makes scores comparable between plans: 4 million cycles in 2 runs and 8
  // million in 4 are both 2 million per run.
  const double cycles_per_run = static_cast<double>(sub.EstimatedCycles()) / runs;
  return cycles_per_run * NOOFRUNS * scale / kEstimatedCyclesPerSecond;
}

int32_t CountScore1(const ContestantCounts& counts, int runs) {
  return Rounded(ExactCountScore(counts.Sub1, runs, SUBBENCH1SCALE));
}

int32_t CountScore2(const ContestantCounts& counts, int runs) {
  return Rounded(ExactCountScore(counts.Sub2, runs, SUBBENCH2SCALE));
}

double ExactCountTotal(const ContestantCounts& counts, int runs) noexcept {
  return ExactCountScore(counts.Sub1, runs, SUBBENCH1SCALE) + ExactCountScore(counts.Sub2, runs, SUBBENCH2SCALE);
}

ContestantCounts CountsFromDumps(int index, const std::string& name, const std::vector<CallgrindDump>& dumps,
                                 const CountPlan& plan) {
  ContestantCounts counts;
  counts.Index = index;
  counts.Name = name;
  // Holds pointers into dumps, which outlives this list, so no counts are copied.
  std::vector<std::pair<CountSection, const CallgrindDump*>> sections;
  for (const CallgrindDump& dump : dumps) {
    const auto parsed = ParseDumpName(dump.Request);
    // Skips dumps whose request does not parse as a section name or belongs to another contestant.
    if (parsed && parsed->first == name) sections.emplace_back(parsed->second, &dump);
  }
  // Throws for a missing section instead of supplying zeros, which would pass for a very fast
  // contestant or for a baseline without cost.
  const auto find = [&](const CountSection& wanted) -> const EventCounts& {
    for (const auto& [section, dump] : sections)
      if (section == wanted) return dump->Summary;
    throw Exception("Callgrind wrote no counts of \"" + DumpName(name, wanted) + "\"");
  };
  try {
    // Each half is matched with its own baseline.
    for (const auto kind : {CountSection::TKind::Sub1, CountSection::TKind::Sub2})
      (kind == CountSection::TKind::Sub1 ? counts.Sub1 : counts.Sub2) =
          Net(find({kind}), find({kind, -1, -1, true}), CallsOfHalf(plan.Runs, kind));
    if (plan.Rows) {
      // One baseline serves every row and flag combination, so it is looked up once.
      const EventCounts& baseline = find({CountSection::TKind::Row, -1, -1, true});
      // The nesting fixes the order the row table relies on: row 2 with flags 3 lands at index 2 *
      // 4 + 3 = 11.
      for (int row = 0; row < BENCHMARKTESTNOMAX; ++row)
        for (int flags = 0; flags < 4; ++flags)
          counts.Rows.push_back(Net(find({CountSection::TKind::Row, row, flags}), baseline, plan.CallsPerRow()));
    }
  } catch (const Exception& error) {
    // Replaces the whole object, so halves or rows filled in before the missing section do not
    // survive beside the error.
    counts = ContestantCounts{index, name, true, error.what(), {}, {}, {}};
  }
  return counts;
}

std::string FormatCountTable(const CountTable& table) {
  const int runs = table.Plan.Runs;
  std::vector<const ContestantCounts*> order;
  for (const ContestantCounts& counts : table.Contestants) order.push_back(&counts);
  // Two failed contestants compare as equal, and the stable sort then keeps them in the order they
  // were counted; the same goes for equal totals.
  std::stable_sort(order.begin(), order.end(), [runs](const ContestantCounts* a, const ContestantCounts* b) {
    if (a->Failed != b->Failed) return b->Failed;
    return !a->Failed && ExactCountTotal(*a, runs) < ExactCountTotal(*b, runs);
  });
  // The length of the heading "contestant", so the column is never narrower than its title.
  size_t width = 10;
  for (const ContestantCounts* counts : order) width = std::max(width, counts->Name.size());
  const int name_width = static_cast<int>(width);
  std::string text = Format("Counted under %s with the caches %s.\n", table.Tool.empty() ? "Callgrind" : table.Tool.c_str(),
                            CacheText().c_str());
  text += Format("%d runs of each half, after one uncounted re-run; each call net of the harness's part.\n", runs);
  text += Format("Estimated cycles = Ir + %llu x L1 misses + %llu x LL misses; count scores: %d runs at %.3g\n",
                 static_cast<unsigned long long>(kL1MissCycles), static_cast<unsigned long long>(kLLMissCycles),
                 NOOFRUNS, kEstimatedCyclesPerSecond);
  text += "estimated cycles a second, times the timed scales. Misses and Ir per call over both halves.\n";
  text += Format("%-*s %12s %12s %10s %8s %8s %8s %8s %7s %7s %7s\n", name_width, "contestant", "cycles/call1",
                 "cycles/call2", "Ir/call", "I1 miss", "D1 miss", "LLi miss", "LLd miss", "score1", "score2", "total");
  for (const ContestantCounts* counts : order) {
    if (counts->Failed) {
      text += Format("%-*s failed: %s\n", name_width, counts->Name.c_str(), counts->Error.c_str());
      continue;
    }
    // Adds events and calls before dividing, which weights the halves by their calls: 100 calls at
    // 10 Ir and 300 at 20 give 7000 / 400 = 17.5, not 15.
    const CountedCalls both{counts->Sub1.Calls + counts->Sub2.Calls, counts->Sub1.Events + counts->Sub2.Events};
    const int32_t score1 = CountScore1(*counts, runs), score2 = CountScore2(*counts, runs);
    // The printed total adds the rounded scores, widened because two of them can exceed 32 bits.
    // Ranking uses unrounded totals, so the two may differ: 10.4 and 20.4 print as 30 but rank as
    // 30.8.
    text += Format("%-*s %12.1f %12.1f %10.1f %8.3f %8.3f %8.3f %8.3f %7d %7d %7lld\n", name_width,
                   counts->Name.c_str(), counts->Sub1.PerCall(counts->Sub1.EstimatedCycles()),
                   counts->Sub2.PerCall(counts->Sub2.EstimatedCycles()), both.PerCall(both.Events.Ir),
                   both.PerCall(both.Events.I1mr), both.PerCall(both.Events.D1mr + both.Events.D1mw),
                   both.PerCall(both.Events.ILmr), both.PerCall(both.Events.DLmr + both.Events.DLmw), score1, score2,
                   static_cast<long long>(score1) + score2);
  }
  return text;
}

std::string FormatCountRows(const CountTable& table) {
  // The timed breakdown's layout, its values estimated cycles per call.
  RowTimingTable rows;
  for (const ContestantCounts& counts : table.Contestants) rows.Names.push_back(counts.Name);
  // Each cell starts as NaN, so a contestant without rows, such as a failed one, shows no false
  // zero.
  rows.NsPerCall.assign(static_cast<size_t>(BENCHMARKTESTNOMAX) * 4,
                        std::vector<double>(table.Contestants.size(), std::nan("")));
  for (size_t c = 0; c < table.Contestants.size(); ++c) {
    const ContestantCounts& counts = table.Contestants[c];
    // Entries are in the same row * 4 + flags order on both sides, so one index serves both; the
    // double bound covers contestants with empty Rows.
    for (size_t entry = 0; entry < counts.Rows.size() && entry < rows.NsPerCall.size(); ++entry)
      rows.NsPerCall[entry][c] = counts.Rows[entry].PerCall(counts.Rows[entry].EstimatedCycles());
  }
  return FormatRowTable(rows, {"Estimated cycles per call (counted)", "estimated cycles"});
}

}  // namespace morvane
