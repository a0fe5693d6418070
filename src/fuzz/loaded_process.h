// A loaded contestant's work in a process of its own, watched so that when the
// process ends early the host knows which case it was running and how far it
// got: the process marks each call of the loaded routine in memory it shares
// with the host, a watchdog thread ends a call that overruns the time limit,
// exit() is caught (as in every loaded contestant's process) before the host's
// own clean-up runs in a half-done process, and an abort after a call is told
// apart from one during it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contestants/contract.h"
#include "harness/loaded/isolated_run.h"
#include "harness/core/registry.h"
#include "platform/errors.h"

namespace morvane {

enum class CallStage : int {
  kIdle,      // no case yet, or between cases
  kInCall,    // the loaded routine runs
  kChecking,  // the host's code works on a case: its inputs, its result
  kFinished,  // the work is done; what follows is the message home
};

// Lives in memory shared with the host; the child writes, the host reads once
// the child has ended.
struct CallWatch {
  std::atomic<CallStage> Stage{CallStage::kIdle};
  std::atomic<uint64_t> Calls{0};  // calls begun, the watchdog's clock
  std::atomic<uint64_t> CaseIndex{0};
  std::atomic<TReplaceFlags> Flags{0};
  std::atomic<bool> Aborted{false};   // abort() while the host checked a case
  std::atomic<bool> TimedOut{false};  // the watchdog ended a call

  bool InCase() const noexcept { return Stage == CallStage::kInCall || Stage == CallStage::kChecking; }
};

// The routine to give a CaseRunner in the watched process: the loaded
// contestant's, with each call marked in the watch.
TMorvaneFunction WatchedLoadedRoutine();

// The host's threads that run alongside watched processes. A thread's start
// and end take locks of their own (the sanitizers' allocator and thread
// registry among them) that a fork must not find taken: a fork waits until
// every thread has started, and no thread ends before all are done.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  ~WorkerThreads() { JoinAll(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts work on a thread of its own; call while holding a ForkPause,
  // and WaitUntilStarted before letting it go.
  void Start(std::function<void()> work);
  void WaitUntilStarted();
  // Whether some work has not returned yet.
  bool Running() const noexcept { return running_ > 0; }
  void JoinAll();

 private:
  std::vector<std::thread> threads_;
  std::atomic<size_t> started_{0};
  std::atomic<size_t> running_{0};
  std::mutex mutex_;
  std::condition_variable released_;
  bool done_ = false;
};

// How the watched work ended.
struct WatchedEnd {
  bool Finished = false;  // the work ran to its end; Message is what it returned
  std::string Message;
  std::string Cause;      // otherwise: what ended the process, one line
  bool TimedOut = false;  // a call overran the time limit
};

// Runs work in a process of its own that has bound contestant's library,
// with watch following its calls, each of which may take call_limit_seconds.
// Never raises for what the loaded code does.
WatchedEnd RunWatched(const TContestant& contestant, CallWatch& watch, double call_limit_seconds,
                       double process_limit_seconds, const std::function<ChildMessage()>& work);

// "its call did not return within 5 s (the time limit, see --time-limit)".
std::string CallTimeLimitText(double seconds);

}  // namespace morvane
