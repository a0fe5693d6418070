// Pinning the calling thread, and reading other work's share of a processor.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <thread>

#include "platform/errors.h"
#include "platform/machine_load.h"
#include "platform/processor_affinity.h"
#include "platform/system.h"
#include "platform/thread_sample.h"

namespace morvane {
namespace {

TEST(ProcessorAffinity, APinLastsForItsScopeAndTheThreadGetsItsProcessorsBack) {
  const std::vector<int> allowed = ProcessAffinityProcessors();
  {
    // The last allowed processor is taken because the process may be confined to a set that lacks
    // processor 0.
    ScopedThreadAffinity pinned(allowed.back());
    EXPECT_EQ(ProcessAffinityProcessors(), std::vector<int>{allowed.back()});
    // Sampled without any wait, so the thread must already run on the chosen processor when the
    // constructor returns.
    EXPECT_EQ(SampleCurrentThread().Processor, allowed.back());
  }
  EXPECT_EQ(ProcessAffinityProcessors(), allowed);
}

TEST(ProcessorAffinity, AProcessorOutsideTheAllowedSetIsRefusedAndChangesNothing) {
  const std::vector<int> allowed = ProcessAffinityProcessors();
  // A constructor that throws gets no destructor call, so nothing would undo a change made before
  // the refusal.
  EXPECT_THROW(ScopedThreadAffinity(100000), EOSError);
  EXPECT_EQ(ProcessAffinityProcessors(), allowed);
}

TEST(ThreadSample, CountsOnlyInvoluntarySwitches) {
  const TThreadSample before = SampleCurrentThread();
  sched_yield();  // a voluntary switch is not a preemption
  const TThreadSample after = SampleCurrentThread();
  EXPECT_GE(before.Processor, 0);
  // Equality cannot be asked for, since the scheduler may preempt the thread between the two
  // samples.
  EXPECT_GE(after.InvoluntarySwitches, before.InvoluntarySwitches);
}

TEST(ThreadSample, TheWaitingTimeIsTheSecondFieldOfASchedstatLine) {
  const struct {
    const char* line;
    // -1 marks a line without a usable waiting time, whether a field is missing, negative or not a
    // number. 0 is a real value: the thread has not waited.
    int64_t waiting;
  } cases[] = {
      {"2046378821 1067629 27\n", 1067629},
      {"0 0 1", 0},
      {"375681717", -1},
      {"", -1},
      {"12 -5 3", -1},
      {"abc 12 3", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(WaitingNanosecondsOf(c.line), c.waiting) << '"' << c.line << '"';
}

TEST(ThreadSample, WaitingGrowsWhileAnotherThreadHoldsTheProcessor) {
  const TThreadSample before = SampleCurrentThread();
  if (before.WaitingNanoseconds < 0) GTEST_SKIP() << "this kernel keeps no scheduler statistics";
  ScopedThreadAffinity pinned(before.Processor);
  // Both threads spin on one processor for the same stretch of wall time, so
  // the scheduler has to make this one wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  std::thread rival([&] {
    ScopedThreadAffinity same(before.Processor);
    // Spinning keeps the rival runnable; a sleeping thread would leave the processor to the other
    // one.
    while (std::chrono::steady_clock::now() < until) {
    }
  });
  while (std::chrono::steady_clock::now() < until) {
  }
  rival.join();
  const TThreadSample after = SampleCurrentThread();
  EXPECT_GT(after.WaitingNanoseconds, before.WaitingNanoseconds);
  // Neither thread gives up the processor in its loop, so sharing it takes preemption, which
  // counts as an involuntary switch.
  EXPECT_GT(after.InvoluntarySwitches, before.InvoluntarySwitches);
}

TEST(ProcessorTimes, BusyIsEverythingButIdleAndIowait) {
  // The first line sums up all processors and must not be taken for processor 0. In the cpu0 line
  // the values differ, so a field wrongly added or left out changes the result: busy is 49 and
  // total 389, without the guest fields 8 and 9.
  const char* const stat =
      "cpu  900 0 900 9000 90 0 0 0 0 0\n"
      "cpu0 10 1 20 300 40 5 6 7 8 9\n"
      "cpu1 100 0 50 1000 0 0 0 0 0 0\n"
      "cpu10 1 1 1 1 1 1 1 1 0 0\n"
      "intr 12345\n";
  const auto cpu0 = ParseProcessorTimes(stat, 0);
  ASSERT_TRUE(cpu0);
  EXPECT_EQ(cpu0->Busy, 10u + 1 + 20 + 5 + 6 + 7);  // guest time is already in user
  EXPECT_EQ(cpu0->Total, cpu0->Busy + 300 + 40);
  const auto cpu1 = ParseProcessorTimes(stat, 1);
  ASSERT_TRUE(cpu1);
  EXPECT_EQ(cpu1->Busy, 150u);
  EXPECT_EQ(ParseProcessorTimes(stat, 10)->Total, 8u) << "found by its whole label, not by cpu1";
  // A processor without a line gives an empty result, not zeros.
  EXPECT_FALSE(ParseProcessorTimes(stat, 2));
}

}  // namespace
}  // namespace morvane
