/*
 * Handles row timing and cost against source length in two phases. CheckInsightOptions refuses bad
 * combinations and values before anything is measured; RunInsight later reads the scaling options
 * again from the command line, measures rows first and scaling second, and prints each table
 * before adding it to the record. Both rely on TimesRows to decide whether rows are timed.
 */
#include "app/insight_command.h"

#include <optional>
#include <ostream>

#include "harness/row_timing.h"
#include "harness/run_control.h"
#include "harness/scaling.h"
#include "platform/errors.h"
#include "platform/processor_affinity.h"

namespace morvane {

namespace {

ScalingOptions ReadScalingOptions(const CommandLine& command_line) {
  ScalingOptions options;
  options.BudgetSeconds = command_line.Decimal("budget", 1e-6, 3600, options.BudgetSeconds);
  options.MaxLength = command_line.Number("max-length", options.MinLength, int64_t{1} << 30, options.MaxLength);
  if (command_line.Has("shape")) {
    // Without this, the named shapes would join the default ones instead of replacing them.
    options.Shapes.clear();
    for (const std::string& name : command_line.Values("shape")) {
      try {
        options.Shapes.push_back(ParseScalingShape(name));
      } catch (const Exception& error) {
        throw UsageError(std::string("--shape: ") + error.what());
      }
    }
  }
  return options;
}

}  // namespace

// With --count, --rows breaks the counts down by row instead of timing.
bool TimesRows(const CommandLine& command_line) { return command_line.Has("rows") && !command_line.Has("count"); }

bool AsksForInsight(const CommandLine& command_line) {
  return TimesRows(command_line) || command_line.Has("scaling");
}

void CheckInsightOptions(const CommandLine& command_line) {
  // --rows --count --load gets past this check, since TimesRows is false once --count is given;
  // adding --scaling brings the refusal back.
  if (AsksForInsight(command_line) && command_line.Has("load"))
    throw UsageError("--rows and --scaling time the built-in contestants only; time a loaded one with -B --only NAME");
  if (command_line.Has("charts") && !command_line.Has("rows") && !command_line.Has("scaling") &&
      !command_line.Has("count") && !HasSwitch(command_line.Parameters(), 'B'))
    throw UsageError("--charts goes with -B, --rows, --scaling or --count");
  if (!command_line.Has("scaling") &&
      (command_line.Has("budget") || command_line.Has("shape") || command_line.Has("max-length")))
    throw UsageError("--budget, --shape and --max-length go with --scaling");
  // The result is dropped: the call is made for its exceptions, so that an unknown shape is
  // refused here and not after a run has started.
  ReadScalingOptions(command_line);
}

int RunInsight(const CommandLine& command_line, const ContestantRegistry& registry, const std::vector<int>& only,
               int processor, RecordKeeper* records, std::ostream& out, std::ostream& err) {
  const std::vector<int> indices = only.empty() ? registry.Indices() : only;
  // Declared at function level so that the pinning lasts through both measurements. Processor 0 is
  // a valid choice; a negative value leaves this empty.
  std::optional<ScopedThreadAffinity> pinned;
  if (processor >= 0) pinned.emplace(processor);
  const auto progress = [&err](const std::string& what) { err << "timing " << what << std::endl; };
  if (TimesRows(command_line)) {
    const RowTimingTable table = TimeRows(registry, indices, BenchmarkRowsAsCreated(), RowTimingOptions{}, progress);
    out << FormatRowTable(table) << std::flush;
    if (records) records->AddRows(table);
  }
  if (command_line.Has("scaling")) {
    const ScalingTable table = MeasureScaling(registry, indices, ReadScalingOptions(command_line), progress);
    out << FormatScaling(table) << std::flush;
    if (records) records->AddScaling(table);
  }
  return 0;
}

}  // namespace morvane
