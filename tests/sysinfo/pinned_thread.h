// Restricts the calling thread to one processor for the lifetime of the object,
// as "taskset -c N" restricts a whole run.
#pragma once

#include <sched.h>

namespace morvane {

class PinnedThread {
 public:
  explicit PinnedThread(int processor) {
    ok_ = sched_getaffinity(0, sizeof(original_), &original_) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    ok_ = ok_ && sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~PinnedThread() { sched_setaffinity(0, sizeof(original_), &original_); }
  PinnedThread(const PinnedThread&) = delete;
  PinnedThread& operator=(const PinnedThread&) = delete;
  bool Ok() const noexcept { return ok_; }

 private:
  cpu_set_t original_;
  bool ok_ = false;
};

}  // namespace morvane
