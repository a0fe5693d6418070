// Short-lived threads pinned to one logical processor each: the affinity is part
// of the creation attributes, so the routine never runs anywhere else. A thread
// that outlives its handle cleans up after itself when it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace morvane {

struct TThreadState;
using TThreadHandle = std::shared_ptr<TThreadState>;

// Starts routine on logical processor `processor` (a processor number as the
// affinity mask counts it). Raises EOSError when the thread cannot be created
// on that processor.
TThreadHandle CreatePinnedThread(int processor, std::function<void()> routine);

// Waits until every thread has ended, at most timeout_ms for all of them
// together; false when the time ran out first.
bool WaitForAllThreads(const std::vector<TThreadHandle>& threads, uint32_t timeout_ms);

// Gives up the handle: an ended thread is joined, a running one is detached and
// frees its resources when it ends. The handle is reset.
void CloseThreadHandle(TThreadHandle& thread) noexcept;

}  // namespace morvane
