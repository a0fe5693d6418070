// Timing one case: batches of calls of one routine on the same inputs, the
// batch sized so that it outlasts the counter's noise, the fastest of several
// batches taken. The breakdown by row and the cost-versus-size curves use it.
#pragma once

#include <cstdint>
#include <vector>

#include "contestants/contract.h"
#include "harness/core/test_set.h"

namespace morvane {

struct CallTiming {
  double NsPerCall = 0;  // the fastest batch's time per call
  int64_t CallsPerBatch = 0;
  std::vector<double> BatchNsPerCall;  // every batch, in order
};

// Times routine on the case's source, pattern and replacement with flags.
// The calls go into one result variable, as in the benchmark; a processor
// fault or exception of the routine leaves as an exception.
CallTiming TimeCalls(TMorvaneFunction routine, const TTestSet& test, TReplaceFlags flags, int batches,
                     int64_t min_batch_ns);

// A timing for any piece of work run calls times per batch (a copy to compare
// with, say); same discipline as TimeCalls.
template <typename Work>
CallTiming TimeWork(Work&& work, int batches, int64_t min_batch_ns);

// The counter's time in nanoseconds.
int64_t NowNs();

template <typename Work>
CallTiming TimeWork(Work&& work, int batches, int64_t min_batch_ns) {
  CallTiming timing;
  // Calibrate: double the batch until one lasts long enough.
  int64_t calls = 1;
  for (;;) {
    const int64_t start = NowNs();
    for (int64_t i = 0; i < calls; ++i) work();
    const int64_t elapsed = NowNs() - start;
    if (elapsed >= min_batch_ns || calls >= (int64_t{1} << 40)) break;
    calls *= elapsed > 0 && elapsed < min_batch_ns / 64 ? 16 : 2;
  }
  timing.CallsPerBatch = calls;
  for (int b = 0; b < batches; ++b) {
    const int64_t start = NowNs();
    for (int64_t i = 0; i < calls; ++i) work();
    const double ns = static_cast<double>(NowNs() - start) / static_cast<double>(calls);
    timing.BatchNsPerCall.push_back(ns);
    if (b == 0 || ns < timing.NsPerCall) timing.NsPerCall = ns;
  }
  return timing;
}

}  // namespace morvane
