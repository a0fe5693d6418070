/*
 * Picks the history's place by trying each source in turn and returning at the first that decides,
 * so a later source is not even read once an earlier one has settled it.
 */
#include "history/history_location.h"

namespace morvane {

HistoryLocation ResolveHistoryLocation(bool no_history, const std::optional<std::string>& option,
                                       const std::function<const char*(const char*)>& environment) {
  HistoryLocation location;
  if (no_history) {
    location.OffBecause = "--no-history";
    return location;
  }
  // --history off names a file called "off"; the word switches the history off only in the
  // variable.
  if (option) {
    location.Path = *option;
    return location;
  }
  const auto variable = [&](const char* name) {
    const char* value = environment(name);
    // An unset variable becomes an empty string, so below unset and empty count the same.
    return std::string(value ? value : "");
  };
  const std::string named = variable(kHistoryVariable);
  if (named == "off") {
    location.OffBecause = std::string(kHistoryVariable) + "=off";
    return location;
  }
  if (!named.empty()) {
    location.Path = named;
    return location;
  }
  // The XDG base directory rules: a relative XDG_DATA_HOME is to be ignored.
  std::string data_home = variable("XDG_DATA_HOME");
  if (data_home.empty() || data_home.front() != '/') {
    const std::string home = variable("HOME");
    if (home.empty()) {
      location.OffBecause = "neither XDG_DATA_HOME nor HOME is set";
      return location;
    }
    data_home = home + "/.local/share";
  }
  location.Path = data_home + "/morvane/history.sqlite";
  location.IsDefault = true;
  return location;
}

}  // namespace morvane
