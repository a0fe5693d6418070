/*
 * Pins down two properties of GenerateCase. First, a case is fixed by its seed and index alone,
 * whatever was generated before it. Second, 5000 cases of one seed, gathered into sets, flags and
 * counters in a single pass, cover the placements, block-edge lengths, byte kinds and match
 * positions that the expectations after the loop name.
 */
#include "fuzz/case_generator.h"

#include <set>

#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace morvane {
namespace {

TEST(CaseGenerator, ACaseDependsOnlyOnTheSeedAndItsIndex) {
  const FuzzCase case_10 = GenerateCase(42, 10);
  // These calls would shift case 10 if the generator carried state from one call to the next.
  for (uint64_t index = 0; index < 10; ++index) GenerateCase(42, index);
  EXPECT_EQ(GenerateCase(42, 10), case_10);
  int differ_by_seed = 0, differ_by_index = 0;
  for (uint64_t index = 0; index < 50; ++index) {
    differ_by_seed += !(GenerateCase(42, index) == GenerateCase(43, index));
    differ_by_index += !(GenerateCase(42, index) == GenerateCase(42, index + 1));
  }
  EXPECT_GT(differ_by_seed, 40);
  EXPECT_GT(differ_by_index, 40);
}

// Both conversions are tried because a capital changes only when lowered and a small letter only
// when raised. A byte that neither changes has no counterpart in the code page.
bool HasOtherCase(unsigned char byte) {
  char upper = static_cast<char>(byte), lower = static_cast<char>(byte);
  CharUpperBuffA(&upper, 1);
  CharLowerBuffA(&lower, 1);
  return upper != static_cast<char>(byte) || lower != static_cast<char>(byte);
}

// The pattern matches itself shifted: "aa", "aba".
bool SelfOverlapping(const std::string& pattern) {
  // Shift 0 would match trivially, so the search starts at 1, and patterns of 0 or 1 bytes give
  // false. For "aba", shift 2 compares the last "a" with the first.
  for (size_t shift = 1; shift < pattern.size(); ++shift)
    if (pattern.compare(shift, std::string::npos, pattern, 0, pattern.size() - shift) == 0) return true;
  return false;
}

TEST(CaseGenerator, TheCasesReachWhatTunedRoutinesGetWrong) {
  std::set<InputPlacement> source_placements, pattern_placements;
  std::set<size_t> source_lengths;
  bool zero_byte = false, high_pair = false, high_caseless = false, self_overlapping = false, long_source = false;
  int shorter = 0, equal = 0, longer = 0, found_at_end = 0;
  for (uint64_t index = 0; index < 5000; ++index) {
    const FuzzCase c = GenerateCase(9, index);
    EXPECT_EQ(c.Flags, 0);
    source_placements.insert(c.Source.Placement);
    pattern_placements.insert(c.Pattern.Placement);
    source_lengths.insert(c.Source.Text.size());
    long_source |= c.Source.Text.size() >= 1000;
    for (const std::string* text : {&c.Source.Text, &c.Pattern.Text}) {
      for (const char character : *text) {
        const auto byte = static_cast<unsigned char>(character);
        zero_byte |= byte == 0;
        if (byte >= 0x80) (HasOtherCase(byte) ? high_pair : high_caseless) = true;
      }
    }
    self_overlapping |= SelfOverlapping(c.Pattern.Text);
    const size_t pattern = c.Pattern.Text.size(), replacement = c.Replacement.Text.size();
    shorter += replacement < pattern;
    equal += pattern > 0 && replacement == pattern;
    longer += replacement > pattern;
    const std::string& source = c.Source.Text;
    // The size check comes before the subtraction, which would wrap for a source shorter than the
    // pattern.
    found_at_end += pattern > 0 && source.size() >= pattern &&
                    source.compare(source.size() - pattern, pattern, c.Pattern.Text) == 0;
  }
  EXPECT_EQ(source_placements.size(), 4u);
  EXPECT_EQ(pattern_placements.size(), 4u);
  // For block 16 this asks for lengths 15, 16 and 17.
  for (const size_t block : {4, 8, 16, 32, 64})
    for (const size_t length : {block - 1, block, block + 1}) EXPECT_TRUE(source_lengths.count(length)) << length;
  EXPECT_TRUE(long_source);
  EXPECT_TRUE(zero_byte);
  EXPECT_TRUE(high_pair);
  EXPECT_TRUE(high_caseless);
  EXPECT_TRUE(self_overlapping);
  EXPECT_GT(shorter, 100);
  EXPECT_GT(equal, 100);
  EXPECT_GT(longer, 100);
  EXPECT_GT(found_at_end, 100);
}

}  // namespace
}  // namespace morvane
