// Reduces a failing case while it still fails: shorter inputs, simpler bytes,
// fewer flags, plainer placements. Greedy, so the result is small, not always
// the smallest.
#pragma once

#include <cstddef>
#include <functional>

#include "fuzz/fuzz_case.h"

namespace morvane {

using FailurePredicate = std::function<bool(const FuzzCase&)>;

struct ShrinkResult {
  FuzzCase Case;
  size_t Attempts = 0;  // how often the predicate ran
};

// still_fails(failing) must be true. Stops after max_attempts tries.
ShrinkResult ShrinkCase(const FuzzCase& failing, const FailurePredicate& still_fails, size_t max_attempts = 20000);

// The total length of the three inputs, the measure the shrinker reduces first.
size_t CaseSize(const FuzzCase& fuzz_case);

}  // namespace morvane
