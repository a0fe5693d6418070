/*
 * Collects the re-runs of one sub-benchmark and settles which of them count. Add feeds a re-run's
 * probe times to the calibration and judges it, Done tells the caller when to stop taking more,
 * and Finish turns the collection into a record. The calibration is held by pointer, so it must
 * outlive the guard, and a best time noted elsewhere changes later verdicts here too.
 */
#include "harness/rerun_guard.h"

#include <algorithm>

#include "harness/benchmark.h"
#include "harness/stability.h"

namespace morvane {

const char* DiscardReasonText(TDiscard discard) noexcept {
  switch (discard) {
    case TDiscard::SlowPhase:
      return "slow phase";
    case TDiscard::Preempted:
      return "preempted";
    case TDiscard::Migrated:
      return "migrated";
    case TDiscard::None:
      break;
  }
  return "";
}

SubBenchmarkGuard::SubBenchmarkGuard(const GuardSettings& settings, ProbeCalibration& calibration, int64_t frequency)
    : settings_(settings), calibration_(&calibration), frequency_(frequency) {}

TDiscard SubBenchmarkGuard::Judge(const ReRunRecord& rerun) const {
  const ReRunConditions& conditions = rerun.Conditions;
  // Only the first reason that applies is recorded: a migrated re-run with slow probes counts as
  // migrated, and so stays out of the slow ticks in SlowPhaseShare.
  if (conditions.StartProcessor != conditions.EndProcessor) return TDiscard::Migrated;
  if (LostItsProcessor(conditions, rerun.Ticks, frequency_)) return TDiscard::Preempted;
  if (calibration_->Slow(rerun.ProbeBeforeNanoseconds, settings_.Threshold) ||
      calibration_->Slow(rerun.ProbeAfterNanoseconds, settings_.Threshold))
    return TDiscard::SlowPhase;
  return TDiscard::None;
}

int SubBenchmarkGuard::KeptCount() const {
  return static_cast<int>(std::count_if(reruns_.begin(), reruns_.end(), [](const ReRunRecord& r) { return r.Kept; }));
}

void SubBenchmarkGuard::Add(ReRunRecord rerun) {
  // Tested before the re-run is stored, so the size counts the earlier ones: the eleventh is the
  // first charged to the redo budget.
  if (static_cast<int>(reruns_.size()) >= NOOFRERUNS) redo_ticks_ += rerun.Ticks;
  if (!settings_.Enabled) {
    rerun.Kept = true;
    rerun.Discard = TDiscard::None;
    reruns_.push_back(rerun);
    return;
  }
  const int64_t best_before = calibration_->Best();
  calibration_->Note(rerun.ProbeBeforeNanoseconds);
  calibration_->Note(rerun.ProbeAfterNanoseconds);
  // The best time can only fall, so a kept re-run may turn slow but one turned down never comes
  // back. With a threshold of 1.5, a probe of 140 passes against a best of 100 (limit 150) and
  // fails once the best is 90 (limit 135).
  if (calibration_->Best() != best_before)
    for (ReRunRecord& kept : reruns_)
      if (kept.Kept && Judge(kept) == TDiscard::SlowPhase) {
        kept.Kept = false;
        kept.Discard = TDiscard::SlowPhase;
      }
  rerun.Discard = Judge(rerun);
  rerun.Kept = rerun.Discard == TDiscard::None;
  reruns_.push_back(rerun);
}

bool SubBenchmarkGuard::Done() const noexcept {
  const int taken = static_cast<int>(reruns_.size());
  if (!settings_.Enabled) return taken >= NOOFRERUNS;
  if (KeptCount() >= NOOFRERUNS) return true;
  if (taken < NOOFRERUNS) return false;
  // Without a known frequency, ticks cannot be turned into seconds, and MaxReRuns alone ends the
  // redoing.
  const bool time_spent =
      frequency_ > 0 && static_cast<double>(redo_ticks_) > settings_.MaxRedoSeconds * static_cast<double>(frequency_);
  return taken >= settings_.MaxReRuns || time_spent;
}

SubBenchmarkRecord SubBenchmarkGuard::Finish() const {
  SubBenchmarkRecord record;
  record.ReRuns = reruns_;
  record.Redone = std::max(0, static_cast<int>(reruns_.size()) - NOOFRERUNS);
  int missing = NOOFRERUNS - KeptCount();
  record.BudgetExhausted = missing > 0;
  // The fastest of the re-runs turned down make up the ten.
  std::vector<size_t> turned_down;
  for (size_t i = 0; i < reruns_.size(); ++i)
    if (!reruns_[i].Kept) turned_down.push_back(i);
  std::stable_sort(turned_down.begin(), turned_down.end(),
                   [&](size_t a, size_t b) { return reruns_[a].Ticks < reruns_[b].Ticks; });
  // Only Kept changes; Discard still tells why the re-run was turned down. With 8 kept of 12
  // taken, the two fastest of the other four are added.
  for (size_t i = 0; missing > 0 && i < turned_down.size(); ++i, --missing) record.ReRuns[turned_down[i]].Kept = true;
  for (const ReRunRecord& rerun : record.ReRuns)
    if (rerun.Kept) record.Ticks.push_back(rerun.Ticks);
  return record;
}

double SlowPhaseShare(std::span<const BenchmarkRecord> records) {
  double slow = 0, all = 0;
  for (const BenchmarkRecord& record : records)
    for (const SubBenchmarkRecord* sub : {&record.Sub1, &record.Sub2})
      for (const ReRunRecord& rerun : sub->ReRuns) {
        if (rerun.ProbeBeforeNanoseconds < 0 && rerun.ProbeAfterNanoseconds < 0) continue;
        all += static_cast<double>(rerun.Ticks);
        if (rerun.Discard == TDiscard::SlowPhase) slow += static_cast<double>(rerun.Ticks);
      }
  return all > 0 ? slow / all : 0;
}

}  // namespace morvane
