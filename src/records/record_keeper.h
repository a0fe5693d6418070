// Keeps the machine-readable record of this invocation: every finished Validate
// All and Benchmark All is added, and the JSON and CSV files (where asked for)
// are written anew, so they always hold every run so far.
#pragma once

#include <string>

#include "harness/workbench.h"
#include "records/record.h"

namespace morvane {

class RecordKeeper {
 public:
  // Empty paths write nothing of that kind.
  RecordKeeper(std::string json_path, std::string csv_path, RunContext context);

  // Listens to the workbench's finished runs; the workbench must outlive the
  // keeper's use.
  void Attach(Workbench& workbench);
  void Add(const Workbench& workbench, const RunRecord& run);

  void AddRows(const RowTimingTable& table);
  void AddScaling(const ScalingTable& table);
  // The counts of contestants of registry (which gives their origins when no
  // run has).
  void AddCounts(const CountTable& table, const ContestantRegistry& registry);

  const InvocationRecord& Record() const noexcept { return record_; }

 private:
  void Write() const;

  std::string json_path_, csv_path_;
  InvocationRecord record_;
};

// Refuses, before anything runs, a record path that cannot be written: a
// folder that does not exist or is not a folder. Raises RecordError.
void CheckRecordPath(const std::string& path, const char* what);

}  // namespace morvane
