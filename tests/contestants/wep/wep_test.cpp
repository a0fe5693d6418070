/*
 * Puts the four replace routines of kMembers through the same tests, and tests the match list and
 * the search AnsiPosExIC on their own. The shared table checks the text and, where nothing is
 * replaced, that the source block itself comes back. Other tests cover zero length fields, release
 * of an earlier result, a million matches on a small stack, and folding tables that must follow
 * the active code page. That code page outlives a single call, so the fixture that changes it also
 * restores it.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <random>
#include <string>

#include "contestants/reference/reference.h"
#include "contestants/wep/wep.h"
#include "contestants/wep/wep_match_list.h"
#include "platform/code_page.h"
#include "platform/runtime.h"
#include "support/contestant_checks.h"

namespace morvane {

namespace {

using TReplaceRoutine = decltype(&StringReplace_WEP_PAS_12);

// The tests loop over this table, so a further routine needs only a row here; its signature must
// equal that of StringReplace_WEP_PAS_12, from which the pointer type is taken.
const struct Member {
  const char* Name;
  TReplaceRoutine Routine;
} kMembers[] = {
    {"PAS_12", StringReplace_WEP_PAS_12},
    {"IA32_12", StringReplace_WEP_IA32_12},
    {"IA32_17", StringReplace_WEP_IA32_17},
    {"IA32_18", StringReplace_WEP_IA32_18},
};

ByteString B(const std::string& text) { return FromStdString(text); }

struct EdgeCase {
  const char* Name;
  std::string Source, Pattern, Replacement;
  TReplaceFlags Flags;
  std::string Expected;
  bool SourceItself;  // the result must be the very block of the source
};

// The count of 4 is needed to keep the zero bytes; without it the string would be just a.
const std::string kZeros("a\0b\0", 4);

// Several rows sit on a boundary. In xxab with the pattern b, zero, the byte after the last b is
// the terminator, so a compare that ignored the length would report a match. Sixteen and seventeen
// matches lie on either side of the sixteen positions a TMatchList<16> holds before it moves to
// the heap.
const EdgeCase kEdgeCases[] = {
    {"no occurrence", "abcdef", "xy", "Z", 0, "abcdef", true},
    {"no occurrence, replace all ignoring case", "abcdef", "xy", "Z", 3, "abcdef", true},
    {"no occurrence of one character, longer replacement", "abc", "x", "YY", 1, "abc", true},
    {"other case only, case-sensitive", "ABC", "b", "x", 0, "ABC", true},
    {"pattern longer than the source", "ab", "abc", "x", 3, "ab", true},
    {"empty pattern", "abc", "", "x", 3, "abc", true},
    {"the terminator cannot complete a match", "xxab", std::string("b\0", 2), "Z", 3, "xxab", true},
    {"empty source", "", "a", "x", 3, "", false},
    {"sixteen matches", Repeat("ab-", 16), "ab", "XYZ", 1, Repeat("XYZ-", 16), false},
    {"seventeen matches", Repeat("ab-", 17), "ab", "XYZ", 1, Repeat("XYZ-", 17), false},
    {"forty matches ignoring case", Repeat("aB-", 40), "Ab", "Z", 3, Repeat("Z-", 40), false},
    {"one character everywhere", "AAAAA", "A", "X", 1, "XXXXX", false},
    {"one character everywhere, folding case", "aA", "a", "x", 3, "xx", false},
    {"one character everywhere, keeping case", "aAa", "a", "x", 1, "xAx", false},
    {"source equal to the pattern, empty replacement", "abc", "abc", "", 0, "", false},
    {"replace all down to nothing", "abAB", "ab", "", 3, "", false},
    {"first occurrence, same length", "abcabc", "bc", "XY", 0, "aXYabc", false},
    {"first occurrence ignoring case, longer", "xxABcab", "ab", "123", 2, "xx123cab", false},
    {"match at the end", "xyzab", "AB", "!", 2, "xyz!", false},
    {"matches never overlap", "aaaaa", "aa", "b", 1, "bba", false},
    {"inserted text is not searched", "aXa", "a", "aa", 1, "aaXaa", false},
    {"only the middle pair differs", "abcdeabXdeABCDE", "abcde", "-", 3, "-abXde-", false},
    {"only the second character differs", "aXcdabcd", "ABCD", "-", 2, "aXcd-", false},
    {"1252 case pair, one character", "x\x9Ay\x9A", "\x8A", "--", 3, "x--y--", false},
    {"1252 case pair inside a pattern", "y\x9Ay", "\x8AY", "#", 2, "y#", false},
    {"zero bytes are characters", kZeros, std::string("\0", 1), "Z", 3, "aZbZ", false},
    {"zero byte inside a pattern", kZeros, std::string("B\0", 2), "Z", 2, std::string("a\0Z", 3), false},
};

TEST(WEPFamily, EdgeCases) {
  for (const Member& member : kMembers) {
    for (const EdgeCase& c : kEdgeCases) {
      const ByteString source = B(c.Source);
      // The stale value makes sure that a routine which returns without setting the result fails,
      // even in the rows that expect an empty string.
      ByteString result = "stale"_bs;
      member.Routine(source, B(c.Pattern), B(c.Replacement), c.Flags, result);
      EXPECT_EQ(ToStdString(result), c.Expected) << member.Name << ": " << c.Name;
      if (c.SourceItself) {
        EXPECT_EQ(result.Data(), source.Data()) << member.Name << ": " << c.Name;
      }
      // An empty result must be a null pointer; a block of length 0 would pass the text comparison
      // above.
      if (c.Expected.empty()) {
        EXPECT_EQ(result.Data(), nullptr) << member.Name << ": " << c.Name;
      }
    }
  }
}

// Lengths come from the length field only: a non-null block whose length field
// says 0 is empty, whatever its characters are.
TEST(WEPFamily, ZeroLengthFieldMeansEmpty) {
  for (const Member& member : kMembers) {
    ByteString hollow = ByteString::FromCString("Z");
    *hollow.LengthField() = 0;
    ByteString result = "stale"_bs;
    // The Z is still in the block, so going by the characters would give G instead of an empty
    // result.
    member.Routine(hollow, "Z"_bs, "G"_bs, 3, result);
    EXPECT_EQ(result.Data(), nullptr) << member.Name;

    const ByteString source = ByteString::FromCString("Z");
    // As a pattern the hollow block counts as empty, so nothing is replaced and the source block
    // itself is returned.
    member.Routine(source, hollow, "H"_bs, 3, result);
    EXPECT_EQ(result.Data(), source.Data()) << member.Name;
  }
}

TEST(WEPFamily, AnEarlierResultIsReleased) {
  for (const Member& member : kMembers) {
    const ByteString earlier = ByteString::FromCString("earlier");
    ByteString result = earlier;
    member.Routine("abcb"_bs, "b"_bs, "xy"_bs, 1, result);
    EXPECT_EQ(earlier.RefCount(), 1) << member.Name;
    EXPECT_EQ(ToStdString(result), "axycxy") << member.Name;
  }
}

// Runs work on a thread with a 1 MiB stack, a common size for a GUI thread,
// so that a match list kept on the stack without bound overflows it.
void RunOnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1 << 20), 0);
  pthread_t thread;
  // A pthread entry point takes a single void pointer, so the address of work is handed over and
  // cast back here. The lambda captures nothing, which is what lets it convert to a plain function
  // pointer.
  const auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attributes);
  // The join must come before the return, because the thread uses work, and whatever it captured
  // by reference, from the caller's frame.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// A million matches are 4 MB of positions: the stack part of the match list of
// members 17 and 18 is bounded and the rest continues on the heap.
TEST(WEPFamily, AMillionSingleCharacterMatches) {
  constexpr int kMatches = 1000000;
  const ByteString source = StringOfChar('a', kMatches);
  // The first run doubles the length and matches case exactly; the second keeps the length and
  // ignores case. Both match at every character.
  const struct {
    const char* Pattern;
    const char* Replacement;
    TReplaceFlags Flags;
  } kRuns[] = {{"a", "bc", rfReplaceAll}, {"A", "b", rfReplaceAll | rfIgnoreCase}};
  for (const Member& member : kMembers) {
    for (const auto& run : kRuns) {
      ByteString result;
      RunOnSmallStack([&] {
        member.Routine(source, ByteString::FromCString(run.Pattern), ByteString::FromCString(run.Replacement),
                       run.Flags, result);
      });
      EXPECT_EQ(ToStdString(result), Repeat(run.Replacement, kMatches)) << member.Name << " " << run.Replacement;
    }
  }
}

TEST(WEPMatchList, TheStaticBufferOfSixteenThenGrowthByHalf) {
  // Capacity starts at 16 and, when full, grows by half of itself, rounded down: 16, 24, 36, 54,
  // 81, 121, 181, 271, 406, 609, 913, 1369. The 1000th match therefore finds 913 places full and
  // leads to 1369. The pairs 16 and 17, and 24 and 25, show that growth waits for the first
  // position that does not fit.
  const struct {
    int32_t Matches, Capacity;
  } kSteps[] = {{1, 16}, {16, 16}, {17, 24}, {24, 24}, {25, 36}, {37, 54}, {55, 81}, {82, 121}, {1000, 1369}};
  for (const auto& step : kSteps) {
    TMatchList<16> list;
    // The positions 1, 4, 7 and so on are all different, so one lost or moved while the list
    // changes blocks shows up in the loop below.
    for (int32_t i = 0; i < step.Matches; ++i) list.Add(3 * i + 1);
    EXPECT_EQ(list.Capacity(), step.Capacity) << step.Matches;
    EXPECT_EQ(list.OnHeap(), step.Matches > 16) << step.Matches;
    ASSERT_EQ(list.Count(), step.Matches);
    int32_t expected = 1;
    for (const int32_t position : list) {
      ASSERT_EQ(position, expected) << step.Matches;
      expected += 3;
    }
  }
}

TEST(WEPMatchList, TheStackPartOfMembers17And18IsBounded) {
  // A list filled exactly to its stack size stays there; one more position moves it to the heap,
  // and the first and last values must survive that move.
  for (const int32_t matches : {STACKMATCHLISTSIZE, STACKMATCHLISTSIZE + 1}) {
    TMatchList<STACKMATCHLISTSIZE> list;
    for (int32_t i = 1; i <= matches; ++i) list.Add(i);
    EXPECT_EQ(list.OnHeap(), matches > STACKMATCHLISTSIZE);
    EXPECT_EQ(*(list.end() - 1), matches);
    EXPECT_EQ(*list.begin(), 1);
  }
}

TEST(WEPAnsiPosExIC, Cases) {
  // Offset and result count from 1, and 0 means not found. In abcabc a two-character SubStr can
  // start at 5 at the latest, so offset 6 gives 0, and so does an offset below 1.
  const struct {
    const char* Name;
    std::string SubStr, S;
    int32_t Offset, Expected;
  } kCases[] = {
      {"first match ignoring case", "BC", "abcabc", 1, 2},
      {"from an offset behind the first match", "BC", "abcabc", 3, 5},
      {"offset at the last possible start", "c", "abc", 3, 3},
      {"offset beyond the last possible start", "BC", "abcabc", 6, 0},
      {"whole string, offset 2", "abc", "ABC", 2, 0},
      {"offset below 1", "a", "a", 0, 0},
      {"terminator would complete a match in the second slot", std::string("b\0", 2), "xxab", 1, 0},
      {"terminator is no zero byte of the text", std::string("\0", 1), "abc", 3, 0},
      {"a real zero byte is", std::string("\0", 1), std::string("ab\0", 3), 1, 3},
      {"match in the second slot", "bc", "xbc", 1, 2},
      {"last character differs", "abcde", "abcdX", 1, 0},
      {"character 1 differs, odd length", "abcde", "aXcde", 1, 0},
      {"character 1 differs, even length", "abcd", "aXcd", 1, 0},
      {"1252 case pair", "\x8A", "x\x9A", 1, 2},
      {"empty SubStr", "", "abc", 1, 0},
      {"empty S", "a", "", 1, 0},
      {"SubStr longer than S", "abcd", "abc", 1, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(AnsiPosExIC(B(c.SubStr), B(c.S), c.Offset), c.Expected) << c.Name;
}

// Against a plain search of the upper-cased strings at every offset, including
// those past the end; over bytes without another case it must equal PosEx.
TEST(WEPAnsiPosExIC, AgreesWithPosExOnTheUpperCasedStrings) {
  std::mt19937 engine(8);
  const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); };
  // The literal is split because an octal escape takes up to three digits: written in one piece,
  // the 1 and the following 12 would become a single character.
  const std::string kCaseless("\0\1" "12#", 5);
  const std::string kMixed("aAbB\x8A\x9A", 6);
  for (const std::string& alphabet : {kCaseless, kMixed}) {
    for (int n = 0; n < 3000; ++n) {
      const auto text = [&](int length) {
        std::string result;
        for (int i = 0; i < length; ++i) result += alphabet[below(static_cast<int>(alphabet.size()))];
        return B(result);
      };
      const ByteString S = text(below(40));
      const ByteString SubStr = text(1 + below(7));
      // Going to Length() + 2 covers starts beyond the end, and gives an empty S the offsets 1 and
      // 2.
      for (int32_t offset = 1; offset <= S.Length() + 2; ++offset) {
        const int32_t found = AnsiPosExIC(SubStr, S, offset);
        ASSERT_EQ(found, PosEx(AnsiUpperCase(SubStr), AnsiUpperCase(S), offset))
            << ToStdString(SubStr) << " in " << ToStdString(S) << " from " << offset;
        // These characters have no other case, so the plain strings must give the same position.
        // This check does not depend on AnsiUpperCase.
        if (alphabet == kCaseless) {
          ASSERT_EQ(found, PosEx(SubStr, S, offset));
        }
      }
    }
  }
}

class WEPCodePage : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so tests that rely on 1252 case pairs do not inherit 1251
  // or 1250.
  void TearDown() override { SetActiveCodePage(1252); }
};

// 0xFF folds to 0x9F under 1252 and to 0xDF under 1251; 0xB9 folds to 0xA5
// under 1250 only. A member that kept the table of an earlier code page would
// match the wrong pattern.
TEST_F(WEPCodePage, EachMemberRebuildsItsTableWhenTheCodePageChanges) {
  const std::string source = "x\xFF\xB9y";
  // The order of the steps matters, as each change of code page is followed by a pattern that the
  // previous table would treat differently. The first step under 1251 looks for 0x9F: a table left
  // from 1252 would still fold 0xFF to it and give a # where the source must come back unchanged.
  // The return to 1252 at the end catches a table that is built only once per code page change in
  // one direction.
  const struct {
    int CodePage;
    std::string Pattern, Expected;
  } kSteps[] = {
      {1252, "\x9F", "x#\xB9y"}, {1252, "X\x9F", "#\xB9y"}, {1252, "\xDF", source}, {1252, "\xA5", source},
      {1251, "\x9F", source},    {1251, "\xDF", "x#\xB9y"}, {1251, "X\xDF", "#\xB9y"}, {1251, "\xA5", source},
      {1250, "\x9F", source},    {1250, "\xDF", source},    {1250, "\xA5", "x\xFF#y"}, {1250, "\xA5Y", "x\xFF#"},
      {1252, "\x9F", "x#\xB9y"}, {1252, "\xA5", source},
  };
  for (const auto& step : kSteps) {
    SetActiveCodePage(step.CodePage);
    // Members run inside the step loop, so each one meets every code page change itself.
    for (const Member& member : kMembers) {
      // The source holds at most one match for each pattern, so the same expected text serves with
      // and without rfReplaceAll.
      for (const TReplaceFlags flags : {rfIgnoreCase, TReplaceFlags(rfIgnoreCase | rfReplaceAll)}) {
        ByteString result;
        member.Routine(B(source), B(step.Pattern), "#"_bs, flags, result);
        EXPECT_EQ(ToStdString(result), step.Expected)
            << member.Name << " code page " << step.CodePage << " flags " << int(flags);
      }
    }
  }
}

}  // namespace

}  // namespace morvane
