// The eleven QOV contestants: the edge cases of the shared replace algorithm in
// every member, the "nothing found" result, and their rows in the registry.
// Inputs sit directly in front of an inaccessible page (see guarded_string.h).
#include <gtest/gtest.h>

#include <string>

#include "contestants/qov/qov.h"
#include "contestants/reference/reference.h"
#include "support/guarded_string.h"
#include "support/contestant_checks.h"
#include "harness/core/registry.h"
#include "platform/errors.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

// One row per contestant. The tests loop over these rows and use the name in failure messages, so
// a failing member can be told apart inside a shared loop.
struct Member {
  const char* name;
  TMorvaneFunction routine;
  // True only where a member hands back a fresh block when no match exists. It picks which pointer
  // check the nothing-found test applies, as the text is equal either way.
  bool copies_when_nothing_found;
};

// Row order matters: the registry test walks this table and requires each member's registry index
// to be higher than the one before.
const Member kMembers[] = {
    {"StringReplace_QOV_Pas_6", StringReplace_QOV_Pas_6, false},
    {"StringReplace_QOV_IA32_17", StringReplace_QOV_IA32_17, true},
    {"StringReplace_QOV_IA32_19", StringReplace_QOV_IA32_19, false},
    {"StringReplace_QOV_IA32_20", StringReplace_QOV_IA32_20, false},
    {"StringReplace_QOV_MMX_12", StringReplace_QOV_MMX_12, false},
    {"StringReplace_QOV_MMX_13", StringReplace_QOV_MMX_13, false},
    {"StringReplace_QOV_MMX_14", StringReplace_QOV_MMX_14, false},
    {"StringReplace_QOV_SSE_11", StringReplace_QOV_SSE_11, false},
    {"StringReplace_QOV_SSE_12", StringReplace_QOV_SSE_12, false},
    {"StringReplace_QOV_SSE2_21", StringReplace_QOV_SSE2_21, false},
    {"StringReplace_QOV_SSE2_22", StringReplace_QOV_SSE2_22, false},
};

// Each input has its own arena because a second Place in the same arena overwrites the string put
// there before. The inputs therefore live until the next Run, and so does a result that shares the
// source's bytes.
class QOVReplace : public ::testing::Test {
 protected:
  // Runs a member on guarded copies of the inputs; the result variable starts
  // out holding an unrelated string, which the member must replace.
  ByteString Run(const Member& member, const std::string& source, const std::string& old_pattern,
                 const std::string& new_pattern, TReplaceFlags flags) {
    const ByteString S = source_.Place(source, GuardedEnd::kPadded);
    const ByteString OldPattern = old_pattern_.Place(old_pattern, GuardedEnd::kPadded);
    const ByteString NewPattern = new_pattern_.Place(new_pattern, GuardedEnd::kPadded);
    // Starting from text rather than null exposes a member that never writes its result, above all
    // in the cases that expect an empty string.
    ByteString result = "stale"_bs;
    try {
      ExpectNoFault(member.name, [&] { member.routine(S, OldPattern, NewPattern, flags, result); });
    } catch (const std::exception& error) {
      // This failure is not fatal, so the caller still compares whatever the result holds and then
      // goes on to its next case.
      ADD_FAILURE() << member.name << " raised " << error.what();
    }
    return result;
  }

  // The longest input any test places is 2004 bytes (200 groups of ten digits plus "tail"), well
  // within the capacity.
  GuardedArena source_{4096};
  GuardedArena old_pattern_{4096};
  GuardedArena new_pattern_{4096};
};

