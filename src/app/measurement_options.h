// The long options that say how Benchmark All measures: --cpu, --repeat,
// --seed, --in-order, --round-robin, --unguarded and --guard-threshold.
#pragma once

#include <vector>

#include "app/command_line.h"
#include "harness/run_control.h"

namespace morvane {

inline constexpr int MAXREPEATS = 1000;

// Reads the options; a bad value, a processor outside allowed_processors, or
// an option without what it works with raises UsageError.
MeasurementSettings ReadMeasurementSettings(const CommandLine& command_line, const std::vector<int>& allowed_processors);

}  // namespace morvane
