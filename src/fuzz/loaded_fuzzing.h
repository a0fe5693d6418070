// Fuzzing contestants loaded from libraries. Their code may fault without
// unwind information or damage memory, so each runs in a forked child of its
// own, as their validations and benchmarks do: the child binds the library,
// fuzzes that contestant alone (one worker, the same seed and budget) and
// sends back its part of the table. A child ended by the loaded code is that
// contestant's failure.
#pragma once

#include <iosfwd>
#include <vector>

#include "fuzz/fuzzer.h"

namespace morvane {

// Prints one part of the table per contestant on out; 0 when none failed, 1
// when one did.
int FuzzLoadedContestants(const std::vector<TContestant>& loaded, const TFuzzOptions& options, std::ostream& out,
                          std::ostream& log);

}  // namespace morvane
