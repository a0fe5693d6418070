/*
 * Reads time through a pair of function pointers held in current_source, which the whole process
 * shares. The two query functions call through it and turn a false result into an exception; the
 * setter swaps the pair as a whole.
 */
#include "platform/performance_counter.h"

#include <time.h>

#include "platform/errors.h"

namespace morvane {

namespace {

bool ReadMonotonicRaw(int64_t& ticks) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) return false;
  // Widened before multiplying so the product is computed in 64 bits: 2 s and 5 ns give
  // 2000000005.
  ticks = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return true;
}

bool NanosecondFrequency(int64_t& ticks_per_second) {
  timespec resolution{};
  // The resolution itself goes unused; the call only shows whether the clock is available.
  if (clock_getres(CLOCK_MONOTONIC_RAW, &resolution) != 0) return false;
  ticks_per_second = 1000000000;
  return true;
}

PerformanceCounterSource current_source{ReadMonotonicRaw, NanosecondFrequency};

}  // namespace

int64_t QueryPerformanceCounter() {
  int64_t ticks = 0;
  if (!current_source.Counter(ticks)) throw Exception("QueryPerformanceCounter failed");
  return ticks;
}

int64_t QueryPerformanceFrequency() {
  int64_t ticks_per_second = 0;
  if (!current_source.Frequency(ticks_per_second)) throw Exception("QueryPerformanceFrequency failed");
  return ticks_per_second;
}

PerformanceCounterSource SetPerformanceCounterSource(PerformanceCounterSource source) noexcept {
  // Handed back so that the caller can restore it later.
  const PerformanceCounterSource previous = current_source;
  current_source = source;
  return previous;
}

PerformanceCounterSource SystemPerformanceCounter() noexcept { return {ReadMonotonicRaw, NanosecondFrequency}; }

}  // namespace morvane
