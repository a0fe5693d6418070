// Counting under Callgrind itself, on a small registry: this test program is
// the child that Valgrind starts, so the test takes a few seconds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <tuple>

#include "count/count_run.h"
#include "count/counted_calls.h"
#include "support/test_contestants.h"

namespace morvane {
namespace {

constexpr int kLoopIterations = 1000;
// Two instructions an iteration (decrement, branch back).
constexpr uint64_t kLoopInstructions = 2 * kLoopIterations;

// The reference's result after a loop of Iterations rounds; the code around
// the loop is the same for every count, so counts differ by the loop alone.
template <int Iterations>
void LoopedReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags,
                   ByteString& Result) {
  int counter;
  asm volatile(
      "mov %1, %0\n\t"
      "test %0, %0\n\t"
      "jz 2f\n"
      "1:\n\t"
      "dec %0\n\t"
      "jnz 1b\n"
      "2:"
      : "=&r"(counter)
      : "i"(Iterations)
      : "cc");
  CorrectReplace(S, OldPattern, NewPattern, Flags, Result);
}

// Does nothing, like the baseline.
void IdleReplace(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString&) {
  asm volatile("");
}

ContestantRegistry SmallRegistry() {
  return ContestantRegistry({{"Idle", IdleReplace, "portable", ""},
                             {"Plain", LoopedReplace<0>, "portable", ""},
                             {"Slowed", LoopedReplace<kLoopIterations>, "portable", ""},
                             Throwing(),
                             Faulting()});
}

constexpr CountPlan kPlan{8, true};
// Tells the child which contestant to count.
constexpr const char kIndexVariable[] = "MORVANE_COUNT_TEST_INDEX";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

TEST(CountUnderCallgrind, ALoopOfKnownLengthShowsInTheCountAndAnIdleRoutineCountsNothing) {
  if (kUnderAddressSanitizer)
    GTEST_SKIP() << "Valgrind cannot run a program built with AddressSanitizer; the release build runs this test";
  const ContestantRegistry registry = SmallRegistry();
  if (RunningOnValgrind()) {  // the child this test started: count its contestant, say so, and end here
    RunCountChild(registry, {std::atoi(std::getenv(kIndexVariable))}, kPlan, 60, std::cout);
    std::cout.flush();
    _exit(0);
  }
  const std::string valgrind = FindValgrind();
  if (valgrind.empty()) GTEST_SKIP() << "Valgrind is not installed; scripts/setup.sh installs it";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string only_this_test = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // One contestant a process, as the program counts: what ran before in a
  // process changes what its allocations cost.
  const CountChildCommand child = [&](const TContestant&, int index) {
    setenv(kIndexVariable, std::to_string(index).c_str(), 1);
    return std::vector<std::string>{self, only_this_test};
  };
  std::vector<std::string> progress;
  const CountTable table = CountContestants(valgrind, registry, registry.Indices(), kPlan, child,
                                            [&](const std::string& line) { progress.push_back(line); });
  ASSERT_EQ(table.Contestants.size(), 5u);
  EXPECT_EQ(progress.front(), "counting Idle (1 of 5)");
  EXPECT_EQ(progress.size(), 6u);
  EXPECT_EQ(table.Tool.rfind("callgrind-", 0), 0u) << table.Tool;
  const ContestantCounts& idle = table.Contestants[0];
  const ContestantCounts& plain = table.Contestants[1];
  const ContestantCounts& slowed = table.Contestants[2];
  for (const ContestantCounts* counts : {&idle, &plain, &slowed}) ASSERT_FALSE(counts->Failed) << counts->Error;

  // The harness's part of each call is gone: a routine that does nothing counts no instruction.
  EXPECT_EQ(idle.Sub1.Events.Ir, 0u);
  EXPECT_EQ(idle.Sub2.Events.Ir, 0u);
  EXPECT_GT(plain.Sub1.Events.Ir, 0u);
  EXPECT_EQ(plain.Sub1.Calls, 8 * BENCHMARKTESTNOSPLIT);

  // The loop's instructions, exactly, in every call of every section.
  for (const auto& [what, plain_calls, slowed_calls] :
       {std::tuple{"sub-benchmark 1", plain.Sub1, slowed.Sub1}, std::tuple{"sub-benchmark 2", plain.Sub2, slowed.Sub2}}) {
    EXPECT_EQ(slowed_calls.Events.Ir - plain_calls.Events.Ir, kLoopInstructions * static_cast<uint64_t>(plain_calls.Calls))
        << what;
    const double extra_cycles = slowed_calls.PerCall(slowed_calls.EstimatedCycles()) - plain_calls.PerCall(plain_calls.EstimatedCycles());
    EXPECT_NEAR(extra_cycles, static_cast<double>(kLoopInstructions), 0.01 * kLoopInstructions) << what;
  }
  ASSERT_EQ(slowed.Rows.size(), 4u * BENCHMARKTESTNOMAX);
  ASSERT_EQ(idle.Rows.size(), 4u * BENCHMARKTESTNOMAX);
  for (size_t entry = 0; entry < slowed.Rows.size(); ++entry) {
    EXPECT_EQ(slowed.Rows[entry].Events.Ir - plain.Rows[entry].Events.Ir, kLoopInstructions * kPlan.CallsPerRow())
        << "row " << entry / 4 << " flags " << entry % 4;
    EXPECT_EQ(idle.Rows[entry].Events.Ir, 0u) << "row " << entry / 4 << " flags " << entry % 4;
  }

  // A contestant that raises, or faults, is failed with its message; the others were counted all the same.
  EXPECT_TRUE(table.Contestants[3].Failed);
  EXPECT_EQ(table.Contestants[3].Error, kContestantFailure);
  EXPECT_TRUE(table.Contestants[4].Failed);
  EXPECT_EQ(table.Contestants[4].Error.rfind("Access violation at address ", 0), 0u) << table.Contestants[4].Error;
}

}  // namespace
}  // namespace morvane
