/*
 * Checks the byte-string routines at their edges: one-based positions, clipped ranges, embedded
 * zero bytes and overlapping moves. Inputs are built from literals or std::string, and results go
 * back through ToStdString so that a zero byte takes part in the comparison.
 */
#include "platform/runtime.h"

#include <gtest/gtest.h>

namespace morvane {

namespace {

ByteString S(const std::string& text) { return FromStdString(text); }
// The length is given because construction from a plain literal would stop at the leading zero
// byte.
const std::string kZeroA("\0a", 2);

TEST(RuntimeSearch, PositionsAreOneBasedAndZeroMeansNone) {
  struct Case { std::string pattern, text; int pos, ansi_pos; };
  const Case cases[] = {
      {"ab", "xxab", 3, 3},
      {"abc", "ab", 0, 0},
      {"", "abc", 0, 0},
      {"a", "", 0, 0},
      {"a", kZeroA, 2, 0},                           // the zero-terminated view is empty
      {std::string("b\0c", 3), "xb", 0, 2},          // only "b" is searched for
      {std::string("\0a", 2), std::string("x\0a", 3), 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pos(S(c.pattern), S(c.text)), c.pos) << c.text;
    EXPECT_EQ(AnsiPos(S(c.pattern), S(c.text)), c.ansi_pos) << c.text;
  }
}

TEST(RuntimeSearch, PosExStartsAtTheOffset) {
  const ByteString text = "abcabc"_bs;
  EXPECT_EQ(PosEx("abc"_bs, text, 1), 1);
  EXPECT_EQ(PosEx("abc"_bs, text, 2), 4);
  EXPECT_EQ(PosEx("abc"_bs, text, 5), 0);  // fewer than three characters remain
  EXPECT_EQ(PosEx("abc"_bs, text, 0), 0);
  EXPECT_EQ(PosEx("c"_bs, text, 6), 6);
  EXPECT_EQ(PosEx("c"_bs, text, 7), 0);
}

TEST(RuntimeStrings, CopyClipsToTheString) {
  EXPECT_EQ(ToStdString(Copy("abcdef"_bs, 3, MaxInt)), "cdef");
  // Index 0 acts like index 1: two characters still come back.
  EXPECT_EQ(ToStdString(Copy("abcdef"_bs, 0, 2)), "ab");
  EXPECT_EQ(ToStdString(Copy("abcdef"_bs, 6, 9)), "f");
  EXPECT_TRUE(Copy("abcdef"_bs, 2, 0).IsEmpty());
}

TEST(RuntimeStrings, CaseConversions) {
  const ByteString mixed = S(std::string("a\0Z\x9A\xE9", 5));
  EXPECT_EQ(ToStdString(AnsiUpperCase(mixed)), std::string("A\0Z\x8A\xC9", 5));
  EXPECT_EQ(ToStdString(UpperCase(mixed)), std::string("A\0Z\x9A\xE9", 5));  // ASCII only
  EXPECT_EQ(ToStdString(LowerCase(mixed)), std::string("a\0z\x9A\xE9", 5));
}

TEST(RuntimeStrings, MoveHandlesOverlap) {
  char text[] = "abcdef";
  // Bytes 2 and 3 are both source and destination; a plain forward copy would give "ababab".
  Move(text, text + 2, 4);
  EXPECT_STREQ(text, "ababcd");
  // The opposite overlap: here a copy from the end backwards would give "cdcdcd".
  Move(text + 2, text, 4);
  EXPECT_STREQ(text, "abcdcd");
}

}  // namespace

}  // namespace morvane
