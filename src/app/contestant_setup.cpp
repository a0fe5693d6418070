/*
 * Reads the options about contestants into a ContestantSetup and later hands that to a workbench.
 * Reading builds a registry of its own, so bad libraries and patterns are found without a
 * workbench. Only holds indices into that registry, which ties the two functions together through
 * the order of contestants.
 */
#include "app/contestant_setup.h"

#include <ostream>

#include "harness/contestant_library.h"
#include "harness/contestant_selection.h"
#include "platform/errors.h"

namespace morvane {

ContestantSetup ReadContestantSetup(const CommandLine& command_line, std::ostream& notices) {
  ContestantSetup setup;
  setup.TimeLimitSeconds =
      static_cast<double>(command_line.Number("time-limit", 1, 86400, static_cast<long long>(kDefaultTimeLimitSeconds)));
  try {
    ContestantRegistry registry = ContestantRegistry::BuiltIn();
    for (const std::string& library : command_line.Values("load")) {
      LibraryContents contents = ReadContestantLibrary(library, registry, setup.TimeLimitSeconds);
      if (!contents.Output.empty()) notices << contents.Output << "\n";
      for (TContestant& contestant : contents.Contestants) {
        // Must come before the move below, which leaves contestant unspecified. Appending at once
        // also lets the next library be read against a registry that has this one.
        registry.Append(contestant);
        setup.Loaded.push_back(std::move(contestant));
      }
    }
    if (command_line.Has("only")) setup.Only = ContestantsMatching(registry, command_line.Values("only"));
  } catch (const Exception& error) {
    throw UsageError(error.what());
  }
  return setup;
}

void ApplyContestantSetup(const ContestantSetup& setup, Workbench& workbench) {
  // Appends in the order used while reading. The indices in Only then fit, provided the
  // workbench's registry starts with the same built-ins and nothing else.
  for (const TContestant& contestant : setup.Loaded) workbench.Registry().Append(contestant);
  workbench.Runs.RestrictTo(setup.Only);
  workbench.Isolation.TimeLimitSeconds = setup.TimeLimitSeconds;
}

}  // namespace morvane
