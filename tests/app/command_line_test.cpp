/*
 * Checks how an argument list is sorted into known long options, unknown ones and plain
 * parameters, and what is offered for a misspelt option.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// An unknown option does not throw, and the "5" after it stays a plain parameter.
TEST(CommandLine, KeepsEveryParameterAndSetsUnknownLongOptionsAside) {
  const CommandLine line({"-B", "--version", "--repaet", "5", "/c"});
  EXPECT_EQ(line.Parameters(), (std::vector<std::string>{"-B", "--version", "--repaet", "5", "/c"}));
  EXPECT_TRUE(line.Has("version"));
  EXPECT_FALSE(line.Has("help"));
  EXPECT_TRUE(line.HasLongOptions());
  EXPECT_EQ(line.Unknown(), (std::vector<std::string>{"--repaet"}));
}

// "--b" is unknown although "-b" is a switch, and a bare "--" is not reported.
TEST(CommandLine, SwitchesAreNoLongOptionsAndADoubleDashWordIsAnUnknownOne) {
  const CommandLine line({"-b", "/V", "--b", "--", "x"});
  EXPECT_FALSE(line.HasLongOptions());
  EXPECT_EQ(line.Unknown(), (std::vector<std::string>{"--b"}));
}

TEST(CommandLine, AnOptionWithoutValueGivenOneIsAnError) {
  EXPECT_THROW(CommandLine({"--version=3"}), UsageError);
}

TEST(CommandLine, TheNearestKnownOptionIsOfferedOnlyForTypos) {
  struct Case {
    const char* unknown;
    const char* nearest;
  };
  // "--verison=1" still finds "--version" despite its value; an empty string means that nothing is
  // near enough.
  for (const Case& c : {Case{"--helo", "--help"}, Case{"--versoin", "--version"}, Case{"--verison=1", "--version"},
                        Case{"--frobnicate", ""}, Case{"--xy", ""}})
    EXPECT_EQ(NearestLongOption(c.unknown), c.nearest) << c.unknown;
}

TEST(CommandLine, HelpListsEveryKnownOption) {
  const std::string help = LongOptionsHelp();
  for (const LongOption& option : KnownLongOptions())
    EXPECT_NE(help.find(std::string("--") + option.Name), std::string::npos) << option.Name;
}

}  // namespace
}  // namespace morvane
