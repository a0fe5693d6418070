/*
 * Takes scheduler figures for the calling thread through a replaceable function pointer.
 * SampleCurrentThread asks the current source and turns a false return into EOSError. The pointer
 * is a plain global, so it must not be swapped while another thread samples.
 */
#include "platform/thread_sample.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/errors.h"

namespace morvane {

int64_t WaitingNanosecondsOf(const char* schedstat_line) noexcept {
  char* end = nullptr;
  // Parsed only to find where the second number starts: "12 345 6" yields 345.
  std::strtoll(schedstat_line, &end, 10);
  if (end == schedstat_line) return -1;
  const char* waiting = end;
  const long long nanoseconds = std::strtoll(waiting, &end, 10);
  return end == waiting || nanoseconds < 0 ? -1 : nanoseconds;
}

namespace {

// Read with plain system calls into a buffer on the stack: this runs between
// timed re-runs and must not touch the heap the contestants use.
int64_t ReadWaitingNanoseconds() noexcept {
  const int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char line[96];
  // Leaves one byte for the terminator that strtoll needs.
  const ssize_t length = read(fd, line, sizeof(line) - 1);
  close(fd);
  if (length <= 0) return -1;
  line[length] = '\0';
  return WaitingNanosecondsOf(line);
}

bool ReadSchedulerState(TThreadSample& sample) {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return false;
  const int processor = sched_getcpu();
  if (processor < 0) return false;
  sample.Processor = processor;
  sample.InvoluntarySwitches = usage.ru_nivcsw;
  // A missing waiting time stays -1 and does not make the sample fail.
  sample.WaitingNanoseconds = ReadWaitingNanoseconds();
  return true;
}

ThreadSampleSource current_source = ReadSchedulerState;

}  // namespace

TThreadSample SampleCurrentThread() {
  TThreadSample sample;
  // Cleared so that a source failing without setting errno does not report an older error.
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
