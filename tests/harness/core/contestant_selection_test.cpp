/*
 * Checks which registry indices a list of wildcard patterns selects, and which pattern is reported
 * when some match nothing.
 */
#include "harness/core/contestant_selection.h"

#include <gtest/gtest.h>

#include "platform/string_replace.h"

namespace morvane {

namespace {

ContestantRegistry ThreeContestants() {
  return ContestantRegistry({{"Alpha_SSE", StringReplace, "SSE", ""},
                             {"Beta_MMX", StringReplace, "MMX", ""},
                             {"Gamma_SSE", StringReplace, "SSE", ""}});
}

TEST(ContestantSelection, EveryMatchIsTakenOnceInRegistryOrder) {
  const ContestantMatch match = MatchContestants(ThreeContestants(), {"Gamma*", "*_SSE", "Beta_MMX"});
  // Gamma_SSE fits both "Gamma*" and "*_SSE", yet index 2 appears once, and last although its
  // pattern came first.
  EXPECT_EQ(match.Indices, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(match.Unmatched.has_value());
}

TEST(ContestantSelection, TheFirstPatternThatMatchesNoNameIsNamed) {
  const ContestantMatch match = MatchContestants(ThreeContestants(), {"*_SSE", "*AVX*", "Beta?MMX", "*NEON*"});
  ASSERT_TRUE(match.Unmatched.has_value());
  // "*NEON*" fits no name either, but must not replace the earlier miss.
  EXPECT_EQ(*match.Unmatched, "*AVX*");
}

}  // namespace

}  // namespace morvane
