// What the scheduler did to the calling thread: the processor it is on now,
// how often it has been preempted so far and how long it has waited, ready to
// run, for a processor. The benchmark reads this before and
// after every timed re-run, outside the timed region. Tests can put a fake
// source in its place.
#pragma once

#include <cstdint>

namespace morvane {

struct TThreadSample {
  int Processor = -1;                // sched_getcpu
  int64_t InvoluntarySwitches = 0;  // getrusage(RUSAGE_THREAD).ru_nivcsw
  // Nanoseconds spent runnable but not running (the second field of
  // /proc/thread-self/schedstat); -1 where the kernel does not keep it.
  int64_t WaitingNanoseconds = -1;
};

// The waiting time in a schedstat line ("run_ns wait_ns timeslices"), -1 when
// the line does not hold one.
int64_t WaitingNanosecondsOf(const char* schedstat_line) noexcept;

using ThreadSampleSource = bool (*)(TThreadSample& sample);

// Raises EOSError when the system cannot say.
TThreadSample SampleCurrentThread();

// Replaces the source and returns the previous one; the system is the default.
ThreadSampleSource SetThreadSampleSource(ThreadSampleSource source) noexcept;
ThreadSampleSource SystemThreadSample() noexcept;

}  // namespace morvane
