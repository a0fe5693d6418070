/*
 * Runs StringReplace and StringReplaceRef over one table of small replacements and holds each to
 * its own expected column. The other tests look at what happens to the result variable: it is null
 * after an empty result, it may be the source itself, and an earlier value in it is given up.
 */
#include <gtest/gtest.h>

#include "contestants/reference/reference.h"
#include "platform/runtime.h"
#include "platform/string_replace.h"

namespace morvane {

namespace {

struct Case {
  const char* name;
  std::string source, pattern, replacement;
  TReplaceFlags flags;
  // The two columns differ only in rows with a zero byte. For abcab and the pattern a, zero, b,
  // the platform's XX fits a match on a alone that still removes three bytes, at 1 and again at 4;
  // the reference finds nothing.
  std::string platform_result, reference_result;
};

ByteString S(const std::string& text) { return FromStdString(text); }

// The explicit length keeps the leading zero; from the bare literal the string would end before
// it.
const std::string kZeroA("\0a", 2);
const std::string kZeroOne("\0\1", 2);

const Case kCases[] = {
    {"first occurrence only", "ABCDEFABCDEF", "ABC", "XX", 0, "XXDEFABCDEF", "XXDEFABCDEF"},
    {"non-overlapping left to right", "aaaaabbbbbaaaaabbbbbaaaaabbbbb", "aa", "x", 3,
     "xxabbbbbxxabbbbbxxabbbbb", "xxabbbbbxxabbbbbxxabbbbb"},
    {"replacement bytes kept under ignore case", "ABCDEF", "ab", "ab", 2, "abCDEF", "abCDEF"},
    {"inserted text is not searched again", "aXa", "a", "aa", 1, "aaXaa", "aaXaa"},
    {"empty pattern", "abc", "", "x", 3, "abc", "abc"},
    {"empty source", "", "a", "x", 3, "", ""},
    {"pattern longer than the source", "ab", "abc", "x", 1, "ab", "ab"},
    {"1252 case pair", "x\x9Ay", "\x8A", "-", 2, "x-y", "x-y"},
    {"source starting with a zero byte", kZeroA, "A", "X", 2, kZeroA, std::string("\0X", 2)},
    {"zero-byte source and pattern", kZeroOne, kZeroOne, "ss", 1, kZeroOne, "ss"},
    {"pattern with a zero byte inside", "abcab", std::string("a\0b", 3), "X", 1, "XX", "abcab"},
    {"pattern starting with a zero byte", std::string("a\0b", 3), std::string("\0b", 2), "X", 1,
     std::string("a\0b", 3), "aX"},
};

TEST(Baselines, EdgeCases) {
  for (const Case& c : kCases) {
    ByteString platform, reference;
    StringReplace(S(c.source), S(c.pattern), S(c.replacement), c.flags, platform);
    StringReplaceRef(S(c.source), S(c.pattern), S(c.replacement), c.flags, reference);
    EXPECT_EQ(ToStdString(platform), c.platform_result) << c.name;
    EXPECT_EQ(ToStdString(reference), c.reference_result) << c.name;
  }
}

TEST(Baselines, EmptyResultIsNull) {
  ByteString result = "old"_bs;
  StringReplaceRef("aa"_bs, "a"_bs, ""_bs, rfReplaceAll, result);
  EXPECT_EQ(result.Data(), nullptr);
}

TEST(Baselines, TheResultVariableMayBeTheSource) {
  // text is source and result at once, so a routine that overwrote the result while still reading
  // would lose its input.
  for (auto routine : {StringReplace, StringReplaceRef}) {
    ByteString text = ByteString::FromCString("one two one");
    routine(text, "one"_bs, "1"_bs, rfReplaceAll, text);
    EXPECT_EQ(ToStdString(text), "1 two 1");
  }
}

TEST(Baselines, AnEarlierResultIsReleased) {
  ByteString earlier = ByteString::FromCString("earlier");
  ByteString result = earlier;
  // Both variables share one block here, so a count of 1 afterwards means that the routine dropped
  // just the reference held by result.
  ASSERT_EQ(earlier.RefCount(), 2);
  StringReplaceRef("abc"_bs, "b"_bs, "x"_bs, 0, result);
  EXPECT_EQ(earlier.RefCount(), 1);
  EXPECT_EQ(ToStdString(result), "axc");
}

}  // namespace

}  // namespace morvane
