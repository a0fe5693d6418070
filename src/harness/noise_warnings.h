// What on this machine may disturb a timing, said before a Benchmark All
// starts, each with what to do about it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness/run_record.h"

namespace morvane {

struct MachineConditions {
  bool OptimisedBuild = true;  // not a sanitizer or unoptimised build
  std::optional<std::string> Governor;  // of the timing processor
  std::optional<bool> Boost;
  bool Hypervisor = false;
  std::optional<double> LoadAverage;
  int Processors = 1;  // online in the system
  int TimingProcessor = -1;
  std::optional<double> TimingProcessorBusy;  // share of its recent time spent on work
  bool PriorityRaised = true;
};

// Recent busy time above this share says another task runs on the processor.
inline constexpr double BUSYSHAREALARM = 0.10;

// Reads the conditions for a timing on that processor (sleeps briefly to
// measure its recent busy time).
MachineConditions ReadMachineConditions(int timing_processor, bool priority_raised);

// One warning per disturbing condition; none for what the system does not
// expose.
std::vector<std::string> NoiseWarnings(const MachineConditions& conditions);

// A slow-phase share at or above this is said after the run.
inline constexpr double SLOWPHASESHAREALARM = 0.05;

// What the probe saw during a guarded Benchmark All: how much of the timing
// fell into slow phases, how many re-runs were redone and how many results
// ran out of budget; nothing when that share is small and no budget ran out,
// or when the run was not guarded.
std::optional<std::string> SlowPhaseWarning(const RunRecord& run);

}  // namespace morvane
