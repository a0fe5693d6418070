// Fuzzing contestants loaded from libraries. Their code may fault without
// unwind information or damage memory, so it runs only in child processes
// (see loaded_process.h). Each contestant has lanes: host threads that each
// keep one child at work. The children of a contestant take cases one at a
// time from a counter they share, so a child ended by the loaded code ends
// only the case it was running: the host counts that case as failed, with
// what ended the process, and starts another child on the cases after it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz/case_tally.h"
#include "fuzz/loaded_process.h"
#include "platform/child_process.h"
#include "harness/core/registry.h"

namespace morvane {

struct LoadedBudget {
  uint64_t Seed = 0;
  uint64_t CaseLimit = 0;  // cases 0 to CaseLimit - 1 at most
  std::chrono::steady_clock::time_point Deadline;
  double CallLimitSeconds = 60;
  unsigned Lanes = 1;
};

// One loaded contestant fuzzed in Lanes child processes at a time.
class LoadedFuzzing {
 public:
  LoadedFuzzing(const TContestant& contestant, const LoadedBudget& budget);
  ~LoadedFuzzing();
  LoadedFuzzing(const LoadedFuzzing&) = delete;
  LoadedFuzzing& operator=(const LoadedFuzzing&) = delete;

  // Starts the lanes on threads, which must end before this object does.
  void Start(WorkerThreads& threads);

  // While it runs: what is done so far.
  uint64_t CasesDone() const noexcept;
  uint64_t Failures() const noexcept;

  // Once the lanes are done: the count and the first failing case.
  ContestantTally Tally() const;
  // Why the contestant could not be fuzzed on, empty when nothing stopped it.
  const std::string& Error() const noexcept { return error_; }
  // Whether a call overran the time limit, which also stopped the fuzzing.
  bool TimedOut() const noexcept;

 private:
  struct Board;
  struct Lane;

  void RunLane(Lane& lane);
  void FuzzInChild(Lane& lane) const;
  bool Exhausted() const;

  const TContestant contestant_;
  const LoadedBudget budget_;
  std::unique_ptr<SharedObjects<Board>> board_;
  std::unique_ptr<SharedObjects<Lane>> lanes_;
  std::mutex error_mutex_;
  std::string error_;
};

// One case run once, in a process of its own: a fault, an exit or a hang ends
// only that process and comes back as the failure.
struct LoadedOutcome {
  CallOutcome Outcome;
  bool TimedOut = false;
};
LoadedOutcome RunLoadedCase(const TContestant& contestant, const FuzzCase& fuzz_case, const std::string& expected,
                             double call_limit_seconds);

}  // namespace morvane
