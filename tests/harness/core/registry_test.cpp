/*
 * Checks the built-in contestant table and the selection made from it. Its rows must carry
 * distinct names in a fixed order, and SelectFunction must copy the chosen row's routine into
 * MorvaneFunction. That variable is shared by the tests that select, so each of them sets it
 * before reading it. The last test covers how a routine's address becomes text, using both real
 * rows and made-up addresses that are never called.
 */
#include "harness/core/registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/errors.h"
#include "platform/string_replace.h"

namespace morvane {

namespace {

TEST(Registry, NamesAreUniqueAndTabFree) {
  std::set<std::string> names;
  for (const TContestant& contestant : ContestantRegistry::BuiltIn().All()) {
    EXPECT_TRUE(names.insert(contestant.Name).second) << contestant.Name;
    // Report lines separate their cells with tabs, so a tab inside a name would shift every cell
    // after it.
    EXPECT_EQ(std::string(contestant.Name).find('\t'), std::string::npos);
    // rfind with a start position of 0 can only match at the beginning, which makes this a
    // starts-with check.
    EXPECT_EQ(std::string(contestant.Name).rfind("StringReplace_", 0), 0u);
    EXPECT_NE(contestant.Routine, nullptr);
  }
}

TEST(Registry, HoldsTheTwentyOneContestantsInTheirOrder) {
  const char* const expected[] = {
      "StringReplace_RTL_PAS_1",   "StringReplace_REF_PAS_1",   "StringReplace_VUD_IA32_1",
      "StringReplace_ZUN_IA32_1",  "StringReplace_KEF_MMX_1",   "StringReplace_XAL_IA32_2",
      "StringReplace_QOV_Pas_6",   "StringReplace_QOV_IA32_17", "StringReplace_QOV_IA32_19",
      "StringReplace_QOV_IA32_20", "StringReplace_QOV_MMX_12",  "StringReplace_QOV_MMX_13",
      "StringReplace_QOV_MMX_14",  "StringReplace_QOV_SSE_11",  "StringReplace_QOV_SSE_12",
      "StringReplace_QOV_SSE2_21", "StringReplace_QOV_SSE2_22", "StringReplace_WEP_PAS_12",
      "StringReplace_WEP_IA32_12", "StringReplace_WEP_IA32_17", "StringReplace_WEP_IA32_18",
  };
  // Fatal on a mismatch, because the loop below indexes the registry by the length of the expected
  // list.
  ASSERT_EQ(ContestantRegistry::BuiltIn().All().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(ContestantRegistry::BuiltIn().All()[i].Name, expected[i]) << i;
}

TEST(Registry, SelectionStoresTheRowsRoutine) {
  for (size_t i = 0; i < ContestantRegistry::BuiltIn().All().size(); ++i) {
    SelectFunction(ContestantRegistry::BuiltIn(), static_cast<int>(i));
    EXPECT_EQ(MorvaneFunction, ContestantRegistry::BuiltIn().All()[i].Routine);
  }
  // Row 0 is the plain StringReplace, and it stays selected when the test ends.
  SelectFunction(ContestantRegistry::BuiltIn(), 0);
  EXPECT_EQ(MorvaneFunction, &StringReplace);
}

TEST(Registry, AnIndexOutsideTheTableRaisesAndKeepsTheSelection) {
  // Row 1 rather than row 0, so that a fallback to the first row on a bad index would show up
  // below.
  SelectFunction(ContestantRegistry::BuiltIn(), 1);
  for (int index : {-1, static_cast<int>(ContestantRegistry::BuiltIn().All().size()), 21}) {
    try {
      SelectFunction(ContestantRegistry::BuiltIn(), index);
      FAIL() << index;
    } catch (const Exception& error) {
      EXPECT_STREQ(error.what(), "Invalid Function Number");
    }
    EXPECT_EQ(MorvaneFunction, ContestantRegistry::BuiltIn().All()[1].Routine);
  }
}

TEST(Registry, AddressStringIsEightUpperCaseHexDigits) {
  for (const TContestant& contestant : ContestantRegistry::BuiltIn().All()) {
    const std::string address = FunctionAddressString(contestant.Routine);
    ASSERT_EQ(address.size(), 8u);
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
    EXPECT_EQ(AlignmentDigit(contestant.Routine), address[7]);
  }
  // Built from a known address: the low 32 bits, zero-padded, upper case.
  const auto fake = reinterpret_cast<TMorvaneFunction>(uintptr_t{0x123400ABCull});
  // The address has nine hex digits, so the leading 1 falls away and 23400ABC remains.
  EXPECT_EQ(FunctionAddressString(fake), "23400ABC");
  EXPECT_EQ(AlignmentDigit(fake), 'C');
  const auto zero = reinterpret_cast<TMorvaneFunction>(uintptr_t{0x7F0});
  EXPECT_EQ(AlignmentDigit(zero), '0');
}

}  // namespace

}  // namespace morvane
