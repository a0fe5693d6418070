/*
 * Runs one replace routine over fixed edge cases, a large input, random texts and memory that ends
 * at an inaccessible page. Expected results come from hand-written tables where the storage of the
 * result matters too, and from reference routines elsewhere. The two searches and the copy routine
 * beneath the replacement are also tested by themselves, so a wrong result can be traced to the
 * step that caused it. Flags run from 0 to 3: 1 replaces all matches, 2 ignores case, 3 does both.
 */
#include "contestants/zun/zun.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/contestant_checks.h"
#include "support/guarded_string.h"
#include "contestants/reference/reference.h"

namespace morvane {
namespace {

using namespace std::string_literals;
using namespace MorvaneZUNUnit;

// Each row holds a description, source, pattern, replacement, flags and expected text, and where
// it matters the storage expected of the result: the source's own block when nothing is replaced,
// or no block when the result is empty. For example, "aaa" with "aa" gives "ba": the match at 1
// uses up two characters, and the one left is too short for another.
const std::vector<TEdgeCase>& EdgeCases() {
  static const std::vector<TEdgeCase> cases = {
      {"an empty pattern returns the source", "abc", "", "x", 3, "abc", TBlock::kSource},
      {"an empty pattern and an empty source", "", "", "x", 3, "", TBlock::kNull},
      {"an empty source gives the empty string", "", "a", "x", 1, "", TBlock::kNull},
      {"no match returns the source itself", "abc", "x", "y", 1, "abc", TBlock::kSource},
      {"no match under ignore case returns the source itself", "abc", "X", "y", 2, "abc", TBlock::kSource},
      {"a pattern longer than the source", "ab", "abc", "x", 3, "ab", TBlock::kSource},
      {"matches do not overlap", "aaa", "aa", "b", 1, "ba"},
      {"replace first takes the leftmost match only", "abab", "ab", "X", 0, "Xab"},
      {"a source made only of matches, replaced by nothing", "ababab", "ab", "", 1, "", TBlock::kNull},
      {"a one-character pattern at the last position", "abc", "c", "XY", 0, "abXY"},
      {"a match that ends at the last position", "abcabd", "abd", "-", 1, "abc-"},
      {"the terminator never matches a zero-byte pattern", "abc", "\0"s, "X", 1, "abc", TBlock::kSource},
      {"the terminator never completes a pattern ending in a zero byte", "ab", "b\0"s, "X", 1, "ab", TBlock::kSource},
      {"a zero byte in the source is a character", "a\0b\0"s, "\0"s, "X", 1, "aXbX"},
      {"a zero byte inside the pattern is a character", "x\0y\0y"s, "\0y"s, "Z", 1, "xZZ"},
      {"0x8A and 0x9A fold together, the replacement stays as passed", "x\x8Ay\x9A", "\x9A", "\x9A\x8A", 3,
       "x\x9A\x8Ay\x9A\x8A"},
      {"ignore case folds the pattern and each source character", "xAbCxabc", "aBc", "-", 2, "x-xabc"},
      {"case outside the matches is kept", "aBcAbC", "b", "-", 3, "a-cA-C"},
      {"without ignore case the case must match", "aBcAbC", "b", "-", 1, "aBcA-C"},
      {"text before, between and after the matches", "1ab22ab333", "ab", "XYZ", 1, "1XYZ22XYZ333"},
      {"a shrinking replacement", "--abc--abc", "abc", "z", 1, "--z--z"},
      {"every match of the stack list", "x" + Repeat("a", kStackMatches), "a", "bc", 1,
       "x" + Repeat("bc", kStackMatches)},
      {"one match more than the stack list holds", "x" + Repeat("a", kStackMatches + 1) + "y", "A", "bc", 3,
       "x" + Repeat("bc", kStackMatches + 1) + "y"},
  };
  return cases;
}

TEST(ZUN, EdgeCases) {
  for (const TEdgeCase& c : EdgeCases()) ExpectEdgeCase(StringReplace_ZUN_IA32_1, c);
}

TEST(ZUN, ZeroLengthFieldsAreEmpty) { ExpectZeroLengthFieldsAreEmpty(StringReplace_ZUN_IA32_1); }

// Each match turns one character into two, so a million matches must give exactly 2,000,000
// characters. Under ignore case the pattern is an upper-case "A" against a lower-case source, so
// each match depends on folding.
TEST(ZUN, AMillionMatches) {
  const ByteString source = FromStdString(Repeat("a", 1000000));
  for (TReplaceFlags flags : {rfReplaceAll, TReplaceFlags(rfReplaceAll | rfIgnoreCase)}) {
    ByteString result;
    StringReplace_ZUN_IA32_1(source, flags & rfIgnoreCase ? "A"_bs : "a"_bs, "bc"_bs, flags, result);
    // A wrong length ends the test here, before the two long texts are compared and printed.
    ASSERT_EQ(result.Length(), 2000000);
    EXPECT_EQ(ToStdString(result), Repeat("bc", 1000000)) << "flags " << int(flags);
  }
  ByteString emptied;
  // The 1,000,000 characters split into 500,000 matches of "aa" with nothing left over, so the
  // result is empty.
  StringReplace_ZUN_IA32_1(source, "aa"_bs, ""_bs, rfReplaceAll, emptied);
  // An empty result must have no data block at all, so a length of zero would not be enough.
  EXPECT_EQ(emptied.Data(), nullptr);
}

// Both searches against the runtime's length-counted search, over random texts
// from a small alphabet so that candidates, near misses and matches at every
// place of the four-position groups all occur.
TEST(ZUN, SearchesAgreeWithPosEx) {
  // The order matters, because a text draws from the first few letters only: two give just 'a' and
  // 'b', the third adds a case difference, the fourth the zero byte, and the last two a pair that
  // folds together.
  const char alphabet[] = {'a', 'b', 'A', '\0', '\x8A', '\x9A'};
  // A fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::mt19937 engine(3);
  // Gives 0 to n - 1, so n must be at least 1.
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); };
  auto text = [&](int length, int letters) {
    std::string result;
    for (int i = 0; i < length; ++i) result += alphabet[below(letters)];
    return FromStdString(result);
  };
  for (int n = 0; n < 20000; ++n) {
    const int letters = 2 + below(5);
    // Sources have 0 to 20 characters and patterns 0 to 5, so empty strings and patterns longer
    // than the source occur as well.
    const ByteString str = text(below(21), letters);
    const ByteString sub = text(below(6), letters);
    // Runs from -1 to two beyond the length: for a source of 5 characters, from -1 to 7.
    const int32_t offset = below(str.Length() + 4) - 1;
    // The searches under test must treat an offset below 1 as 1, so the reference is given the
    // raised value while they get the raw one.
    const int32_t from = offset < 1 ? 1 : offset;
    ASSERT_EQ(ZunPosEx(sub, str, offset), PosEx(sub, str, from))
        << ToStdString(str).size() << " / " << sub.Length() << " offset " << offset;
    // This search expects a pattern already in upper case and folds the source itself, so the
    // reference needs both folded beforehand.
    const ByteString upper_sub = AnsiUpperCase(sub);
    ASSERT_EQ(ZunPosExSpec(upper_sub, str, offset), PosEx(upper_sub, AnsiUpperCase(str), from))
        << ToStdString(str).size() << " / " << sub.Length() << " offset " << offset;
  }
}

