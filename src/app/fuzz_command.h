// --fuzz and --replay FILE as the command line gives them.
#pragma once

#include <string>

#include "app/command_line.h"

namespace morvane {

// Fuzzes the selected contestants, built-in and loaded, or replays a saved
// case. 0 when nothing failed, 1 when something did, 2 for bad options and
// saved cases that cannot be read.
int RunFuzzCommand(const std::string& program, const CommandLine& command_line);

}  // namespace morvane
