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

struct LibraryContents {
  std::vector<TContestant> Contestants;
  // What the library printed while it was loaded, as a notice to show
  // (OutputNotice); empty when it printed nothing.
  std::string Output;
};

// The library's contestants, ready to append after the others of registry.
// Raises "FILE: reason" for a path that is no regular file (saying what it
// is), a file that is loaded already (under this or another path), is no
// loadable shared object, lacks the entry function, was built for another
// interface version, offers no contestants, or offers one with a null
// routine or a name that is empty, longer than 63 characters, not printable
// ASCII (tabs and line ends included), begins with "[" or is already taken;
// and for a library that crashes, exits or hangs while it is loaded, saying
// so.
LibraryContents ReadContestantLibrary(const std::string& argument, const ContestantRegistry& registry,
                                      double time_limit_seconds);

// Reads the library and appends its contestants; nothing is appended when it
// raises.
void LoadContestantLibrary(const std::string& argument, ContestantRegistry& registry, double time_limit_seconds);

}  // namespace morvane
