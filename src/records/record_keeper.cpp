/*
 * Accumulates one InvocationRecord and passes it whole to the writers that were asked for. Each
 * adding method changes record_ first and then calls Write(false), which serves the targets that
 * are not streams. Finish calls Write(true) for the stream targets, so it belongs after the last
 * addition.
 */
#include "records/record_keeper.h"

#include <algorithm>

namespace morvane {

RecordKeeper::RecordKeeper(std::vector<RecordOutput> outputs, RunContext context) : outputs_(std::move(outputs)) {
  record_.Context = std::move(context);
}

void RecordKeeper::Add(const RunRecord& run, int64_t ticks_per_second, std::span<const TContestant> contestants) {
  record_.TicksPerSecond = ticks_per_second;
  // The list is replaced, not extended, so indices in earlier runs are also read against the
  // newest contestants.
  record_.Contestants.assign(contestants.begin(), contestants.end());
  record_.Runs.push_back(run);
  if (run.Kind == TRunKind::Benchmark) {
    // The latest benchmark decides the pinned processor, while a noise warning repeated by several
    // runs is kept once.
    record_.Context.PinnedProcessor = run.PinnedProcessor;
    for (const std::string& warning : run.NoiseWarnings)
      if (std::find(record_.Context.NoiseWarnings.begin(), record_.Context.NoiseWarnings.end(), warning) ==
          record_.Context.NoiseWarnings.end())
        record_.Context.NoiseWarnings.push_back(warning);
  }
  Write(false);
}

void RecordKeeper::AddRows(const RowTimingTable& table) {
  record_.Rows = table;
  Write(false);
}

void RecordKeeper::AddScaling(const ScalingTable& table) {
  record_.Scaling = table;
  Write(false);
}

void RecordKeeper::AddCounts(const CountTable& table, const ContestantRegistry& registry) {
  // Contestants passed in by an earlier run take precedence over the registry.
  if (record_.Contestants.empty()) record_.Contestants.assign(registry.All().begin(), registry.All().end());
  record_.Counts = table;
  Write(false);
}

void RecordKeeper::Write(bool streams) const {
  for (const RecordOutput& output : outputs_)
    if (output.Target.IsStream() == streams) output.Writer->Write(record_, output.Target);
}

void RecordKeeper::Finish() const {
  if (!record_.Runs.empty() || record_.Rows || record_.Scaling || record_.Counts) Write(true);
}

}  // namespace morvane
