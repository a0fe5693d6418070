// A probe of scripted times (and a calm scheduler) in place of the real ones
// for the lifetime of the object, so that what the guard decides follows the
// test and not the machine the test runs on.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "harness/slow_phase_probe.h"
#include "platform/thread_sample.h"

namespace morvane {

class ScriptedProbe {
 public:
  // Call k of the probe (0-based) takes times(k) nanoseconds.
  explicit ScriptedProbe(std::function<int64_t(int call)> times) : previous_(SetProbeSource(Read)) {
    script_ = std::move(times);
    calls_ = 0;
  }
  // Every call takes the same time: a calm machine.
  ScriptedProbe() : ScriptedProbe([](int) { return int64_t{1000}; }) {}
  ~ScriptedProbe() {
    SetProbeSource(previous_);
    script_ = nullptr;
  }
  ScriptedProbe(const ScriptedProbe&) = delete;
  ScriptedProbe& operator=(const ScriptedProbe&) = delete;

  static int Calls() noexcept { return calls_; }

 private:
  static int64_t Read() { return script_(calls_++); }

  inline static std::function<int64_t(int)> script_;
  inline static int calls_ = 0;
  ProbeSource previous_;
};

// A thread that is never preempted and stays on processor 0.
class CalmScheduler {
 public:
  CalmScheduler() : previous_(SetThreadSampleSource(Read)) {}
  ~CalmScheduler() { SetThreadSampleSource(previous_); }
  CalmScheduler(const CalmScheduler&) = delete;
  CalmScheduler& operator=(const CalmScheduler&) = delete;

 private:
  static bool Read(TThreadSample& sample) {
    sample = {0, 0, 0};
    return true;
  }
  ThreadSampleSource previous_;
};

}  // namespace morvane
