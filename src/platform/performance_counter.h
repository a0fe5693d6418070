// The high-resolution performance counter: CLOCK_MONOTONIC_RAW in nanoseconds,
// with a frequency of 1,000,000,000 ticks per second. Tests can put a fake
// counter in its place.
#pragma once

#include <cstdint>

namespace morvane {

struct PerformanceCounterSource {
  bool (*Counter)(int64_t& ticks);
  bool (*Frequency)(int64_t& ticks_per_second);
};

// Raise "QueryPerformanceCounter failed" / "QueryPerformanceFrequency failed"
// when the source reports a failure.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

// Replaces the source and returns the previous one; the system clock is the
// default.
PerformanceCounterSource SetPerformanceCounterSource(PerformanceCounterSource source) noexcept;
PerformanceCounterSource SystemPerformanceCounter() noexcept;

}  // namespace morvane
