/*
 * Converts the performance counter to nanoseconds and times one routine on one test case by
 * handing its call to TimeWork, which reads that clock.
 */
#include "harness/measure/call_timing.h"

#include "platform/fault_guard.h"
#include "platform/performance_counter.h"

namespace morvane {

int64_t NowNs() {
  static const int64_t frequency = QueryPerformanceFrequency();
  const int64_t ticks = QueryPerformanceCounter();
  // A 10 MHz counter at 50 ticks gives 5000 ns; a 1 GHz one needs no conversion and so no
  // rounding.
  return frequency == 1000000000 ? ticks : static_cast<int64_t>(static_cast<double>(ticks) * 1e9 / frequency);
}

CallTiming TimeCalls(TMorvaneFunction routine, const TTestSet& test, TReplaceFlags flags, int batches,
                     int64_t min_batch_ns) {
  ByteString result;
  FaultGuard guard;  // a processor fault of the routine becomes its exception
  return TimeWork([&] { routine(test.SourceString, test.SearchString, test.ReplaceString, flags, result); }, batches,
                  min_batch_ns);
}

}  // namespace morvane
