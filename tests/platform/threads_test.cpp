/*
 * Runs real threads through creation, waiting and closing of their handles. Work reports back
 * through variables the closures capture: by reference where the test waits for the threads to
 * end, by shared pointer where a thread may outlast the wait.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <future>
#include <memory>

#include "platform/errors.h"
#include "platform/system.h"

namespace morvane {

namespace {

TEST(PinnedThreads, RunOnlyOnTheirProcessor) {
  const std::vector<int> processors = ProcessAffinityProcessors();
  // Sized before any thread starts, so elements don't move and each thread writes only its own; -1
  // marks a thread that never reported.
  std::vector<int> seen(processors.size(), -1);
  std::vector<TThreadHandle> threads;
  for (size_t i = 0; i < processors.size(); ++i)
    threads.push_back(CreatePinnedThread(processors[i], [&seen, i] { seen[i] = sched_getcpu(); }));
  ASSERT_TRUE(WaitForAllThreads(threads, 1000));
  for (TThreadHandle& thread : threads) CloseThreadHandle(thread);
  EXPECT_EQ(seen, processors);
  // Closing takes the handle by reference and leaves it null.
  EXPECT_EQ(threads.front(), nullptr);
}

TEST(PinnedThreads, AProcessorOutsideTheMaskIsRefused) {
  const std::vector<int> processors = ProcessAffinityProcessors();
  bool ran = false;
  EXPECT_THROW(CreatePinnedThread(processors.back() + 4096, [&ran] { ran = true; }), EOSError);
  EXPECT_FALSE(ran);
}

// A thread that is still running when the wait gives up keeps what it holds
// alive after its handle is closed, and ends on its own.
TEST(PinnedThreads, TimedOutThreadOutlivesItsHandle) {
  // The closure copies these shared pointers, so the thread's state doesn't depend on this
  // function's locals.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto slot = std::make_shared<std::atomic<int>>(0);
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> finished_signal = finished->get_future();
  std::vector<TThreadHandle> threads{
      CreatePinnedThread(ProcessAffinityProcessors().front(), [released, slot, finished] {
        released.wait();
        slot->store(1);
        finished->set_value();
      })};
  EXPECT_FALSE(WaitForAllThreads(threads, 20));
  CloseThreadHandle(threads[0]);
  // Still 0, because the thread stays blocked until the promise below is fulfilled.
  EXPECT_EQ(slot->load(), 0);
  release->set_value();
  ASSERT_EQ(finished_signal.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(slot->load(), 1);
}

}  // namespace

}  // namespace morvane
