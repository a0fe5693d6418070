#include "fuzz/loaded_process.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "harness/core/loaded_call.h"

namespace morvane {

namespace {

using Clock = std::chrono::steady_clock;

// How often the watchdog looks: the time limit is kept to within this.
constexpr auto kWatchdogPoll = std::chrono::milliseconds(20);

// The watch of the process this is, in a watched child only.
CallWatch* watched = nullptr;

void WatchedRoutine(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                    TReplaceFlags Flags, ByteString& Result) {
  watched->Calls.fetch_add(1, std::memory_order_relaxed);
  watched->Stage = CallStage::kInCall;
  struct BackToChecking {
    ~BackToChecking() { watched->Stage = CallStage::kChecking; }
  } back_to_checking;
  LoadedRoutine(S, OldPattern, NewPattern, Flags, Result);
}

// glibc aborts when it finds its heap damaged; after a call, while the host's
// code checks its result, that is the routine's damage. The abort goes on.
void OnAbort(int) {
  if (watched && watched->Stage == CallStage::kChecking) watched->Aborted = true;
}

void InstallAbortHandler() {
  struct sigaction action {};
  action.sa_handler = OnAbort;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGABRT, &action, nullptr);
}

// Ends the process with the time limit's message when one call runs longer,
// and when the host's work between two calls does, which only a damaged heap
// can make it do.
class Watchdog {
 public:
  Watchdog(CallWatch& watch, double limit_seconds)
      : thread_([this, &watch, limit_seconds] { Watch(watch, limit_seconds); }) {}
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch(CallWatch& watch, double limit_seconds) {
    // Made before a call can hang or damage the heap.
    const std::string in_call = CallTimeLimitText(limit_seconds);
    const std::string after_call = StalledText(limit_seconds);
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit_seconds));
    uint64_t seen = 0;
    CallStage seen_stage = CallStage::kIdle;
    Clock::time_point since;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kWatchdogPoll, [this] { return stop_; })) {
      const CallStage stage = watch.Stage;
      const uint64_t calls = watch.Calls;
      const Clock::time_point now = Clock::now();
      if (stage != CallStage::kInCall && stage != CallStage::kChecking) {
        seen = 0;
      } else if (calls != seen || stage != seen_stage) {
        seen = calls;
        seen_stage = stage;
        since = now;
      } else if (now - since >= limit) {
        watch.TimedOut = stage == CallStage::kInCall;
        AbandonLoadedCall(stage == CallStage::kInCall ? in_call : after_call);
      }
    }
  }

  static std::string StalledText(double seconds) {
    char text[112];
    std::snprintf(text, sizeof(text), "its process stalled for %g s after its call (a damaged heap does that)", seconds);
    return text;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

std::string Cause(const CallWatch& watch, const ChildResult& child, const std::string& raised) {
  if (watch.Aborted && watch.Stage == CallStage::kChecking) return "damaged the heap: the process aborted after its call";
  if (!raised.empty())
    return watch.Stage == CallStage::kChecking ? "its process ended after its call: " + raised : raised;
  if (!child.Delivered && !child.Failure.Reason.empty()) return child.Failure.Reason;
  // An _exit of the loaded code: the runner has no words for it.
  return watch.Stage == CallStage::kInCall ? "ended its process during its call"
                                        : "its process ended before its work was done";
}

}  // namespace

TMorvaneFunction WatchedLoadedRoutine() { return WatchedRoutine; }

std::string CallTimeLimitText(double seconds) {
  char text[96];
  std::snprintf(text, sizeof(text), "its call did not return within %g s (the time limit, see --time-limit)", seconds);
  return text;
}

void WorkerThreads::Start(std::function<void()> work) {
  ++running_;
  threads_.emplace_back([this, work = std::move(work)] {
    ++started_;
    work();
    --running_;
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [this] { return done_; });
  });
}

void WorkerThreads::WaitUntilStarted() {
  while (started_ < threads_.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WorkerThreads::JoinAll() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  released_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

WatchedEnd RunWatched(const TContestant& contestant, CallWatch& watch, double call_limit_seconds,
                       double process_limit_seconds, const std::function<ChildMessage()>& work) {
  watch.Stage = CallStage::kIdle;
  watch.Calls = 0;
  watch.Aborted = false;
  watch.TimedOut = false;
  // Everything this thread allocates happens under a pause; RunInOwnProcess
  // holds its own.
  std::optional<ForkPause> pause(std::in_place);
  const std::function<ChildMessage()> in_child = [&] {
    watched = &watch;
    InstallAbortHandler();
    BindLoadedContestant(contestant);
    ChildMessage message;
    {
      const Watchdog watchdog(watch, call_limit_seconds);
      message = work();
    }
    watch.Stage = CallStage::kFinished;
    return message;
  };
  ChildResult child;
  std::string raised;
  pause.reset();
  try {
    child = RunInOwnProcess(in_child, process_limit_seconds);
  } catch (const std::exception& error) {
    pause.emplace();
    raised = error.what();
  }
  if (!pause) pause.emplace();
  WatchedEnd end;
  if (raised.empty() && child.Delivered && watch.Stage == CallStage::kFinished) {
    end.Finished = true;
    end.Message = std::move(child.Message);
    return end;
  }
  end.TimedOut = watch.TimedOut;
  end.Cause = Cause(watch, child, raised);
  return end;
}

}  // namespace morvane
