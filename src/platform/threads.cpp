/*
 * Starts threads bound to a processor, waits for them against a deadline and releases them. Handle
 * and running thread share one TThreadState, whose ended flag is written and read under its lock.
 * Each created thread should pass through CloseThreadHandle once, since that is where it is joined
 * or detached.
 */
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/errors.h"

namespace morvane {

struct TThreadState {
  std::function<void()> routine;
  pthread_t thread{};
  std::mutex lock;
  std::condition_variable ended_signal;
  bool ended = false;
  // The running thread holds the state alive until it has signalled its end.
  TThreadHandle keep_alive;
};

namespace {

void* RunThread(void* parameter) {
  // Moving the handle out ends the state's ownership of itself; the local copy keeps it alive
  // until this function returns.
  TThreadHandle state = std::move(static_cast<TThreadState*>(parameter)->keep_alive);
  state->routine();
  {
    std::lock_guard<std::mutex> guard(state->lock);
    state->ended = true;
  }
  state->ended_signal.notify_all();
  return nullptr;
}

class ThreadAttributes {
 public:
  ThreadAttributes() {
    if (const int error = pthread_attr_init(&attributes_)) throw EOSError(error, "CreateThread");
  }
  ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
  pthread_attr_t* Get() { return &attributes_; }

 private:
  pthread_attr_t attributes_;
};

}  // namespace

TThreadHandle CreatePinnedThread(int processor, std::function<void()> routine) {
  if (processor < 0) throw EOSError(EINVAL, "SetThreadAffinityMask");
  ThreadAttributes attributes;
  // Processors count from 0, so number 5 needs a mask with room for 6.
  const int capacity = processor + 1;
  cpu_set_t* mask = CPU_ALLOC(capacity);
  if (!mask) throw EOSError(ENOMEM, "SetThreadAffinityMask");
  const size_t size = CPU_ALLOC_SIZE(capacity);
  CPU_ZERO_S(size, mask);
  CPU_SET_S(processor, size, mask);
  const int affinity_error = pthread_attr_setaffinity_np(attributes.Get(), size, mask);
  CPU_FREE(mask);
  if (affinity_error) throw EOSError(affinity_error, "SetThreadAffinityMask");

  auto state = std::make_shared<TThreadState>();
  state->routine = std::move(routine);
  // Must be set before the thread starts, because RunThread receives only a raw pointer. If
  // creation fails, the reset below breaks the cycle, which would otherwise keep the state in
  // memory for good.
  state->keep_alive = state;
  if (const int error = pthread_create(&state->thread, attributes.Get(), RunThread, state.get())) {
    state->keep_alive.reset();
    // pthread_create reports a processor outside the allowed set as EINVAL.
    throw EOSError(error, error == EINVAL ? "SetThreadAffinityMask" : "CreateThread");
  }
  return state;
}

bool WaitForAllThreads(const std::vector<TThreadHandle>& threads, uint32_t timeout_ms) {
  // One deadline serves all threads: with 100 ms, a first thread that takes 80 leaves 20 for the
  // others.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (const TThreadHandle& thread : threads) {
    if (!thread) continue;
    std::unique_lock<std::mutex> guard(thread->lock);
    if (!thread->ended_signal.wait_until(guard, deadline, [&] { return thread->ended; })) return false;
  }
  return true;
}

void CloseThreadHandle(TThreadHandle& thread) noexcept {
  if (!thread) return;
  bool ended;
  {
    std::lock_guard<std::mutex> guard(thread->lock);
    ended = thread->ended;
  }
  // The flag is set at the end of RunThread, so joining an ended thread waits only for its last
  // few steps.
  if (ended)
    pthread_join(thread->thread, nullptr);
  else
    pthread_detach(thread->thread);
  thread.reset();
}

}  // namespace morvane