TEST(ZUN, ZunMoveSpecCopiesExactly) { ExpectExactCopies(ZunMoveSpec); }

// The search may read a source's terminator but nothing behind it, and never
// takes the terminator for a character, whatever byte lies there: every source
// here ends right in front of an inaccessible page.
TEST(ZUN, ReadsAtMostTheTerminator) {
  const std::string sources[] = {"abc", "abcabca", "aaaaaaaaaaa", "xyzxyzxyzxyzxyz", Repeat("ab", 999) + "c"};
  // Patterns such as "c\0" and "ca" would match across the end of "abc" if a terminator of zero or
  // 'a' were taken for its fourth character.
  const std::string patterns[] = {"c", "a", "bc", "ca", "\0"s, "a\0"s, "c\0"s, "abca", "cab", "yzx", "xyzxyz"};
  const char terminators[] = {'\0', 'a', 'c'};
  for (const std::string& source : sources) {
    GuardedArena arena(source.size());
    for (char terminator : terminators) {
      const ByteString guarded = arena.Place(source, GuardedEnd::kTerminator, terminator);
      for (const std::string& pattern : patterns) {
        for (TReplaceFlags flags = 0; flags < 4; ++flags) {
          ByteString expected, actual;
          // The reference works on an ordinary copy, so the expected text cannot depend on the
          // terminator placed behind the guarded one.
          StringReplaceRef(FromStdString(source), FromStdString(pattern), "XY"_bs, flags, expected);
          ASSERT_TRUE(ExpectNoFault("the source " + source.substr(0, 8) + " with pattern " + pattern, [&] {
            StringReplace_ZUN_IA32_1(guarded, FromStdString(pattern), "XY"_bs, flags, actual);
          }));
          EXPECT_EQ(ToStdString(actual), ToStdString(expected))
              << source.substr(0, 8) << " / " << pattern << " terminator " << int(terminator);
        }
      }
    }
  }
}

// The pattern is read within its length only.
TEST(ZUN, ReadsNothingBehindThePattern) {
  GuardedArena arena(4);
  const ByteString pattern = arena.Place("abab", GuardedEnd::kLastCharacter);
  // In "xabababx" the pattern fits at 2 and at 4, but the two overlap. Once the first is replaced,
  // only "abx" remains, so all four flag values give the same result.
  for (TReplaceFlags flags = 0; flags < 4; ++flags) {
    ByteString actual;
    ASSERT_TRUE(ExpectNoFault("the pattern", [&] { StringReplace_ZUN_IA32_1("xabababx"_bs, pattern, "-"_bs, flags, actual); }));
    EXPECT_EQ(ToStdString(actual), "x-abx");
  }
}

}  // namespace

}  // namespace morvane
