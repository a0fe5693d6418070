/*
 * Checks StringReplace_KEF_MMX_1 from outside and, separately, the match-position array, the
 * search functions, the upper-case table and MyMove. Expected results come from tables written by
 * hand or from strings built with Repeat; only the sources placed at an inaccessible page are
 * compared with StringReplaceRef. Faults there and in the copy test become test failures through
 * ExpectNoFault. The active code page is state shared by the whole process, so the test that
 * changes it must set it back to 1252.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/contestant_checks.h"
#include "support/guarded_string.h"
#include "contestants/kef/kef.h"
#include "contestants/kef/kef_routines.h"
#include "contestants/reference/reference.h"
#include "platform/code_page.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

ByteString B(const std::string& text) { return FromStdString(text); }

// The number in each row is the flags value: 1 replaces all matches, 2 ignores case, 3 does both,
// 0 replaces the first exact match. The text after it is the expected result. In "aaaaa" the
// pattern "aa" matches at 1 and 3 and leaves the last "a", hence "xxa".
const TEdgeCase kReplaceCases[] = {
    {"empty source, empty pattern", "", "", "x", 3, "", TBlock::kAny},
    {"empty source", "", "a", "x", 1, "", TBlock::kAny},
    {"empty pattern returns the source", "abc", "", "x", 1, "abc", TBlock::kSource},
    {"one-character substitution without a match", "xyz", "a", "b", 1, "xyz", TBlock::kSource},
    {"one-character substitution with a match", "xaz", "a", "b", 1, "xbz", TBlock::kCopy},
    {"one-character substitution ignoring case", "aAbA\x9A\x8A", "a", "q", 3, "qqbq\x9A\x8A", TBlock::kCopy},
    {"1252 pair in a one-character substitution", "x\x9Ay\x8A", "\x8A", "-", 3, "x-y-", TBlock::kCopy},
    {"replacement character kept as given", "aBc", "b", "z", 3, "azc", TBlock::kCopy},
    {"case-sensitive substitution leaves the other case", "aAa", "a", "b", 1, "bAb", TBlock::kCopy},
    {"one character replaced by nothing", "abab", "a", "", 1, "bb", TBlock::kCopy},
    {"matches do not overlap", "aaaaa", "aa", "x", 1, "xxa", TBlock::kCopy},
    {"replace all ignoring case", "ABcabCxbc", "bc", "__", 3, "A__a__x__", TBlock::kCopy},
    {"replace all without a match returns the source", "abcabc", "cb", "x", 1, "abcabc", TBlock::kSource},
    {"everything replaced by nothing", "abab", "ab", "", 1, "", TBlock::kAny},
    {"zero bytes are characters", std::string("\0a\0", 3), std::string("\0", 1), "xy", 1, "xyaxy", TBlock::kCopy},
    {"replace first only", "abcabc", "bc", "XYZ", 0, "aXYZabc", TBlock::kCopy},
    {"replace first at both ends", "abab", "ab", "", 0, "ab", TBlock::kCopy},
    {"replace first ignoring case", "xAbCyabc", "abc", "-", 2, "x-yabc", TBlock::kCopy},
    {"replace first without a match returns the source", "abc", "abd", "x", 0, "abc", TBlock::kSource},
    {"pattern longer than the source", "ab", "abc", "x", 2, "ab", TBlock::kSource},
    {"source equal to the pattern, replaced by nothing", "abc", "abc", "", 0, "", TBlock::kAny},
    {"match at the end", "xxab", "ab", "Q", 0, "xxQ", TBlock::kCopy},
};

TEST(KefReplace, EdgeCases) {
  for (const TEdgeCase& c : kReplaceCases) ExpectEdgeCase(StringReplace_KEF_MMX_1, c);
}

TEST(KefReplace, ZeroLengthFieldIsEmptyAndTheEarlierResultIsReleased) {
  // The string keeps its block while its length says 0, a different state from an empty string
  // without a block. The length goes back to 3 before the source is released.
  ByteString source = B("abc");
  *source.LengthField() = 0;
  const ByteString earlier = B("earlier");
  // Sharing the block raises its count to 2, so a count of 1 after the call shows that the routine
  // gave up exactly the reference held by result.
  ByteString result = earlier;
  ASSERT_EQ(earlier.RefCount(), 2);
  StringReplace_KEF_MMX_1(source, "a"_bs, "b"_bs, rfReplaceAll, result);
  EXPECT_EQ(result.Data(), nullptr);
  EXPECT_EQ(earlier.RefCount(), 1);
  *source.LengthField() = 3;
}

// The match-position array: on the stack up to 16, then on the heap, growing by
// half, with every stored position kept across the moves.
TEST(KefMatchPositions, GrowsByHalfAfterSixteen) {
  struct {
    int32_t matches, capacity;
    bool on_stack;
  } const kCases[] = {{16, 16, true}, {17, 24, false}, {25, 36, false}, {37, 54, false}, {55, 81, false}};
  // Each count after the first is one more than the capacity before it: 16 grows to 24, 24 to 36,
  // 36 to 54 and 54 to 81.
  for (const auto& c : kCases) {
    TMatchPositions positions;
    // The stored values all differ, so an entry lost or shifted by a move to a larger block shows
    // when they are read back after the last growth.
    for (int32_t i = 0; i < c.matches; ++i) positions.Add(3 * i + 1);
    EXPECT_EQ(positions.Count(), c.matches);
    EXPECT_EQ(positions.Capacity(), c.capacity) << c.matches << " matches";
    EXPECT_EQ(positions.OnStack(), c.on_stack) << c.matches << " matches";
    for (int32_t i = 0; i < c.matches; ++i) ASSERT_EQ(positions[i], 3 * i + 1) << "entry " << i;
  }
}

// Results around the array's growth points, in both replace-all routines.
TEST(KefReplace, MatchCountsAroundTheArrayGrowth) {
  // 16 fills the first capacity and 17 forces the first growth, 25 the second; 36 fills that
  // capacity exactly and 37 goes past it.
  for (int matches : {16, 17, 25, 36, 37}) {
    for (TReplaceFlags flags : {rfReplaceAll, static_cast<TReplaceFlags>(rfReplaceAll | rfIgnoreCase)}) {
      const ByteString source = B(Repeat("xab", matches) + "x");
      ByteString result;
      StringReplace_KEF_MMX_1(source, "AB"_bs, "Q"_bs, flags, result);
      // The upper-case pattern occurs in the lower-case source only when case is ignored; with
      // rfReplaceAll alone the text must come back unchanged.
      const std::string expected = flags & rfIgnoreCase ? Repeat("xQ", matches) + "x" : ToStdString(source);
      EXPECT_EQ(ToStdString(result), expected) << matches << " matches, flags " << int(flags);
      StringReplace_KEF_MMX_1(source, "ab"_bs, "Q"_bs, flags, result);
      EXPECT_EQ(ToStdString(result), Repeat("xQ", matches) + "x") << matches << " matches, flags " << int(flags);
    }
  }
}

TEST(KefReplace, AMillionMatches) {
  constexpr int kMatches = 1000000;
  const ByteString source = B(Repeat("ab", kMatches));
  struct {
    const char *pattern, *replacement;
    TReplaceFlags flags;
    const char* each;
  } const kCases[] = {
      {"a", "xy", rfReplaceAll, "xyb"},
      {"A", "xy", rfReplaceAll | rfIgnoreCase, "xyb"},
      {"ab", "", rfReplaceAll, ""},
      {"a", "z", rfReplaceAll, "zb"},
  };
  for (const auto& c : kCases) {
    ByteString result;
    StringReplace_KEF_MMX_1(source, B(c.pattern), B(c.replacement), c.flags, result);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of up to three
    // million bytes.
    EXPECT_TRUE(ToStdString(result) == Repeat(c.each, kMatches)) << c.pattern << " -> " << c.replacement;
  }
}

// Sources whose terminator is the last readable byte: every path must stop at
// the end of the source.
TEST(KefReplace, ReadsNothingBeyondTheSource) {
  // Every source is 43 bytes long, 44 with its terminator, so it can end at the page and still
  // start on a multiple of 4. The rows end in a full match or in only the first character of "ab",
  // where comparing on would lead past the end.
  struct {
    std::string source, pattern, replacement;
    TReplaceFlags flags;
  } const kCases[] = {
      {Repeat("ab", 21) + "a", "a", "b", 3},      {Repeat("ab", 21) + "a", "ab", "XYZ", 1},
      {Repeat("xy", 20) + "Xab", "ab", "Q", 3},   {Repeat("xy", 21) + "a", "ab", "Q", 1},
      {Repeat("xy", 21) + "A", "ab", "Q", 2},     {Repeat("0123456789", 4) + "abc", "c", "de", 0},
  };
  for (const auto& c : kCases) {
    // Declared before the strings, the arena is destroyed after them, including a result that may
    // share the source's block.
    GuardedArena arena(c.source.size());
    const ByteString source = arena.Place(c.source);
    ByteString result, expected;
    StringReplaceRef(source, B(c.pattern), B(c.replacement), c.flags, expected);
    ExpectNoFault(c.source, [&] { StringReplace_KEF_MMX_1(source, B(c.pattern), B(c.replacement), c.flags, result); });
    EXPECT_EQ(ToStdString(result), ToStdString(expected)) << c.source;
  }
}

// Positions count from 1 at the beginning of the text, wherever the search starts, and 0 means not
// found. The field exact is for StrFind, ignoring_case for StrIFind.
struct FindCase {
  std::string text, pattern;
  int32_t start, exact, ignoring_case;
};

// From 3, "bc" in "abcabc" is found at 5, because the match at 2 begins too early; a match
// beginning at the start position itself counts, as in "xab" from 2.
const FindCase kFindCases[] = {
    {"abcabc", "bc", 1, 2, 2},      {"abcabc", "bc", 3, 5, 5},   {"abcabc", "bc", 6, 0, 0},
    {"abcaBC", "bc", 3, 0, 5},      {"abca", "ab", 2, 0, 0},     {"xab", "ab", 2, 2, 2},
    {"aab", "ab", 1, 2, 2},         {"ab", "abc", 1, 0, 0},      {"abc", "", 1, 0, 0},
    {"x\x9Ay", "\x8A", 1, 0, 2},    {std::string("a\0b", 3), std::string("\0b", 2), 1, 2, 2},
};

TEST(KefSearch, FindFromAStartPosition) {
  for (const FindCase& c : kFindCases) {
    const ByteString text = B(c.text), pattern = B(c.pattern);
    EXPECT_EQ(StrFind(text, pattern, c.start), c.exact) << c.text << " / " << c.pattern << " from " << c.start;
    EXPECT_EQ(StrIFind(text, pattern, c.start), c.ignoring_case) << c.text << " / " << c.pattern << " from " << c.start;
  }
  // Unlike the two searches above, the helper reports a miss as -1. Position 3 is the last
  // character of "abc", and a start of 4 lies past the end.
  EXPECT_EQ(StrFindHelper("abc"_bs, 'c', 3), 3);
  EXPECT_EQ(StrFindHelper("abc"_bs, 'a', 2), -1);
  EXPECT_EQ(StrFindHelper("abc"_bs, 'a', 4), -1);
}

TEST(KefTable, FollowsTheCodePageOfStartUp) {
  const std::pair<unsigned char, unsigned char> kPairs[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {0x9A, 0x8A}, {0xFF, 0x9F}, {0xE0, 0xC0},
      {0xF7, 0xF7}, {0xB5, 0xB5}, {0xDF, 0xDF}, {0x00, 0x00},
  };
  for (const auto& [c, upper] : kPairs) EXPECT_EQ(vAnsiUpperTable[c], upper) << int(c);

  // A later change of code page does not reach the table: 0xFF still folds
  // to 0x9F, as under 1252, although 1251 makes it 0xDF.
  SetActiveCodePage(1251);
  ByteString result;
  StringReplace_KEF_MMX_1("\xFF"_bs, "\x9F"_bs, "x"_bs, rfIgnoreCase, result);
  const std::string folded = ToStdString(AnsiUpperCase("\xFF"_bs));
  // Set back before the assertion, which leaves the test when it fails and would otherwise hand
  // code page 1251 to later tests.
  SetActiveCodePage(1252);
  // Shows that the change of code page took effect; without it the match below would prove nothing
  // about the table.
  ASSERT_EQ(folded, "\xDF");
  EXPECT_EQ(ToStdString(result), "x");
}

// Every count from 0 to 40, at two alignments, with bit patterns that a copy
// through floating-point values would change. The source ends at an
// inaccessible page, and the bytes around the destination must stay untouched.
TEST(KefMyMove, ExactForEveryCountUpToForty) {
  // The unary plus turns each lambda into a plain function pointer, giving the list a single
  // element type. In the last two fills byte 7 of each group of eight is the top byte of a
  // little-endian value.
  const auto kFills = {
      +[](int i) { return static_cast<char>(i * 37 + 11); },
      +[](int i) { return static_cast<char>(i % 8 == 7 ? 0x80 : 0x00); },  // 0x8000000000000000
      +[](int i) { return static_cast<char>(i % 8 == 7 ? 0x7F : 0xFF); },  // a NaN as a double
  };
  constexpr int kGuard = 16;
  GuardedArena arena(64);
  for (auto fill : kFills) {
    for (int offset : {0, 3}) {
      for (int count = 0; count <= 40; ++count) {
        std::string bytes(static_cast<size_t>(count), '\0');
        for (int i = 0; i < count; ++i) bytes[i] = fill(i);
        // The end is fixed at the inaccessible page, so the start, and with it the source's
        // alignment, moves with count.
        const char* source = arena.PlaceBytes(bytes);
        std::vector<char> dest(static_cast<size_t>(count + offset + 2 * kGuard), '\xCC');
        ExpectNoFault("count " + std::to_string(count), [&] { MyMove(source, dest.data() + kGuard + offset, count); });
        ASSERT_EQ(std::memcmp(dest.data() + kGuard + offset, source, static_cast<size_t>(count)), 0)
            << "count " << count << " offset " << offset;
        for (size_t i = 0; i < dest.size(); ++i) {
          // With offset 3 and count 5 the buffer has 40 bytes; 19 to 23 are the copy, and the
          // others must still hold the fill.
          if (i >= static_cast<size_t>(kGuard + offset) && i < static_cast<size_t>(kGuard + offset + count)) continue;
          ASSERT_EQ(dest[i], '\xCC') << "count " << count << " offset " << offset << ": byte " << i << " written";
        }
      }
    }
  }
}

// Two bits of the tag word describe each of the eight x87 registers, and both set means empty, so
// 0xFFFF is an empty stack.
uint16_t FpuTagWord() {
  struct {
    uint16_t control, unused1, status, unused2, tags, unused3;
    uint32_t rest[4];
  } environment;
  asm volatile("fnstenv %0" : "=m"(environment));
  asm volatile("fldcw %0" : : "m"(environment.control));  // fnstenv masks the exceptions
  return environment.tags;
}

// The 16-byte blocks use MM registers, which alias the x87 stack: afterwards
// the stack must be empty again and x87 arithmetic must work.
TEST(KefMyMove, LeavesTheFloatingPointStateClear) {
  // 16 is a single block, 24 and 40 leave 8 bytes after one and two blocks, and 1000 is 62 blocks
  // and 8 bytes.
  for (int count : {16, 24, 40, 1000}) {
    std::vector<char> source(static_cast<size_t>(count), 'm'), dest(static_cast<size_t>(count));
    MyMove(source.data(), dest.data(), count);
    EXPECT_EQ(FpuTagWord(), 0xFFFF) << "count " << count;
    // Being volatile, the values are loaded and added at run time, so the sum really goes through
    // the x87 registers.
    volatile long double third = 1.0L / 3.0L;
    volatile long double sum = third + third + third;
    EXPECT_EQ(sum, 1.0L) << "count " << count;
  }
}

}  // namespace

}  // namespace morvane
