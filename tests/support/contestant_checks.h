// Checks shared by the contestants' own tests: a table-driven edge case with
// the identity of the result's block, and the exactness of a family's copy
// routine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "contestants/contract.h"
#include "platform/runtime.h"

namespace morvane {

// What the result's block must be, beyond its content.
enum class TBlock {
  kAny,     // any block with the expected content
  kSource,  // the source itself, shared
  kCopy,    // a new block, not the source's
  kNull,    // the empty string as the null reference
};

struct TEdgeCase {
  const char* Name;
  std::string Source, Pattern, Replacement;
  TReplaceFlags Flags;
  std::string Expected;
  TBlock Block = TBlock::kAny;
};

inline std::string Repeat(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// Runs one case with a result variable that still shares an earlier string, so
// the check also sees that the earlier value is released.
inline void ExpectEdgeCase(TMorvaneFunction routine, const TEdgeCase& c) {
  const ByteString source = FromStdString(c.Source);
  const ByteString pattern = FromStdString(c.Pattern);
  const ByteString replacement = FromStdString(c.Replacement);
  const ByteString earlier = ByteString::FromCString("earlier result");
  ByteString result = earlier;
  routine(source, pattern, replacement, c.Flags, result);
  EXPECT_EQ(ToStdString(result), c.Expected) << c.Name;
  EXPECT_EQ(ToStdString(source), c.Source) << c.Name << ": the source was written";
  EXPECT_EQ(earlier.RefCount(), 1) << c.Name << ": the earlier result was not released";
  if (c.Expected.empty()) {
    EXPECT_EQ(result.Data(), nullptr) << c.Name << ": an empty result must be null";
  }
  switch (c.Block) {
    case TBlock::kAny:
      break;
    case TBlock::kSource:
      EXPECT_EQ(result.Data(), source.Data()) << c.Name << ": expected the source itself";
      break;
    case TBlock::kCopy:
      EXPECT_NE(result.Data(), nullptr) << c.Name;
      EXPECT_NE(result.Data(), source.Data()) << c.Name << ": expected a copy of the source";
      break;
    case TBlock::kNull:
      EXPECT_EQ(result.Data(), nullptr) << c.Name << ": expected the null reference";
      break;
  }
}

// A copy of count bytes writes exactly the count bytes at the destination, for
// every count up to 40 and every misalignment of source and destination.
template <typename TMove>
void ExpectExactCopies(TMove move) {
  constexpr int kGuard = 8;
  for (int count = 0; count <= 40; ++count) {
    for (int source_offset = 0; source_offset < 4; ++source_offset) {
      for (int dest_offset = 0; dest_offset < 4; ++dest_offset) {
        unsigned char source[64], dest[64 + 2 * kGuard];
        for (int i = 0; i < 64; ++i) source[i] = static_cast<unsigned char>(i + 1);
        std::memset(dest, 0xEE, sizeof(dest));
        move(source + source_offset, dest + kGuard + dest_offset, count);
        for (int i = 0; i < static_cast<int>(sizeof(dest)); ++i) {
          const int copied = i - kGuard - dest_offset;
          const int expected = copied >= 0 && copied < count ? source[source_offset + copied] : 0xEE;
          ASSERT_EQ(dest[i], expected) << "count " << count << " offsets " << source_offset << "/" << dest_offset
                                       << " byte " << i;
        }
      }
    }
  }
}

// A source whose length field says 0 is empty, whatever its characters are; a
// pattern like that is empty and finds nothing.
inline void ExpectZeroLengthFieldsAreEmpty(TMorvaneFunction routine) {
  for (TReplaceFlags flags = 0; flags < 4; ++flags) {
    ByteString source = ByteString::FromCString("Z");
    *source.LengthField() = 0;
    ByteString result = "stale"_bs;
    routine(source, "Z"_bs, "G"_bs, flags, result);
    EXPECT_EQ(result.Data(), nullptr) << "flags " << int(flags);
    *source.LengthField() = 1;

    ByteString pattern = ByteString::FromCString("Z");
    *pattern.LengthField() = 0;
    const ByteString z = ByteString::FromCString("Z");
    routine(z, pattern, "H"_bs, flags, result);
    EXPECT_EQ(ToStdString(result), "Z") << "flags " << int(flags);
    *pattern.LengthField() = 1;
  }
}

}  // namespace morvane
