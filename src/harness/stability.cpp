/*
 * Converts the tick counts of a benchmark's re-runs to score units, and judges from their spread
 * and the conditions they ran under whether the result is unstable, with the causes in words. The
 * functions share no state but depend on an order: JudgeStability reads the statistics stored in
 * the record and does not compute them, so the result of StatisticsOf must be there first.
 * UnstableLine in turn prints the judgement stored in the record.
 */
#include "harness/stability.h"

#include <vector>

#include "harness/analysis.h"
#include "harness/benchmark.h"
#include "harness/rerun_guard.h"
#include "platform/text_format.h"

namespace morvane {

namespace {

std::vector<double> InScoreUnits(const std::vector<int64_t>& ticks, int64_t frequency, double scale) {
  std::vector<double> scores;
  scores.reserve(ticks.size());
  // Ticks over frequency are seconds: 100000 ticks at 10 MHz are 0.01, then multiplied by the
  // scale. The callers have ruled out a frequency of zero.
  for (const int64_t count : ticks) scores.push_back(static_cast<double>(count) / static_cast<double>(frequency) * scale);
  return scores;
}

std::string Counted(int64_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

}  // namespace

std::vector<double> ReRunTotals(const BenchmarkRecord& record, int64_t frequency) {
  std::vector<double> total;
  if (record.Failed || frequency <= 0) return total;
  const std::vector<double> sub1 = InScoreUnits(record.Sub1.Ticks, frequency, SUBBENCH1SCALE);
  const std::vector<double> sub2 = InScoreUnits(record.Sub2.Ticks, frequency, SUBBENCH2SCALE);
  // Sub-benchmarks may have different numbers of re-runs; those without a partner are left out, so
  // 12 and 10 give 10 totals.
  for (size_t r = 0; r < sub1.size() && r < sub2.size(); ++r) total.push_back(sub1[r] + sub2[r]);
  return total;
}

BenchmarkStatistics StatisticsOf(const BenchmarkRecord& record, int64_t frequency) {
  BenchmarkStatistics statistics;
  if (frequency <= 0) return statistics;
  statistics.Sub1 = Describe(InScoreUnits(record.Sub1.Ticks, frequency, SUBBENCH1SCALE));
  statistics.Sub2 = Describe(InScoreUnits(record.Sub2.Ticks, frequency, SUBBENCH2SCALE));
  statistics.Total = Describe(ReRunTotals(record, frequency));
  return statistics;
}

bool LostItsProcessor(const ReRunConditions& conditions, int64_t ticks, int64_t frequency) noexcept {
  // Waiting time alone does not count; without an involuntary switch the re-run was not preempted.
  if (conditions.InvoluntarySwitches <= 0) return false;
  if (conditions.WaitingNanoseconds < 0 || frequency <= 0) return true;
  // The share of the re-run's time, in nanoseconds: 100000 ticks at 10 MHz last 10 ms, so the
  // limit is 100000 ns. Waiting exactly that long does not count yet.
  const double share_nanoseconds = kInterruptionShare * static_cast<double>(ticks) * 1e9 / static_cast<double>(frequency);
  return static_cast<double>(conditions.WaitingNanoseconds) > share_nanoseconds;
}

StabilityRecord JudgeStability(const BenchmarkRecord& record, int64_t frequency, const GuardSettings& guard) {
  StabilityRecord stability;
  if (record.Failed) return stability;
  int64_t interrupting_switches = 0;
  int64_t waiting_nanoseconds = 0;
  bool waiting_known = true;
  for (const SubBenchmarkRecord* sub : {&record.Sub1, &record.Sub2})
    for (const ReRunRecord& rerun : sub->ReRuns) {
      const ReRunConditions& conditions = rerun.Conditions;
      // Counts the switches of every re-run, even harmless ones, while interrupting_switches below
      // takes only those of re-runs that lost their processor.
      stability.ContextSwitches += conditions.InvoluntarySwitches;
      const bool migrated = conditions.StartProcessor != conditions.EndProcessor;
      stability.Migrations += migrated;
      const bool preempted = LostItsProcessor(conditions, rerun.Ticks, frequency);
      if (!migrated && !preempted) continue;
      // A re-run that was both moved and preempted counts once.
      ++stability.InterruptedReRuns;
      // One that only moved adds nothing to the switches and waiting time given as a cause.
      if (!preempted) continue;
      interrupting_switches += conditions.InvoluntarySwitches;
      // A single unknown wait is enough to leave the milliseconds out of the cause, since the sum
      // would then be too low.
      if (conditions.WaitingNanoseconds >= 0 && frequency > 0)
        waiting_nanoseconds += conditions.WaitingNanoseconds;
      else
        waiting_known = false;
    }
  stability.WaitingMilliseconds = static_cast<double>(waiting_nanoseconds) / 1e6;
  const BenchmarkStatistics& statistics = record.Statistics;
  stability.SpreadPercent = 100 * statistics.Total.RelativeSpread;

  struct Part { const char* name; double percent; };
  const Part parts[] = {{"total", stability.SpreadPercent},
                        {"sub-benchmark 1", 100 * statistics.Sub1.RelativeSpread},
                        {"sub-benchmark 2", 100 * statistics.Sub2.RelativeSpread}};
  // The total comes first and only a strictly larger spread replaces it, so a tie is reported as
  // the total's.
  const Part* widest = &parts[0];
  for (const Part& part : parts)
    if (part.percent > widest->percent) widest = &part;

  std::vector<std::string> causes;
  // This limit holds without the guard; with it, a threshold of 1.05 would allow 5 %.
  double spread_limit = SPREADALARMPERCENT;
  if (guard.Enabled) {
    // Re-runs the probe accepted spread widely only for a reason of the
    // contestant's own; the budget running out says the machine was not calm.
    spread_limit = 100 * (guard.Threshold - 1);
    int number = 0;
    for (const SubBenchmarkRecord* sub : {&record.Sub1, &record.Sub2}) {
      ++number;
      if (!sub->BudgetExhausted) continue;
      // The counts are indexed by the TDiscard value, so each value has to stay below 4.
      int accepted = 0, by_reason[4] = {};
      for (const ReRunRecord& rerun : sub->ReRuns) {
        accepted += rerun.Discard == TDiscard::None;
        ++by_reason[static_cast<int>(rerun.Discard)];
      }
      std::string reasons;
      // None is not listed because accepted already covers it, and reasons that did not occur are
      // skipped.
      for (const TDiscard discard : {TDiscard::SlowPhase, TDiscard::Preempted, TDiscard::Migrated})
        if (by_reason[static_cast<int>(discard)])
          reasons += (reasons.empty() ? "" : ", ") + std::to_string(by_reason[static_cast<int>(discard)]) + " " +
                     DiscardReasonText(discard);
      causes.push_back(Format("sub-benchmark %d accepted %d of %d re-runs within its budget of %zu (%s)", number,
                              accepted, NOOFRERUNS, sub->ReRuns.size(), reasons.c_str()));
    }
  } else {
    // Switches too short to matter are not a cause, even though ContextSwitches includes them.
    if (interrupting_switches > 0)
      causes.push_back(Counted(interrupting_switches, "context switch", "context switches") + " during timing" +
                       (waiting_known ? Format(" (%.1f ms off the processor)", stability.WaitingMilliseconds) : ""));
    if (stability.Migrations > 0)
      causes.push_back(Counted(stability.Migrations, "processor migration", "processor migrations") + " during timing");
  }
  // The line names the total's spread already; a sub-benchmark's is named here.
  if (widest->percent > spread_limit)
    causes.push_back(widest == &parts[0]
                         ? Format("spread above %.1f %%", spread_limit)
                         : Format("%s spread %.1f %% above %.1f %%", widest->name, widest->percent, spread_limit));
  for (const std::string& cause : causes) stability.Cause += (stability.Cause.empty() ? "" : ", ") + cause;
  // Unstable is set exactly when a cause was found, so UnstableLine has a reason to print for each
  // unstable result.
  stability.Unstable = !causes.empty();
  return stability;
}

std::string UnstableLine(const BenchmarkRecord& record) {
  return Format("unstable: %s total spread %.1f %%, %s", record.Name.c_str(), record.Stability.SpreadPercent,
                record.Stability.Cause.c_str());
}

}  // namespace morvane
