// Keeps the machine-readable record of this invocation: every finished Validate
// All and Benchmark All is added, and the JSON and CSV files (where asked for)
// are written anew, so they always hold every run so far. A record that goes
// to a pipe or terminal is written once, at the end.
#pragma once

#include <optional>
#include <string>

#include "harness/workbench.h"
#include "platform/output_target.h"
#include "records/record.h"

namespace morvane {

class RecordKeeper {
 public:
  // A target not given writes nothing of that kind.
  RecordKeeper(std::optional<OutputTarget> json, std::optional<OutputTarget> csv, RunContext context);

  // Listens to the workbench's finished runs; the workbench must outlive the
  // keeper's use.
  void Attach(Workbench& workbench);
  void Add(const Workbench& workbench, const RunRecord& run);

  void AddRows(const RowTimingTable& table);
  void AddScaling(const ScalingTable& table);
  // The counts of contestants of registry (which gives their origins when no
  // run has).
  void AddCounts(const CountTable& table, const ContestantRegistry& registry);

  // Writes the records that go to a stream, with everything recorded; the
  // files are up to date already. Raises EFileError.
  void Finish() const;

  const InvocationRecord& Record() const noexcept { return record_; }

 private:
  void Write(bool streams) const;

  std::optional<OutputTarget> json_, csv_;
  InvocationRecord record_;
};

}  // namespace morvane
