#include "fuzz/shrinker.h"

#include <string>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// A source of length total whose one "b" lies from_end characters before
// its end, so that neither a short prefix nor a short suffix holds it.
FuzzCase OneMatchIn(size_t total, size_t from_end) {
  std::string source(total, 'x');
  source[total - from_end] = 'b';
  return {MakeInput(source, InputPlacement::kHeap), MakeInput("b", InputPlacement::kHeap), MakeInput("", InputPlacement::kNull), 0};
}

FuzzCase BothEndsMatch(size_t total) {
  FuzzCase both = OneMatchIn(total, 1);
  both.Source.Text.front() = 'b';
  return both;
}

bool HasMatch(const FuzzCase& c) { return c.Source.Text.find('b') != std::string::npos; }

TEST(Shrinker, AFaultThatDependsOnTheLengthsRemainderShrinksToItsShortestLength) {
  const struct {
    const char* Name;
    FuzzCase Failing;
    FailurePredicate StillFails;
    size_t Shortest;
  } cases[] = {
      // Halving deletions (90, 45, 22, ...) never keep a length of 5 mod 16.
      {"5 mod 16 from 181", OneMatchIn(181, 31),
       [](const FuzzCase& c) { return c.Source.Text.size() >= 16 && c.Source.Text.size() % 16 == 5 && HasMatch(c); },
       21},
      {"7 mod 64 from 1031", OneMatchIn(1031, 500),
       [](const FuzzCase& c) { return c.Source.Text.size() >= 64 && c.Source.Text.size() % 64 == 7 && HasMatch(c); },
       71},
      // Matches at both ends: only whole blocks from the middle may go.
      {"5 mod 16 from 181, matches at both ends", BothEndsMatch(181),
       [](const FuzzCase& c) {
         const std::string& source = c.Source.Text;
         return source.size() >= 16 && source.size() % 16 == 5 && source.front() == 'b' && source.back() == 'b';
       },
       21},
      // A match that must stay in the last, incomplete block of 16.
      {"match in the tail block from 4093", OneMatchIn(4093, 2),
       [](const FuzzCase& c) {
         const size_t length = c.Source.Text.size(), tail = length % 16;
         return length >= 16 && c.Source.Text.find('b', length - tail) != std::string::npos;
       },
       17},
      // Single removals cannot go from 127 to 3 without leaving 3 mod 4.
      {"3 mod 4 from 127", OneMatchIn(127, 1), [](const FuzzCase& c) { return c.Source.Text.size() % 4 == 3; }, 3},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.StillFails(c.Failing)) << c.Name;
    const ShrinkResult shrunk = ShrinkCase(c.Failing, c.StillFails);
    EXPECT_TRUE(c.StillFails(shrunk.Case)) << c.Name;
    EXPECT_EQ(shrunk.Case.Source.Text.size(), c.Shortest) << c.Name << ": " << shrunk.Case.Source.Text;
    EXPECT_LT(shrunk.Attempts, 1000u) << c.Name << ": each attempt of a loaded contestant is a process";
  }
}

}  // namespace
}  // namespace morvane
