// Which runs each long option applies to, so that an option given with a run
// that would ignore it (-V --seconds 5) is refused instead of doing nothing.
#pragma once

#include <cstdint>

#include "app/command_line.h"

namespace morvane {

// What one command line runs; a command line may run several (-B --rows).
enum TRun : uint16_t {
  kWindowRun = 1 << 0,
  kValidateRun = 1 << 1,   // -V without -B
  kBenchmarkRun = 1 << 2,  // -B
  kRowsRun = 1 << 3,       // --rows
  kScalingRun = 1 << 4,    // --scaling
  kFuzzRun = 1 << 5,       // --fuzz, --replay
  kCompareRun = 1 << 6,    // compare OLD NEW
  kHistoryRun = 1 << 7,    // history ...
  kCountRun = 1 << 8,      // --count
  kChartsRun = 1 << 9,     // --charts DIR --from FILE
};

// The runs of the command line: compare, history, --fuzz or --from alone, else -B or -V,
// --rows, --scaling and --count, and the window when none of those is asked for.
uint16_t RunsOf(const CommandLine& command_line);

// Raises UsageError naming the runs an option belongs to when it is given
// with none of them, and when --fuzz or --from is given with -B, -V, --rows,
// --scaling or --count, which it would leave out. Options that apply everywhere (--help,
// --version) and unknown ones are not looked at.
void CheckOptionsApply(const CommandLine& command_line);

}  // namespace morvane
