// The guard around each timed re-run. On a shared machine the same code runs
// up to twice as slow for stretches of a tenth of a second to a minute, with
// the processor fully ours; only timing a known workload (the probe) shows
// it. A re-run whose probes ran slow, or that lost its processor or moved to
// another one, is turned down and taken again, within a budget; the score is
// still the fastest of the ten re-runs that count.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "harness/run_record.h"

namespace morvane {

// The probe's best time in this process: what it takes on a calm machine.
class ProbeCalibration {
 public:
  // A time of 0 or less (no clock) says nothing and is ignored.
  void Note(int64_t nanoseconds) noexcept {
    if (nanoseconds > 0 && (best_ < 0 || nanoseconds < best_)) best_ = nanoseconds;
  }
  // -1 until a probe was noted.
  int64_t Best() const noexcept { return best_; }
  // More than threshold times the best: taken in a slow phase.
  bool Slow(int64_t nanoseconds, double threshold) const noexcept {
    return best_ > 0 && nanoseconds > 0 && static_cast<double>(nanoseconds) > threshold * static_cast<double>(best_);
  }

 private:
  int64_t best_ = -1;
};

// Probes taken before the first guarded re-run of a process, so that its
// best time does not rest on one reading.
inline constexpr int kCalibrationProbes = 10;

// "slow phase", "preempted", "migrated", or empty.
const char* DiscardReasonText(TDiscard discard) noexcept;

// Decides, re-run by re-run, which of a sub-benchmark's re-runs count.
// Unguarded, the first NOOFRERUNS count whatever happened.
class SubBenchmarkGuard {
 public:
  SubBenchmarkGuard(const GuardSettings& settings, ProbeCalibration& calibration, int64_t frequency);

  bool Probing() const noexcept { return settings_.Enabled; }
  // Notes the re-run's probes in the calibration and judges it. A best time
  // that fell meanwhile is held against the re-runs kept so far as well.
  void Add(ReRunRecord rerun);
  // Ten re-runs kept, or the budget spent.
  bool Done() const noexcept;
  // The re-runs taken and the ticks of the ten that count; when the budget
  // ran out, the fastest of those turned down make up the ten. The score is
  // the caller's.
  SubBenchmarkRecord Finish() const;

 private:
  TDiscard Judge(const ReRunRecord& rerun) const;
  int KeptCount() const;

  GuardSettings settings_;
  ProbeCalibration* calibration_;
  int64_t frequency_;
  std::vector<ReRunRecord> reruns_;
  int64_t redo_ticks_ = 0;  // of the re-runs taken beyond the first ten
};

// The share of the timed ticks of these results whose re-runs the probe
// found in a slow phase; 0 when nothing was probed.
double SlowPhaseShare(std::span<const BenchmarkRecord> records);

}  // namespace morvane
