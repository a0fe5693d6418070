// The machine-readable record of one invocation: its context and every run it
// made, each contestant's record with where the contestant came from. The JSON
// and CSV writers and `compare` all work on this form.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "count/count_table.h"
#include "harness/core/registry.h"
#include "harness/measure/row_timing.h"
#include "harness/measure/scaling.h"
#include "harness/measure/stability.h"
#include "harness/core/run_record.h"
#include "records/run_context.h"

namespace morvane {

// A record or result file that cannot be read or written: the message names
// the file and what is wrong with it.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kRecordSchemaVersion = 1;

struct InvocationRecord {
  RunContext Context;
  int64_t TicksPerSecond = 0;
  std::vector<RunRecord> Runs;
  // Where each registry index came from: the entry address and the origin.
  std::vector<TContestant> Contestants;
  // The breakdown by row and the size curves, when they were asked for.
  std::optional<RowTimingTable> Rows;
  std::optional<ScalingTable> Scaling;
  // The counted tier, when --count was given.
  std::optional<CountTable> Counts;
};

// The contestant a record's index names, null for an index it does not know.
const TContestant* ContestantAt(const InvocationRecord& record, int index) noexcept;

// The texts the records give kinds and verdicts: "validation", "benchmark";
// "Passed" or "Failed"; "Measured" or "Failed"; "Counted" or "Failed".
const char* RunKindText(TRunKind kind) noexcept;
const char* VerdictText(const ValidationRecord& validation) noexcept;
const char* VerdictText(const BenchmarkRecord& benchmark) noexcept;
const char* VerdictText(const ContestantCounts& counts) noexcept;

// "built in", or the path of the library a loaded contestant came from.
std::string OriginText(const TContestant& contestant);
// The full entry address, "0x" and lower-case hex digits.
std::string EntryAddress(const TContestant& contestant);

}  // namespace morvane
