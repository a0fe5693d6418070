/*
 * Checks that a GuardedArena places strings so that reading past their permitted end faults at
 * once. The tests probe the last readable byte and the one after it with ReadingFaults, which
 * relies on the fault guard to turn the fault into an answer. Lengths that cannot both end at the
 * guard and start aligned must be refused.
 */
#include "platform/guarded_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/fault_guard.h"

namespace morvane {

namespace {

// The read is volatile so that the compiler cannot drop it although its value is unused.
bool ReadingFaults(const char* address) {
  InstallFaultGuard();
  try {
    FaultGuard guard;
    [[maybe_unused]] const char byte = *static_cast<const volatile char*>(address);
    return false;
  } catch (const EProcessorFault&) {
    return true;
  }
}

struct PlacementCase {
  const char* what;
  std::string text;
  GuardedEnd end;
  // Counts the terminator and padding where there are any: padded "ab" is 2 + 1 + 1 = 4, padded
  // "abcd" is 4 + 1 + 3 = 8.
  size_t readable;  // bytes readable from the first character on
};

TEST(GuardedArena, EachPlacementEndsWhereItsModeSaysAndTheNextByteFaults) {
  const PlacementCase cases[] = {
      {"terminator at the guard", "abc", GuardedEnd::kTerminator, 4},
      {"last character at the guard", "abcd", GuardedEnd::kLastCharacter, 4},
      {"padded after the terminator", "ab", GuardedEnd::kPadded, 4},
      {"padded, empty", "", GuardedEnd::kPadded, 4},
      {"padded, a whole word", "abcd", GuardedEnd::kPadded, 8},
      {"padded, longer than the arena was made for", std::string(10000, 'x'), GuardedEnd::kPadded, 10004},
  };
  GuardedArena arena(16);
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The terminator is set to 0x7F rather than zero so that the checks below can tell it from the
    // zero padding after it.
    const ByteString placed = arena.Place(c.text, c.end, '\x7F');
    ASSERT_NE(placed.Pointer(), nullptr);
    EXPECT_EQ(placed.Length(), static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(placed.RefCount(), kConstantRefCount);
    EXPECT_EQ(std::string(placed.Data(), c.text.size()), c.text);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(placed.Data()) % alignof(ByteStringHeader), 0u);
    if (c.end != GuardedEnd::kLastCharacter) {
      EXPECT_EQ(placed.Data()[c.text.size()], '\x7F');
      for (size_t i = c.text.size() + 1; i < c.readable; ++i) EXPECT_EQ(placed.Data()[i], '\0') << i;
    }
    EXPECT_FALSE(ReadingFaults(placed.Data() + c.readable - 1));
    EXPECT_TRUE(ReadingFaults(placed.Data() + c.readable));
  }
}

TEST(GuardedArena, BytesEndAtTheGuardAndLengthsThatBreakTheAlignmentAreRefused) {
  GuardedArena arena;
  const char* bytes = arena.PlaceBytes("xyz");
  EXPECT_EQ(std::string(bytes, 3), "xyz");
  EXPECT_TRUE(ReadingFaults(bytes + 3));
  // "ab" with its terminator and "abc" without one both take 3 bytes, which would start at an odd
  // address when they end at the guard.
  EXPECT_THROW(arena.Place("ab", GuardedEnd::kTerminator), std::invalid_argument);
  EXPECT_THROW(arena.Place("abc", GuardedEnd::kLastCharacter), std::invalid_argument);
  EXPECT_THROW(arena.Place("", GuardedEnd::kLastCharacter), std::invalid_argument);
}

}  // namespace

}  // namespace morvane