TEST_F(QOVReplace, EdgeCasesInEveryMember) {
  struct Case {
    std::string source, old_pattern, new_pattern;
    // Bit 1 replaces all matches and bit 2 ignores case; 0 replaces the first exact match only, 3
    // combines both.
    int flags;
    std::string expected;
  };
  const std::string row34 = Repeat("S", 220) + "wwwwww" + Repeat("S", 29);
  // Matches are taken left to right without overlap: "aa" in "aaaaa" matches at 0 and 2, leaving
  // the last "a", hence "bba". For "aba" in 150 times "ab", every four characters "abab" become
  // "xb", giving 75 pairs. Texts with zero bytes pass an explicit length, since a plain literal
  // would end at the first zero.
  const Case cases[] = {
      {"", "a", "b", 0, ""},
      {"", "a", "b", 3, ""},
      {"", "", "", 1, ""},
      {"abc", "", "x", 3, "abc"},
      {"abc", "abcd", "x", 3, "abc"},
      {"abc", "abc", "", 0, ""},
      {"abc", "abc", "", 1, ""},
      {"aaaaa", "aa", "b", 1, "bba"},
      {"aaaaa", "aa", "b", 0, "baaa"},
      {Repeat("a", 300), "aaa", "b", 1, Repeat("b", 100)},
      {Repeat("ab", 150), "aba", "x", 1, Repeat("xb", 75)},
      {row34, "wwwwww", "kk", 1, Repeat("S", 220) + "kk" + Repeat("S", 29)},
      {row34, "wwwwww", "kk", 0, Repeat("S", 220) + "kk" + Repeat("S", 29)},
      {"aBcb", "b", "X", 3, "aXcX"},
      {"ABCDEF", "ab", "ab", 2, "abCDEF"},
      {"abXXabYYab", "ab", "12345", 1, "12345XX12345YY12345"},
      {"abXXabYYab", "ab", "1", 1, "1XX1YY1"},
      {"abXXabYYab", "ab", "", 1, "XXYY"},
      {"abXXabYYab", "ab", "12345", 0, "12345XXabYYab"},
      {"XXabYYab", "ab", "", 0, "XXYYab"},
      {"XXYYab", "ab", "12345", 0, "XXYY12345"},
      {"abab", "ab", "", 1, ""},
      {std::string("\0a\0b\0", 5), std::string("\0", 1), "zz", 1, "zzazzbzz"},
      {std::string("\0a", 2), "A", "X", 2, std::string("\0X", 2)},
      {std::string("x\0y\0y", 5), std::string("\0Y", 2), std::string("\0", 1), 3, std::string("x\0\0", 3)},
      // Long enough for the copy routines' block paths and the skip-table search.
      {Repeat("0123456789", 200) + "tail", "tail", "end", 0, Repeat("0123456789", 200) + "end"},
      {"head" + Repeat("-", 1500) + "head", "HEAD", "h", 3, "h" + Repeat("-", 1500) + "h"},
  };
  for (const Member& member : kMembers)
    for (const Case& c : cases) {
      const ByteString result =
          Run(member, c.source, c.old_pattern, c.new_pattern, static_cast<TReplaceFlags>(c.flags));
      EXPECT_EQ(ToStdString(result), c.expected)
          << member.name << " source length " << c.source.size() << " pattern \"" << c.old_pattern << "\" flags "
          << c.flags;
      // Equal text does not show how an empty result is represented, so the pointer is checked as
      // well.
      if (c.expected.empty()) {
        EXPECT_EQ(result.Data(), nullptr) << member.name << ": an empty result is null";
      }
    }
}

// The source contains no x, y or z in either case, so all four flag values must find nothing.
TEST_F(QOVReplace, NothingFoundGivesTheSourceItselfExceptInIA32_17) {
  const ByteString source = FromStdString("no match in here, not even with case folding");
  for (const Member& member : kMembers)
    for (int flags = 0; flags <= 3; ++flags) {
      ByteString result = "stale"_bs;
      member.routine(source, "xyz"_bs, "!"_bs, static_cast<TReplaceFlags>(flags), result);
      EXPECT_EQ(result, source) << member.name << " flags " << flags;
      if (member.copies_when_nothing_found) {
        EXPECT_NE(result.Data(), source.Data()) << member.name << " must give a copy, flags " << flags;
      } else {
        EXPECT_EQ(result.Data(), source.Data()) << member.name << " must share the source, flags " << flags;
      }
    }
}

