#include "records/record_keeper.h"

#include <algorithm>

#include "records/csv_record.h"
#include "records/json_record.h"

namespace morvane {

RecordKeeper::RecordKeeper(std::optional<OutputTarget> json, std::optional<OutputTarget> csv, RunContext context)
    : json_(std::move(json)), csv_(std::move(csv)) {
  record_.Context = std::move(context);
}

void RecordKeeper::Attach(Workbench& workbench) {
  workbench.Runs.OnRunFinished = [this, &workbench](const RunRecord& run) { Add(workbench, run); };
}

void RecordKeeper::Add(const Workbench& workbench, const RunRecord& run) {
  record_.TicksPerSecond = workbench.Benchmark.Frequency;
  const auto all = workbench.Registry().All();
  record_.Contestants.assign(all.begin(), all.end());
  record_.Runs.push_back(run);
  if (run.Kind == TRunKind::Benchmark) {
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
  if (record_.Contestants.empty()) record_.Contestants.assign(registry.All().begin(), registry.All().end());
  record_.Counts = table;
  Write(false);
}

void RecordKeeper::Write(bool streams) const {
  if (json_ && json_->IsStream() == streams) json_->Write(ToJson(record_).dump(2) + "\n");
  if (csv_ && csv_->IsStream() == streams) csv_->Write(ToCsv(record_));
}

void RecordKeeper::Finish() const {
  if (!record_.Runs.empty() || record_.Rows || record_.Scaling || record_.Counts) Write(true);
}

}  // namespace morvane
