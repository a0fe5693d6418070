// Raising the calling thread's scheduling priority one step above normal.
#pragma once

namespace morvane {

enum class TPriorityResult { Raised, NotPermitted };

// Lowers the calling thread's nice value one step below the process's normal
// value (idempotent: calling it again keeps the same level). NotPermitted when
// the system refuses for lack of privilege; any other failure raises
// "SetThreadPriority to THREAD_PRIORITY_ABOVE_NORMAL failed".
TPriorityResult SetThreadPriorityAboveNormal();

}  // namespace morvane
