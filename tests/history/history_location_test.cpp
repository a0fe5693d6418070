/*
 * Runs a table of settings through ResolveHistoryLocation and checks the path that comes out,
 * whether it counts as the default, and whether history is off. Each case carries its own
 * environment as a map that a lambda reads in place of getenv, so the variables of the test
 * process play no part.
 */
#include <gtest/gtest.h>

#include <map>

#include "history/history_location.h"

namespace morvane {
namespace {

TEST(HistoryLocation, TheCommandLineBeatsTheVariableWhichBeatsTheUsersDataFolder) {
  struct Case {
    const char* name;
    bool no_history;
    std::optional<std::string> option;
    std::map<std::string, std::string> environment;
    std::string path;  // empty: off
    bool is_default;
  };
  const Case cases[] = {
      {"--no-history wins", true, "given.sqlite", {{"MORVANE_HISTORY", "env.sqlite"}}, "", false},
      {"--history beats the variable", false, "given.sqlite", {{"MORVANE_HISTORY", "off"}}, "given.sqlite", false},
      {"the variable names a file", false, {}, {{"MORVANE_HISTORY", "/x/env.sqlite"}, {"HOME", "/home/u"}},
       "/x/env.sqlite", false},
      {"the variable turns it off", false, {}, {{"MORVANE_HISTORY", "off"}, {"HOME", "/home/u"}}, "", false},
      {"XDG_DATA_HOME", false, {}, {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/morvane/history.sqlite", true},
      {"a relative XDG_DATA_HOME is ignored", false, {}, {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/morvane/history.sqlite", true},
      {"an empty variable is unset", false, {}, {{"MORVANE_HISTORY", ""}, {"HOME", "/home/u"}},
       "/home/u/.local/share/morvane/history.sqlite", true},
      {"no home at all", false, {}, {}, "", false},
  };
  for (const Case& c : cases) {
    // A name missing from the map gives nullptr, as getenv does for an unset variable, while an
    // empty value comes back as "", so the two stay distinct here and the resolver must treat them
    // alike.
    const HistoryLocation location = ResolveHistoryLocation(c.no_history, c.option, [&](const char* name) {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(location.Path, c.path) << c.name;
    EXPECT_EQ(location.IsDefault, c.is_default) << c.name;
    EXPECT_EQ(location.Off(), c.path.empty()) << c.name;
    // Being off needs a reason, whether the flag, the variable or the lack of a home caused it.
    if (location.Off()) {
      EXPECT_FALSE(location.OffBecause.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace morvane
