// What the scheduler did to the calling thread: the processor it is on now and
// how often it has been preempted so far. The benchmark reads this before and
// after every timed re-run, outside the timed region. Tests can put a fake
// source in its place.
#pragma once

#include <cstdint>

namespace morvane {

struct TThreadSample {
  int Processor = -1;                // sched_getcpu
  int64_t InvoluntarySwitches = 0;  // getrusage(RUSAGE_THREAD).ru_nivcsw
};

using ThreadSampleSource = bool (*)(TThreadSample& sample);

// Raises EOSError when the system cannot say.
TThreadSample SampleCurrentThread();

// Replaces the source and returns the previous one; the system is the default.
ThreadSampleSource SetThreadSampleSource(ThreadSampleSource source) noexcept;
ThreadSampleSource SystemThreadSample() noexcept;

}  // namespace morvane
