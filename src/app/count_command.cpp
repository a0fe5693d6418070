/*
 * Carries out --count in its two roles: the parent that starts a counting child under Valgrind,
 * and the child that does the counting. CheckCountOptions is meant to run first, as it refuses
 * conflicting options and a system where counting cannot run. Both roles read their plan through
 * ReadCountPlan, so the same limits hold on each side.
 */
#include "app/count_command.h"

#include <ostream>

#include "count/count_run.h"
#include "platform/errors.h"
#include "platform/runtime.h"
#include "platform/system.h"

namespace morvane {

bool AsksForCount(const CommandLine& command_line) { return command_line.Has("count"); }

void CheckCountOptions(const CommandLine& command_line) {
  // Tested before the early return below, which would otherwise let a stray --count-runs pass in
  // silence.
  if (command_line.Has("count-runs") && !AsksForCount(command_line)) throw UsageError("--count-runs goes with --count");
  if (!AsksForCount(command_line)) return;
  if (command_line.Has("fuzz")) throw UsageError("--count does not go with --fuzz");
  // Called for its checks alone; the plan is read again when the command runs.
  ReadCountPlan(command_line);
  const std::string reason = WhyCountingCannotRun();
  if (!reason.empty()) throw UsageError("--count: " + reason);
}

CountPlan ReadCountPlan(const CommandLine& command_line) {
  CountPlan plan;
  plan.Runs = static_cast<int>(command_line.Number("count-runs", 4, NOOFRUNS, plan.Runs));
  // 400 passes, while 402 leaves 2 over and is refused.
  if (plan.Runs % 4 != 0)
    throw UsageError("--count-runs takes a multiple of 4, so that every flag combination has its share, not " +
                     std::to_string(plan.Runs));
  plan.Rows = command_line.Has("rows");
  return plan;
}

int RunCountChildCommand(const CommandLine& command_line, const ContestantRegistry& registry,
                         const std::vector<int>& indices, double time_limit_seconds, std::ostream& out) {
  RunCountChild(registry, indices.empty() ? registry.Indices() : indices, ReadCountPlan(command_line),
                time_limit_seconds, out);
  return 0;
}

int RunCountCommand(const CommandLine& command_line, const ContestantRegistry& registry, const std::vector<int>& indices,
                    double time_limit_seconds, RecordKeeper* records, std::ostream& out, std::ostream& err) {
  // Read outside the try block, so a bad option reaches the caller as UsageError instead of ending
  // as status 1 like a failed count.
  const CountPlan plan = ReadCountPlan(command_line);
  try {
    const CountTable table =
        CountContestants(FindValgrind(), registry, indices.empty() ? registry.Indices() : indices, plan,
                         ProgramCountChild(ToStdString(GetModuleFileNameA()), plan, time_limit_seconds),
                         [&err](const std::string& line) { err << line << std::endl; });
    out << FormatCountTable(table);
    if (plan.Rows) out << FormatCountRows(table);
    out << std::flush;
    // records may be null, when no record is kept. An exception while counting skips this step, so
    // a failed run adds no counts.
    if (records) records->AddCounts(table, registry);
  } catch (const std::exception& error) {
    err << "--count: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace morvane
