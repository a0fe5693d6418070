/*
 * Sets the calling thread's processor mask, and builds on that a scope guard that remembers the
 * earlier mask and restores it.
 */
#include "platform/processor_affinity.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>

#include "platform/errors.h"
#include "platform/system.h"

namespace morvane {

void SetThreadAffinity(const std::vector<int>& processors) {
  // Sized for the highest processor named: number 2000 needs 2001 bits, more than a fixed
  // cpu_set_t of 1024 holds.
  const int capacity = std::max(CPU_SETSIZE, processors.empty() ? 0 : *std::max_element(processors.begin(), processors.end()) + 1);
  cpu_set_t* mask = CPU_ALLOC(capacity);
  if (!mask) throw EOSError(ENOMEM, "sched_setaffinity");
  const size_t size = CPU_ALLOC_SIZE(capacity);
  CPU_ZERO_S(size, mask);
  for (const int processor : processors)
    if (processor >= 0) CPU_SET_S(processor, size, mask);
  const int result = sched_setaffinity(0, size, mask);
  // Saved before CPU_FREE, which may change errno.
  const int error = errno;
  CPU_FREE(mask);
  if (result != 0) throw EOSError(error, "sched_setaffinity");
}

// The initializer reads the old mask before the body narrows it; the other order would save the
// pinned mask.
ScopedThreadAffinity::ScopedThreadAffinity(int processor) : previous_(ProcessAffinityProcessors()) {
  SetThreadAffinity({processor});
}

ScopedThreadAffinity::~ScopedThreadAffinity() {
  try {
    SetThreadAffinity(previous_);
  } catch (...) {
    // Widening back to a set the thread already had cannot be refused.
  }
}

}  // namespace morvane
