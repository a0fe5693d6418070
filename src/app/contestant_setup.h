// What the command line says about contestants: libraries to load (--load),
// the contestants runs take (--only) and the time limit of loaded ones
// (--time-limit). Read and checked before anything runs.
#pragma once

#include <iosfwd>
#include <vector>

#include "app/command_line.h"
#include "harness/workbench.h"

namespace morvane {

struct ContestantSetup {
  std::vector<TContestant> Loaded;  // in the order of the --load options
  std::vector<int> Only;            // empty: all contestants
  double TimeLimitSeconds = kDefaultTimeLimitSeconds;
};

// Raises UsageError naming the file and the reason for a bad library, and
// listing the names for a pattern that matches none. What a library prints
// while it is loaded goes to notices.
ContestantSetup ReadContestantSetup(const CommandLine& command_line, std::ostream& notices);

// Gives the workbench the loaded contestants, the restriction and the limit.
void ApplyContestantSetup(const ContestantSetup& setup, Workbench& workbench);

}  // namespace morvane
