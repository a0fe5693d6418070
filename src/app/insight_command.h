// --rows and --scaling: the benchmark broken down by row and flags, and cost
// against source length. They need no screen.
#pragma once

#include <iosfwd>
#include <vector>

#include "app/command_line.h"
#include "harness/core/registry.h"
#include "records/record_keeper.h"

namespace morvane {

bool AsksForInsight(const CommandLine& command_line);
// Checks the options before anything runs; raises UsageError. The breakdowns
// call their contestants in this process, so they take no loaded ones.
void CheckInsightOptions(const CommandLine& command_line);
// Runs what was asked for over the contestants of registry at indices (all
// of them when empty), pinned to processor unless it is -1, prints the
// tables on out and progress on err, and adds them to the record (when one is
// kept). The exit status.
int RunInsight(const CommandLine& command_line, const ContestantRegistry& registry, const std::vector<int>& indices,
               int processor, RecordKeeper* records, std::ostream& out, std::ostream& err);

}  // namespace morvane
