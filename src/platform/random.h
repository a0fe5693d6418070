// The process-wide pseudo-random generator: a 32-bit linear congruential
// generator seeded with 0 at start and never reseeded, so every run of the
// program draws the same sequence.
#pragma once

#include <cstdint>

namespace morvane {

// The generator's state; tests that need a fresh sequence set it to 0.
extern uint32_t RandSeed;

// A value from 0 to range - 1: seed := seed * 134775813 + 1, then the upper 32
// bits of the 64-bit product of the new seed and range.
inline int32_t Random(int32_t range) noexcept {
  RandSeed = RandSeed * 134775813u + 1u;
  return static_cast<int32_t>((static_cast<uint64_t>(RandSeed) * static_cast<uint32_t>(range)) >> 32);
}

}  // namespace morvane
