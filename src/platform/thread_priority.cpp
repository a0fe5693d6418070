/*
 * Raises the calling thread one nice step above a baseline taken at the first call, so repeated
 * calls do not climb further.
 */
#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"

namespace morvane {

TPriorityResult SetThreadPriorityAboveNormal() {
  // The level "normal" is the process's nice value when first asked.
  static const int normal_nice = [] {
    errno = 0;
    return getpriority(PRIO_PROCESS, 0);
  }();
  // Linux keeps nice values per thread, so passing the thread id leaves the other threads alone.
  const auto thread_id = static_cast<id_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, thread_id, normal_nice - 1) == 0) return TPriorityResult::Raised;
  if (errno == EACCES || errno == EPERM) return TPriorityResult::NotPermitted;
  throw Exception("SetThreadPriority to THREAD_PRIORITY_ABOVE_NORMAL failed");
}

}  // namespace morvane
