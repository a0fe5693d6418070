// The fuzzer's cases. Case i depends only on the seed and i, so a run can be
// repeated with any number of workers. The cases aim at the faults tuned
// replace routines have: few distinct characters so that matches are frequent,
// self-overlapping patterns, the code page's case pairs and the bytes without
// one, zero bytes, both kinds of empty string, lengths around the block sizes
// the routines work in, and strings that end at an inaccessible page.
#pragma once

#include <cstdint>

#include "fuzz/fuzz_case.h"

namespace morvane {

// The flags of the case are 0: every case is run under all four.
FuzzCase GenerateCase(uint64_t seed, uint64_t index);

// The longest strings the generator makes.
inline constexpr size_t kLongestFuzzSource = 4096;

}  // namespace morvane
