// Fuzzing contestants loaded from libraries. Their code may fault without
// unwind information or damage memory, so each runs in a forked child of its
// own, as their validations and benchmarks do: the child binds the library,
// fuzzes that contestant alone (one worker, the same seed and budget) and
// sends back its part of the table. A child ended by the loaded code is that
// contestant's failure.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <vector>

#include "fuzz/fuzzer.h"

namespace morvane {

// Runs work in a forked child that has bound contestant's library: work
// prints into the stream it is given and returns a code, and both come back
// here, the text onto out. A child ended by the loaded code puts "NAME:
// failed in its own process: REASON" on out instead; then the result is
// empty.
std::optional<int64_t> RunForLoadedContestant(const TContestant& contestant, double time_limit_seconds,
                                              const std::function<int64_t(std::ostream&)>& work, std::ostream& out);

// Prints one part of the table per contestant on out; 0 when none failed, 1
// when one did.
int FuzzLoadedContestants(const std::vector<TContestant>& loaded, const TFuzzOptions& options, std::ostream& out,
                          std::ostream& log);

}  // namespace morvane
