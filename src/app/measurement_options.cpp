/*
 * Turns the measuring options of a command line into a MeasurementSettings in two stages. Each
 * option is first read and checked on its own, with a default standing in when it is not given;
 * the combinations are checked afterwards and use those defaults to tell what was asked for. A
 * failed check leaves by UsageError, so the caller gets settings only when they fit together.
 */
#include "app/measurement_options.h"

#include <algorithm>
#include <climits>

namespace morvane {

namespace {

std::string ListOf(const std::vector<int>& processors) {
  std::string text;
  for (const int processor : processors) text += (text.empty() ? "" : " ") + std::to_string(processor);
  return text;
}

}  // namespace

MeasurementSettings ReadMeasurementSettings(const CommandLine& command_line, const std::vector<int>& allowed_processors) {
  MeasurementSettings settings;
  // The fallback -1 lies outside the accepted range 0 to INT_MAX, so it can only mean that no
  // processor was asked for, and the check below skips it.
  settings.Processor = static_cast<int>(command_line.Number("cpu", 0, INT_MAX, -1));
  if (settings.Processor >= 0 &&
      std::find(allowed_processors.begin(), allowed_processors.end(), settings.Processor) == allowed_processors.end())
    throw UsageError("--cpu " + std::to_string(settings.Processor) +
                     ": this program may not run on that processor; it may run on " + ListOf(allowed_processors));
  settings.Repeats = static_cast<int>(command_line.Number("repeat", 1, MAXREPEATS, 0));
  if (command_line.Has("seed")) settings.Seed = static_cast<uint64_t>(command_line.Number("seed", 0, LLONG_MAX, 0));
  settings.InOrder = command_line.Has("in-order");
  settings.RoundRobin = command_line.Has("round-robin");
  settings.Guard.Enabled = !command_line.Has("unguarded");
  settings.Guard.Threshold = command_line.Decimal("guard-threshold", 1.0, 1000.0, settings.Guard.Threshold);

  if (settings.Repeats > 0 && !HasSwitch(command_line.Parameters(), 'B'))
    throw UsageError("--repeat works with -B only");
  // Repeats is 0 only when --repeat is absent, because the option itself accepts nothing below 1.
  if ((settings.Seed || settings.InOrder) && settings.Repeats == 0)
    throw UsageError(std::string(settings.Seed ? "--seed" : "--in-order") + " works with --repeat only");
  if (settings.Seed && settings.InOrder) throw UsageError("--seed and --in-order exclude each other");
  if (settings.RoundRobin && !HasSwitch(command_line.Parameters(), 'B'))
    throw UsageError("--round-robin works with -B only");
  // Asks whether the option was given, not what Threshold holds, since Threshold has a value
  // either way.
  if (command_line.Has("guard-threshold") && !settings.Guard.Enabled)
    throw UsageError("--guard-threshold and --unguarded exclude each other");
  return settings;
}

}  // namespace morvane
