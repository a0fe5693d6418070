// Where the history store is: --no-history, --history FILE, the environment
// variable MORVANE_HISTORY (a path, or "off"), or the user's data folder
// ($XDG_DATA_HOME/morvane/history.sqlite, else ~/.local/share/...), in that
// order.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace morvane {

inline constexpr const char* kHistoryVariable = "MORVANE_HISTORY";

struct HistoryLocation {
  std::string Path;  // empty when the history is off
  // Why it is off ("--no-history", "MORVANE_HISTORY=off", "no home folder").
  std::string OffBecause;
  // The user's data folder: its missing folders are made; a named file's
  // folder must exist.
  bool IsDefault = false;
  bool Off() const noexcept { return Path.empty(); }
};

// option: --history's value, if given. environment gives a variable's value
// (std::getenv in the program, a table in tests).
HistoryLocation ResolveHistoryLocation(bool no_history, const std::optional<std::string>& option,
                                       const std::function<const char*(const char*)>& environment);

}  // namespace morvane
