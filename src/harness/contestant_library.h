// Contestants from shared libraries: `--load LIB.so` and the window's
// "Load Contestant" action. The library is opened and asked for its
// contestants in a child process (see isolated_run.h), so a library that
// faults or hangs while loading is refused like any other bad one.
#pragma once

#include <string>
#include <vector>

#include "harness/registry.h"

namespace morvane {

// The file a --load argument names: a name without a slash is a file in the
// current folder, never one the system's library search would find. The
// result is absolute, so later changes of folder do not matter.
std::string ContestantLibraryPath(const std::string& argument);

// The library's contestants, ready to append after the others of registry.
// Raises "FILE: reason" for a file that is loaded already (under this or
// another path), is no loadable shared object, lacks
// the entry function, was built for another interface version, offers no
// contestants, or offers one with a null routine or a name that is empty,
// longer than 63 characters, not printable ASCII (tabs and line ends
// included) or already taken.
std::vector<TContestant> ReadContestantLibrary(const std::string& argument, const ContestantRegistry& registry,
                                               double time_limit_seconds);

// Reads the library and appends its contestants; nothing is appended when it
// raises.
void LoadContestantLibrary(const std::string& argument, ContestantRegistry& registry, double time_limit_seconds);

}  // namespace morvane
