// Keeps the machine-readable record of this invocation: every finished Validate
// All and Benchmark All is added, and the records asked for are written anew,
// so they always hold every run so far. A record that goes to a pipe or
// terminal is written once, at the end.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "platform/output_target.h"
#include "records/record.h"
#include "records/record_writer.h"

namespace morvane {

// One record asked for: the format's writer and where it goes.
struct RecordOutput {
  std::shared_ptr<const RecordWriter> Writer;
  OutputTarget Target;
};

class RecordKeeper {
 public:
  // No outputs keep the record without writing it (for the history).
  RecordKeeper(std::vector<RecordOutput> outputs, RunContext context);

  // A finished run, with the counter's frequency its ticks are in and the
  // contestants its indices name.
  void Add(const RunRecord& run, int64_t ticks_per_second, std::span<const TContestant> contestants);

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

  std::vector<RecordOutput> outputs_;
  InvocationRecord record_;
};

}  // namespace morvane
