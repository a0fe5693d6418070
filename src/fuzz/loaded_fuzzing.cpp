#include "fuzz/loaded_fuzzing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "fuzz/case_generator.h"

namespace morvane {

namespace {

using Clock = std::chrono::steady_clock;

// Beyond the calls' own limit, what binding the library and the host's work
// around the calls may take before the process is given up.
constexpr double kProcessAllowanceSeconds = 60;
// A child of a budget without a deadline may run this long.
constexpr double kNoDeadlineSeconds = 365.0 * 24 * 3600;

}  // namespace

// What the children of one contestant share with the host.
struct LoadedFuzzing::Board {
  std::atomic<uint64_t> NextCase{0};
  std::atomic<uint64_t> Cases{0};
  std::atomic<uint64_t> Failures{0};
  std::atomic<bool> Stop{false};
  std::atomic<bool> TimedOut{false};
};

// One lane: the watch of its current child, whether the child has counted
// the case it is on, and the lane's failing case of lowest index, written by
// its children and, for the case that ended one, by the host.
struct LoadedFuzzing::Lane {
  CallWatch Watch;
  std::atomic<bool> CaseCounted{false};
  std::atomic<bool> CaseFailed{false};
  uint64_t FirstIndex = std::numeric_limits<uint64_t>::max();
  TReplaceFlags FirstFlags = 0;
  char FirstFailure[480] = {};

  void Remember(uint64_t index, TReplaceFlags flags, const std::string& failure) {
    if (index >= FirstIndex) return;
    FirstIndex = index;
    FirstFlags = flags;
    const size_t length = std::min(failure.size(), sizeof(FirstFailure) - 1);
    std::memcpy(FirstFailure, failure.data(), length);
    FirstFailure[length] = '\0';
  }
};

LoadedFuzzing::LoadedFuzzing(const TContestant& contestant, const LoadedBudget& budget)
    : contestant_(contestant),
      budget_(budget),
      board_(std::make_unique<SharedObjects<Board>>(1)),
      lanes_(std::make_unique<SharedObjects<Lane>>(std::max(1u, budget.Lanes))) {}

LoadedFuzzing::~LoadedFuzzing() = default;

void LoadedFuzzing::Start(WorkerThreads& threads) {
  for (unsigned i = 0; i < std::max(1u, budget_.Lanes); ++i) threads.Start([this, i] { RunLane((*lanes_)[i]); });
}

uint64_t LoadedFuzzing::CasesDone() const noexcept { return (*board_)[0].Cases; }
uint64_t LoadedFuzzing::Failures() const noexcept { return (*board_)[0].Failures; }
bool LoadedFuzzing::TimedOut() const noexcept { return (*board_)[0].TimedOut; }

bool LoadedFuzzing::Exhausted() const {
  const Board& board = (*board_)[0];
  return board.Stop || board.NextCase >= budget_.CaseLimit || Clock::now() >= budget_.Deadline;
}

void LoadedFuzzing::FuzzInChild(Lane& lane) const {
  Board& board = (*board_)[0];
  CallWatch& watch = lane.Watch;
  // Never freed: the process ends with the work, and freeing after a routine
  // damaged the heap would only fault. Until then the case stays the one
  // being checked, so that such a fault is still tied to it.
  auto* runner = new CaseRunner;
  while (!board.Stop && Clock::now() < budget_.Deadline) {
    const uint64_t index = board.NextCase.fetch_add(1);
    if (index >= budget_.CaseLimit) return;
    lane.CaseCounted = false;
    lane.CaseFailed = false;
    watch.CaseIndex = index;
    watch.Stage = CallStage::kChecking;
    const FuzzCase generated = GenerateCase(budget_.Seed, index);
    Expectations expectations(generated);
    const auto failure = RunUnderEveryFlags(*runner, WatchedLoadedRoutine(), OracleKind::kReference, generated,
                                            expectations, [&](TReplaceFlags flags) { watch.Flags = flags; });
    if (failure) {
      ++board.Failures;
      lane.Remember(index, failure->Case.Flags, failure->Failure);
      lane.CaseFailed = true;
    }
    ++board.Cases;
    lane.CaseCounted = true;
  }
}

void LoadedFuzzing::RunLane(Lane& lane) {
  Board& board = (*board_)[0];
  std::optional<ForkPause> pause(std::in_place);  // see ForkPause: over all but the forks
  const std::function<ChildMessage()> fuzz = [this, &lane] {
    FuzzInChild(lane);
    return ChildMessage();
  };
  while (!Exhausted()) {
    const double process_limit =
        budget_.Deadline == Clock::time_point::max()
            ? kNoDeadlineSeconds
            : std::chrono::duration<double>(budget_.Deadline - Clock::now()).count() + budget_.CallLimitSeconds +
                  kProcessAllowanceSeconds;
    pause.reset();
    const WatchedEnd end = RunWatched(contestant_, lane.Watch, budget_.CallLimitSeconds, process_limit, fuzz);
    pause.emplace();
    if (end.Finished) return;
    if (!lane.Watch.InCase()) {
      // Nothing of a case to blame: the library, or the host's work around it.
      board.Stop = true;
      const std::lock_guard<std::mutex> lock(error_mutex_);
      if (error_.empty()) error_ = end.Cause;
      return;
    }
    // The case it was on, or the last it checked when the end came after.
    if (!lane.CaseCounted) ++board.Cases;
    if (!lane.CaseFailed) {
      ++board.Failures;
      lane.Remember(lane.Watch.CaseIndex, lane.Watch.Flags, end.Cause);
    }
    if (end.TimedOut) {
      // Every further case might wait as long again.
      board.TimedOut = true;
      board.Stop = true;
    }
  }
}

ContestantTally LoadedFuzzing::Tally() const {
  const Board& board = (*board_)[0];
  ContestantTally tally;
  tally.Cases = board.Cases;
  tally.Failures = board.Failures;
  for (unsigned i = 0; i < std::max(1u, budget_.Lanes); ++i) {
    const Lane& lane = (*lanes_)[i];
    if (lane.FirstIndex >= tally.FirstIndex) continue;
    tally.FirstIndex = lane.FirstIndex;
    tally.FirstCase = GenerateCase(budget_.Seed, lane.FirstIndex);
    tally.FirstCase.Flags = lane.FirstFlags;
    tally.FirstFailure = lane.FirstFailure;
  }
  return tally;
}

LoadedOutcome RunLoadedCase(const TContestant& contestant, const FuzzCase& fuzz_case, const std::string& expected,
                             double call_limit_seconds) {
  const SharedObjects<CallWatch> watch(1);
  const WatchedEnd end =
      RunWatched(contestant, watch[0], call_limit_seconds, call_limit_seconds + kProcessAllowanceSeconds, [&] {
        CaseRunner runner;
        const CallOutcome outcome = runner.Run(WatchedLoadedRoutine(), fuzz_case, expected);
        ChildMessage message;
        message.PutNumber(outcome.Failed);
        message.PutText(outcome.Failure);
        message.PutNumber(outcome.HasActual);
        message.PutText(outcome.Actual);
        return message;
      });
  if (!end.Finished) return {{true, end.Cause, false, ""}, end.TimedOut};
  try {
    ChildMessageReader reader(end.Message);
    CallOutcome outcome;
    outcome.Failed = reader.Number() != 0;
    outcome.Failure = reader.Text();
    outcome.HasActual = reader.Number() != 0;
    outcome.Actual = reader.Text();
    return {outcome, false};
  } catch (const std::exception& error) {
    return {{true, error.what(), false, ""}, false};
  }
}

}  // namespace morvane
