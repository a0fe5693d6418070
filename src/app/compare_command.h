// `MorvaneBV compare OLD NEW`: the sub-command that needs no screen.
#pragma once

#include <iosfwd>

#include "app/command_line.h"

namespace morvane {

// The command line's first positional parameter is "compare".
bool IsCompareCommand(const CommandLine& command_line);
// Prints the comparison; returns the exit status: 0, 1 when --fail-on-slower
// is exceeded, 2 for bad input (with a message on err naming the file).
int RunCompareCommand(const CommandLine& command_line, std::ostream& out, std::ostream& err);

}  // namespace morvane
