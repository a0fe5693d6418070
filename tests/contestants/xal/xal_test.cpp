#include "contestants/xal/xal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/contestant_checks.h"
#include "support/guarded_string.h"
#include "contestants/reference/reference.h"

namespace morvane {
namespace {

using namespace std::string_literals;
using namespace Morvane_XAL2;

const std::vector<TEdgeCase>& EdgeCases() {
  static const std::vector<TEdgeCase> cases = {
      {"an empty pattern returns the source", "abc", "", "x", 3, "abc", TBlock::kSource},
      {"an empty pattern returns the source, replace first", "abc", "", "x", 0, "abc", TBlock::kSource},
      {"an empty source gives the empty string", "", "a", "x", 3, "", TBlock::kNull},
      {"matches do not overlap and the tail is copied", "aaa", "aa", "b", 1, "ba"},
      {"replace first takes the leftmost match only", "abcabc", "bc", "X", 0, "aXabc"},
      {"replace first without a match returns a copy", "abc", "x", "y", 0, "abc", TBlock::kCopy},
      {"replace first of the whole source by nothing", "ab", "ab", "", 0, "", TBlock::kNull},
      {"a pattern longer than the source, replace all", "ab", "abc", "x", 1, "ab", TBlock::kCopy},
      {"a pattern longer than the source, replace first", "ab", "abc", "x", 0, "ab", TBlock::kCopy},
      {"a match at the last possible position", "abcd", "cd", "XYZ", 1, "abXYZ"},
      {"0x8A and 0x9A fold together, the replacement stays as passed", "x\x8Ay\x9A", "\x9A", "\x9A\x8A", 3,
       "x\x9A\x8Ay\x9A\x8A"},
      {"ignore case compares every pattern character folded", "xAbCxabc", "aBc", "-", 2, "x-xabc"},
      {"case outside the matches is kept", "aBcAbC", "b", "-", 3, "a-cA-C"},
      {"every pattern character counts under ignore case", "axAb", "aB", "-", 3, "ax-"},
      {"without ignore case the case must match", "aBcAbC", "b", "-", 1, "aBcA-C"},
      {"a zero byte before a match does not stop the search", "a\0bcb"s, "b", "X", 1, "a\0XcX"s},
      {"a zero byte inside the pattern is a character", "x\0y\0y"s, "\0y"s, "Z", 1, "xZZ"},
      {"a bound of 512 fills the stack buffer exactly", Repeat("a", 256), "a", "bb", 1, Repeat("b", 512)},
      {"a bound of 513 takes the long path", Repeat("a", 171), "a", "xyz", 1, Repeat("xyz", 171)},
      {"the long path grows at every match", Repeat("a", 600), "A", "xyz", 3, Repeat("xyz", 600)},
      {"the long path shrinks to the written length", Repeat("abc", 300), "b", "", 1, Repeat("ac", 300)},
      {"the long path keeps text between matches and the tail", Repeat("ab-", 200) + "a", "ab", "wxyz", 1,
       Repeat("wxyz-", 200) + "a"},
      {"the long path down to nothing", Repeat("ab", 400), "ab", "", 1, "", TBlock::kNull},
      {"a long source without a match, replace all", Repeat("ab", 400), "ba-", "xyzw", 1, Repeat("ab", 400),
       TBlock::kCopy},
      {"replace first in a long source", Repeat("ab", 400), "ba", "", 0, Repeat("ab", 399)},
  };
  return cases;
}

TEST(XAL, EdgeCases) {
  for (const TEdgeCase& c : EdgeCases()) ExpectEdgeCase(StringReplace_XAL_IA32_2, c);
}

TEST(XAL, ZeroLengthFieldsAreEmpty) { ExpectZeroLengthFieldsAreEmpty(StringReplace_XAL_IA32_2); }

// The bound picks the path: 512 and below the stack buffer, 513 and above or an
// overflow (answered as 0) the growing result.
TEST(XAL, CalcMaxResultLength) {
  struct Row {
    int32_t LenSrc, LenOld, LenNew, Expected;
  };
  const Row rows[] = {
      {256, 1, 2, 512},  // the edge case rows above sit on either side of the limit
      {171, 1, 3, 513},
      {10, 3, 1, 10},  // a shrinking replacement is bounded by the source
      {10, 3, 3, 10},
      {7, 8, 100, 7},      // no match fits
      {1 << 30, 1, 4, 0},  // the product overflows
      {MaxInt, 1, 2, 0},   // the sum overflows
      {MaxInt - 1, MaxInt - 1, MaxInt, MaxInt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CalcMaxResultLength(row.LenSrc, row.LenOld, row.LenNew), row.Expected)
        << row.LenSrc << " " << row.LenOld << " " << row.LenNew;
}

// A source of MaxInt characters puts the end of its scan one beyond the 32-bit range.
TEST(XAL, CalcChkEndHoldsEveryBoundUpToTheLongestSource) {
  struct Row {
    int32_t LenSrc, LenOld;
    int64_t Expected;
  };
  const Row rows[] = {
      {3, 2, 3},  // "aaa" with "aa": a match can start at 1 or 2
      {1, 1, 2},
      {3, 5, 0},  // a pattern longer than the source starts nowhere
      {MaxInt - 1, 1, MaxInt},
      {MaxInt, 1, int64_t{MaxInt} + 1},  // the longest source and a one-character pattern
      {MaxInt, 2, MaxInt},
      {MaxInt, MaxInt, 2},
      {1, MaxInt, 3 - int64_t{MaxInt}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CalcChkEnd(row.LenSrc, row.LenOld), row.Expected) << row.LenSrc << " " << row.LenOld;
}

TEST(XAL, MoveNoOverlapCopiesExactly) { ExpectExactCopies(Move_NoOverlap); }

// Nothing behind a string's last character is read, not even its terminator:
// every source here ends right in front of an inaccessible page.
TEST(XAL, ReadsNothingBehindTheLastCharacter) {
  const std::string sources[] = {"abcd", "abab", "zzzzzzzz", Repeat("ab", 1000)};
  const std::string patterns[] = {"d", "cd", "b", "B", "ab", "de", "abcde", "zz", "bab"};
  const std::string replacements[] = {"", "Q", "XYZ"};
  for (const std::string& source : sources) {
    GuardedArena arena(source.size());
    const ByteString guarded = arena.Place(source, GuardedEnd::kLastCharacter);
    for (const std::string& pattern : patterns) {
      for (const std::string& replacement : replacements) {
        for (TReplaceFlags flags = 0; flags < 4; ++flags) {
          ByteString expected, actual;
          StringReplaceRef(FromStdString(source), FromStdString(pattern), FromStdString(replacement), flags, expected);
          ASSERT_TRUE(ExpectNoFault("the source " + source.substr(0, 8) + " with pattern " + pattern, [&] {
            StringReplace_XAL_IA32_2(guarded, FromStdString(pattern), FromStdString(replacement), flags, actual);
          }));
          EXPECT_EQ(ToStdString(actual), ToStdString(expected)) << source.substr(0, 8) << " / " << pattern;
        }
      }
    }
  }
}

// The pattern is read within its length as well.
TEST(XAL, ReadsNothingBehindThePattern) {
  GuardedArena arena(4);
  const ByteString pattern = arena.Place("abab", GuardedEnd::kLastCharacter);
  for (TReplaceFlags flags = 0; flags < 4; ++flags) {
    ByteString actual;
    ASSERT_TRUE(ExpectNoFault("the pattern", [&] { StringReplace_XAL_IA32_2("xabababx"_bs, pattern, "-"_bs, flags, actual); }));
    EXPECT_EQ(ToStdString(actual), "x-abx");
  }
}

}  // namespace

}  // namespace morvane