TEST_F(QOVReplace, AnEmptySourceGivesTheNullString) {
  for (const Member& member : kMembers)
    for (int flags = 0; flags <= 3; ++flags) {
      // A non-null block whose length field is 0, then the null string itself.
      EXPECT_EQ(Run(member, "", "a", "b", static_cast<TReplaceFlags>(flags)).Data(), nullptr)
          << member.name << " flags " << flags;
      ByteString result = "stale"_bs;
      // A null string has no header in front of it, so a member must test the pointer before it
      // reads the length.
      member.routine(ByteString(), "a"_bs, "b"_bs, static_cast<TReplaceFlags>(flags), result);
      EXPECT_EQ(result.Data(), nullptr) << member.name << " flags " << flags;
    }
}

TEST_F(QOVReplace, AgreesWithTheReferenceAroundTheCopyAndSearchThresholds) {
  // Gaps between matches of every length up to a few hundred bytes take every
  // per-count sequence and block path of the copy routines.
  for (const Member& member : kMembers)
    for (int gap = 0; gap <= 300; gap += (gap < 64 ? 1 : 7)) {
      // Gaps grow by 1 up to 64, then by 7, ending at 295. The second gap is half the first, so
      // one call copies two different lengths: gap 10 gives 2 + 10 + 2 + 5 + 2 = 21 characters.
      const std::string source = "<>" + Repeat("-", gap) + "<>" + Repeat("=", gap / 2) + "<>";
      // Against the two-character pattern, lengths 0 and 1 shrink the result and 57 grows it.
      for (const std::string& replacement : {std::string(), std::string("#"), Repeat("+", 57)})
        for (int flags = 0; flags <= 3; ++flags) {
          ByteString expected;
          StringReplaceRef(FromStdString(source), "<>"_bs, FromStdString(replacement),
                           static_cast<TReplaceFlags>(flags), expected);
          // The first mismatch ends the whole test, including the members not yet reached.
          ASSERT_EQ(ToStdString(Run(member, source, "<>", replacement, static_cast<TReplaceFlags>(flags))),
                    ToStdString(expected))
              << member.name << " gap " << gap << " replacement length " << replacement.size() << " flags "
              << flags;
        }
    }
}

TEST_F(QOVReplace, AResultTooLongForAStringIsReportedAsOutOfMemory) {
  // 70000 matches that each grow by 39999 characters: the length does not fit
  // 32 bits, so no result string of that length can exist.
  const ByteString source = StringOfChar('a', 70000);
  // The result would need 70000 * 40000 = 2,800,000,000 characters, above the 2,147,483,647 that
  // the signed length field can hold.
  const ByteString replacement = StringOfChar('b', 40000);
  for (const Member& member : kMembers) {
    ByteString result;
    // Replacing all is essential here: a single replacement would give 109,999 characters, which
    // fits.
    EXPECT_THROW(member.routine(source, "a"_bs, replacement, rfReplaceAll, result), EOutOfMemory) << member.name;
  }
}

TEST(QOVRegistry, TheElevenMembersAreRegisteredInIndexOrder) {
  const auto contestants = ContestantRegistry::BuiltIn().All();
  // The comparison below is strict, so even the first member must come after some other registry
  // entry; gaps between members are allowed.
  size_t previous_index = 0;
  for (const Member& member : kMembers) {
    size_t index = 0;
    while (index < contestants.size() && std::string(contestants[index].Name) != member.name) ++index;
    // This must stay fatal, because an index equal to the size would read past the end in the next
    // check.
    ASSERT_LT(index, contestants.size()) << member.name << " is not registered";
    // Catches a registry row that pairs the right name with another member's routine.
    EXPECT_EQ(contestants[index].Routine, member.routine) << member.name;
    EXPECT_GT(index, previous_index) << member.name << " is out of order";
    previous_index = index;
  }
}

}  // namespace

}  // namespace morvane
