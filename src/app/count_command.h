// --count: the counted tier beside the timed one. The program starts
// Valgrind on itself, one child per contestant; the child, seeing that it
// runs under Valgrind, counts its contestant instead (see count/).
#pragma once

#include <iosfwd>
#include <vector>

#include "app/command_line.h"
#include "count/counted_calls.h"
#include "harness/core/registry.h"
#include "records/record_keeper.h"

namespace morvane {

bool AsksForCount(const CommandLine& command_line);
// Before anything runs: --count-runs is a multiple of 4, and --count needs
// Valgrind (see WhyCountingCannotRun). Raises UsageError.
void CheckCountOptions(const CommandLine& command_line);
CountPlan ReadCountPlan(const CommandLine& command_line);

// In the child under Valgrind: counts the contestants of registry at
// indices (all when empty), reporting on out. The exit status.
int RunCountChildCommand(const CommandLine& command_line, const ContestantRegistry& registry,
                         const std::vector<int>& indices, double time_limit_seconds, std::ostream& out);

// Counts the contestants of registry at indices (all when empty), each in a
// child of its own; the table on out, progress on err, the counts into the
// record when one is kept. The exit status.
int RunCountCommand(const CommandLine& command_line, const ContestantRegistry& registry, const std::vector<int>& indices,
                    double time_limit_seconds, RecordKeeper* records, std::ostream& out, std::ostream& err);

}  // namespace morvane
