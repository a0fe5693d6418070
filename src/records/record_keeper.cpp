#include "records/record_keeper.h"

#include <algorithm>
#include <filesystem>

#include "records/csv_record.h"
#include "records/json_record.h"

namespace morvane {

RecordKeeper::RecordKeeper(std::string json_path, std::string csv_path, RunContext context)
    : json_path_(std::move(json_path)), csv_path_(std::move(csv_path)) {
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
  Write();
}

void RecordKeeper::AddRows(const RowTimingTable& table) {
  record_.Rows = table;
  Write();
}

void RecordKeeper::AddScaling(const ScalingTable& table) {
  record_.Scaling = table;
  Write();
}

void RecordKeeper::AddCounts(const CountTable& table, const ContestantRegistry& registry) {
  if (record_.Contestants.empty()) record_.Contestants.assign(registry.All().begin(), registry.All().end());
  record_.Counts = table;
  Write();
}

void RecordKeeper::Write() const {
  if (!json_path_.empty()) WriteJsonRecord(json_path_, record_);
  if (!csv_path_.empty()) WriteCsvRecord(csv_path_, record_);
}

void CheckRecordPath(const std::string& path, const char* what) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(path).has_parent_path() ? fs::path(path).parent_path() : fs::path(".");
  std::error_code error;
  if (!fs::is_directory(folder, error))
    throw RecordError(std::string(what) + " file \"" + path + "\": the folder \"" + folder.string() +
                      "\" does not exist");
  if (fs::is_directory(path, error))
    throw RecordError(std::string(what) + " file \"" + path + "\" is a folder");
}

}  // namespace morvane
