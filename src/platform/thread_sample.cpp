#include "platform/thread_sample.h"

#include <sched.h>
#include <sys/resource.h>

#include <cerrno>

#include "platform/errors.h"

namespace morvane {

namespace {

bool ReadSchedulerState(TThreadSample& sample) {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return false;
  const int processor = sched_getcpu();
  if (processor < 0) return false;
  sample.Processor = processor;
  sample.InvoluntarySwitches = usage.ru_nivcsw;
  return true;
}

ThreadSampleSource current_source = ReadSchedulerState;

}  // namespace

TThreadSample SampleCurrentThread() {
  TThreadSample sample;
  errno = 0;
  if (!current_source(sample)) throw EOSError(errno, "getrusage/sched_getcpu");
  return sample;
}

ThreadSampleSource SetThreadSampleSource(ThreadSampleSource source) noexcept {
  const ThreadSampleSource previous = current_source;
  current_source = source;
  return previous;
}

ThreadSampleSource SystemThreadSample() noexcept { return ReadSchedulerState; }

}  // namespace morvane
