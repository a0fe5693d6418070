/*
 * Checks StringReplace_VUD_IA32_1 and the helpers MaxResultLength, AnsiStrLenPos and StrLPos. The
 * replace tests compare the result text and the block it lives in; the size bound is then tested
 * by itself and through replacements whose bound is more than a string can hold. The search test
 * and the last replace test place strings against inaccessible pages, so reading too far shows up
 * as a fault.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/contestant_checks.h"
#include "support/guarded_string.h"
#include "contestants/vud/vud.h"
#include "contestants/vud/vud_routines.h"
#include "platform/errors.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

ByteString B(const std::string& text) { return FromStdString(text); }

// The last column follows the outcome: kSource where nothing is replaced, kCopy where something
// is, kAny where the expected text is empty. Flag 1 replaces all matches, 2 ignores case, 3 does
// both and 0 replaces just the first match. For abc with b to XYZ, two one-character patterns fit
// from the match on, so the bound is 3 + 2 * 2 = 7, while the single match needs only 5
// characters.
const TEdgeCase kReplaceCases[] = {
    {"empty source", "", "a", "x", 3, "", TBlock::kAny},
    {"empty source, empty pattern", "", "", "x", 1, "", TBlock::kAny},
    {"empty pattern returns the source", "abc", "", "x", 3, "abc", TBlock::kSource},
    {"pattern longer than the source", "ab", "abc", "x", 1, "ab", TBlock::kSource},
    {"no match returns the source", "abc", "bd", "x", 3, "abc", TBlock::kSource},
    {"no match ignoring case returns the source", "abc", "D", "x", 2, "abc", TBlock::kSource},
    {"matches do not overlap", "aaaaa", "aa", "x", 1, "xxa", TBlock::kCopy},
    {"bound 9 filled exactly", "aaa", "a", "xyz", 1, "xyzxyzxyz", TBlock::kCopy},
    {"bound 7 trimmed to 5", "abc", "b", "XYZ", 0, "aXYZc", TBlock::kCopy},
    {"unreplaced text keeps the source's case", "aBc", "b", "x", 2, "axc", TBlock::kCopy},
    {"replace all ignoring case", "AbCbB", "B", "-", 3, "A-C--", TBlock::kCopy},
    {"replacement inserted as given", "aBc", "b", "Yy", 2, "aYyc", TBlock::kCopy},
    {"1252 pair ignoring case", "x\x9Ay", "\x8A", "-", 2, "x-y", TBlock::kCopy},
    {"match at both ends", "abcab", "ab", "Z", 1, "ZcZ", TBlock::kCopy},
    {"first character only partly a match", "aab", "ab", "X", 1, "aX", TBlock::kCopy},
    {"candidate start too late for a match", "xxa", "ab", "X", 1, "xxa", TBlock::kSource},
    {"shrinking replace", "abcabc", "abc", "x", 1, "xx", TBlock::kCopy},
    {"everything replaced by nothing", "abab", "ab", "", 1, "", TBlock::kAny},
    {"replace first only", "abab", "b", "", 0, "aab", TBlock::kCopy},
    {"zero bytes are characters", std::string("a\0b\0", 4), std::string("\0", 1), "xy", 1, "axybxy", TBlock::kCopy},
    {"pattern with a zero byte inside", std::string("a\0bab", 5), std::string("a\0b", 3), "Q", 1, "Qab",
     TBlock::kCopy},
};

TEST(VudReplace, EdgeCases) {
  for (const TEdgeCase& c : kReplaceCases) ExpectEdgeCase(StringReplace_VUD_IA32_1, c);
}

TEST(VudReplace, ZeroLengthFieldIsEmptyAndTheEarlierResultIsReleased) {
  for (TReplaceFlags flags : {rfReplaceAll, rfIgnoreCase}) {
    // Only the length field changes below while the characters stay, so a routine that went by the
    // text or by a null pointer would still find the a. The field is set back to 3 before source
    // is destroyed.
    ByteString source = B("abc");
    *source.LengthField() = 0;
    const ByteString earlier = B("earlier");
    ByteString result = earlier;
    StringReplace_VUD_IA32_1(source, "a"_bs, "b"_bs, flags, result);
    EXPECT_EQ(result.Data(), nullptr);
    EXPECT_EQ(earlier.RefCount(), 1);
    *source.LengthField() = 3;
  }
}

// The expected bound is source + fit * (new - old), where fit counts the whole patterns between
// the first match and the end; without growth it is the source length. For 10, 0, 3, 5 three
// patterns fit, which gives 10 + 3 * 2 = 16. The MaxInt rows come out right only if the product is
// formed in 64 bits.
TEST(VudBound, RoomForEveryMatchThatFitsBehindTheFirst) {
  struct {
    int32_t source, match_offset, old_length, new_length;
    int64_t bound;
  } const kCases[] = {
      {3, 0, 1, 3, 9},                                        // "aaa", "a" -> "xyz"
      {3, 1, 1, 3, 7},                                        // "abc", "b" -> "XYZ"
      {10, 0, 3, 5, 16},                                      // three patterns fit in 10
      {5, 0, 2, 2, 5},                                        // same length
      {5, 0, 3, 1, 5},                                        // shrinking
      {MaxInt, 0, 1, 3, 3 * static_cast<int64_t>(MaxInt)},    // far beyond 32 bits
      {MaxInt, 0, 1, MaxInt, static_cast<int64_t>(MaxInt) * MaxInt},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(MaxResultLength(c.source, c.match_offset, c.old_length, c.new_length), c.bound)
        << c.source << " " << c.match_offset << " " << c.old_length << " " << c.new_length;
}

// A bound that does not fit a string: the result is sized exactly when it fits,
// and an out-of-memory error is raised when it does not.
TEST(VudBound, BeyondTheStringLimit) {
  const ByteString long_replacement = B(std::string(3000000, 'x'));  // 1000 matches would need 3e9 characters
  const std::string tail(999, 'b');
  ByteString result;

  // The bound allows for 1000 matches and comes to 3e9, but only the leading a matches, so the
  // real length is 3,000,999 and the call must succeed.
  StringReplace_VUD_IA32_1(B("a" + tail), "a"_bs, long_replacement, rfReplaceAll, result);
  EXPECT_TRUE(ToStdString(result) == ToStdString(long_replacement) + tail);

  // All 1000 characters could match, yet flags 0 replace one of them, so this result fits as well.
  StringReplace_VUD_IA32_1(B(std::string(1000, 'a')), "a"_bs, long_replacement, 0, result);
  EXPECT_TRUE(ToStdString(result) == ToStdString(long_replacement) + std::string(999, 'a'));

  // Here every match is replaced and 3e9 characters are really needed. The earlier value must
  // survive the exception, so result may not be changed before the size is known to fit.
  result = "earlier"_bs;
  EXPECT_THROW(StringReplace_VUD_IA32_1(B(std::string(1000, 'a')), "A"_bs, long_replacement,
                                        rfReplaceAll | rfIgnoreCase, result),
               EOutOfMemory);
  EXPECT_EQ(ToStdString(result), "earlier");
}

struct SearchCase {
  std::string text, pattern;
  int expected;  // offset of the match, -1 for none
};

const SearchCase kSearchCases[] = {
    {"abcabd", "abd", 3},
    {"aab", "ab", 1},
    {"xxa", "ab", -1},
    {"abab", "bab", 1},
    {"abc", "c", 2},
    {"abc", "d", -1},
    {"ab", "abc", -1},
    {"abc", "", -1},
    {std::string("x\0y", 3), std::string("\0", 1), 1},
    {std::string("a\0b\0c", 5), std::string("\0c", 2), 3},
};

// Text and pattern end at inaccessible pages, so a scan or compare that runs
// past either faults.
TEST(VudSearch, CountedRangesOnly) {
  for (const SearchCase& c : kSearchCases) {
    GuardedArena text_arena(64), pattern_arena(64);
    const char* text = text_arena.PlaceBytes(c.text);
    const char* pattern = pattern_arena.PlaceBytes(c.pattern);
    const auto text_length = static_cast<int32_t>(c.text.size());
    const auto pattern_length = static_cast<int32_t>(c.pattern.size());
    const char* found = nullptr;
    ExpectNoFault(c.text, [&] { found = AnsiStrLenPos(text, pattern, text_length, pattern_length); });
    EXPECT_EQ(found ? found - text : -1, c.expected) << c.text << " / " << c.pattern;
    // StrLPos has to give the same offsets, but is tried here only with patterns of two or more
    // characters; the shorter ones go to AnsiStrLenPos alone.
    if (c.pattern.size() >= 2) {
      ExpectNoFault(c.text, [&] { found = StrLPos(text, pattern, text_length, pattern_length); });
      EXPECT_EQ(found ? found - text : -1, c.expected) << c.text << " / " << c.pattern;
    }
  }
  EXPECT_EQ(StrLPos(nullptr, "a", 1, 1), nullptr);
  EXPECT_EQ(StrLPos("a", nullptr, 1, 1), nullptr);
}

// Sources whose terminator is the last readable byte.
TEST(VudReplace, ReadsNothingBeyondTheSource) {
  // In two rows the source ends in the pattern's first character, matched exactly or by ignoring
  // case. The last possible start in 7 characters is offset 5, so the one at offset 6 must not
  // lead to a compare that runs on past the terminator.
  struct {
    std::string source, pattern, replacement;
    TReplaceFlags flags;
    std::string expected;
  } const kCases[] = {
      {"xyzabab", "ab", "Q", 1, "xyzQQ"},
      {"xyzxyza", "ab", "Q", 1, "xyzxyza"},
      {"xyzxyzA", "ab", "Q", 3, "xyzxyzA"},
      {"abcabab", "b", "cd", 1, "acdcacdacd"},
      {"abcabab", "B", "", 3, "acaa"},
  };
  for (const auto& c : kCases) {
    GuardedArena arena(c.source.size());
    const ByteString source = arena.Place(c.source);
    ByteString result;
    ExpectNoFault(c.source, [&] { StringReplace_VUD_IA32_1(source, B(c.pattern), B(c.replacement), c.flags, result); });
    EXPECT_EQ(ToStdString(result), c.expected) << c.source;
  }
}

}  // namespace

}  // namespace morvane
