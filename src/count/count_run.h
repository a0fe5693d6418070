// The counted tier from the outside: each contestant is counted in a child
// process that Valgrind starts with Callgrind and its cache simulator,
// collection off until the child's client requests switch it on around the
// contestant calls (see counted_calls.h). The child says how its contestant
// went on its standard output; the counts come from the dumps it leaves in a
// folder of its own, which goes when they are read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "count/count_table.h"
#include "harness/core/registry.h"

namespace morvane {

// The Debian package that brings Valgrind and Callgrind.
inline constexpr const char* kValgrindPackage = "valgrind";

// The valgrind program on the search path, empty when there is none.
std::string FindValgrind();
// Why counting cannot run here, empty when it can: Valgrind is missing (the
// reason names its package), or this build uses AddressSanitizer, which
// Valgrind cannot run.
std::string WhyCountingCannotRun();

// Callgrind's options for a child whose dumps and log go to folder.
std::vector<std::string> CallgrindOptions(const std::string& folder);

// The program and its arguments that count one contestant when Valgrind
// starts them; the first element is the program.
using CountChildCommand = std::function<std::vector<std::string>(const TContestant& contestant, int index)>;

// This program as the child: "--count" with the plan and "--only" the one
// contestant, which a loaded contestant's child loads from its library again.
CountChildCommand ProgramCountChild(const std::string& program, const CountPlan& plan, double time_limit_seconds);

// Counts the contestants of registry at indices, one child each, in order,
// telling progress a line before each and one at the end; a contestant whose
// child fails or leaves no counts is failed with the reason. Raises
// Exception when a child cannot be started at all.
CountTable CountContestants(const std::string& valgrind, const ContestantRegistry& registry,
                            const std::vector<int>& indices, const CountPlan& plan, const CountChildCommand& child,
                            const std::function<void(const std::string&)>& progress);

// What the child reported about the contestant of that name: true and an
// empty reason when it was counted, false and the reason when it failed;
// false and an empty reason when the report says nothing of it.
bool ReadChildReport(const std::string& report, const std::string& name, std::string& reason);

}  // namespace morvane
