// Loaded contestants run in a process of their own. Their code is C that may
// have no unwind information, so a fault cannot be thrown back through it,
// and a stray write can damage memory no check would notice afterwards. So
// each validation and each benchmark of a loaded contestant runs in a forked
// child, which loads the library itself and sends its record back over a
// pipe; the parent never runs loaded code, and kills a child that outlives
// its time limit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness/benchmark.h"
#include "harness/registry.h"
#include "harness/run_record.h"
#include "harness/test_sets.h"
#include "harness/workbench_view.h"

namespace morvane {

inline constexpr double kDefaultTimeLimitSeconds = 60.0;

// What a child sends: plain bytes with lengths in front of texts.
class ChildMessage {
 public:
  void PutNumber(int64_t value);
  void PutText(const std::string& text);
  const std::string& Bytes() const noexcept { return bytes_; }

 private:
  std::string bytes_;
};

// Reads a child's message back; raises on a message cut short.
class ChildMessageReader {
 public:
  explicit ChildMessageReader(const std::string& bytes) : bytes_(bytes) {}
  int64_t Number();
  std::string Text();

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

// How a child ended when it did not deliver its message.
struct ChildFailure {
  bool Blame = false;  // the loaded code is at fault (else the harness is)
  std::string Reason;
};

// Runs work in a forked child with loaded-code faults reported instead of
// thrown, and returns its message. A child that overruns the time limit is
// killed; a fault, a broken promise or an end during the loaded call gives a
// ChildFailure with Blame set; an end of the child anywhere else raises.
struct ChildResult {
  bool Delivered = false;
  char AlignmentDigit = '0';  // of the loaded routine the child bound
  std::string Message;
  ChildFailure Failure;
};
ChildResult RunInOwnProcess(const std::function<ChildMessage()>& work, double time_limit_seconds);

// Loads the library of contestant in the calling child and binds its
// routine; the child gives up when it is not there any more.
void BindLoadedContestant(const TContestant& contestant);

class IsolatedRunner {
 public:
  // Seconds one validation or one benchmark of a loaded contestant may take.
  double TimeLimitSeconds = kDefaultTimeLimitSeconds;

  // The sixteen checks in a child. Error-trap message boxes the child would
  // have shown go to view; the child's random draws carry over to this process.
  ValidationRecord Validate(const TContestant& contestant, int index, const TestSets& tests, const bool& error_trap_on,
                            IWorkbenchView& view) const;
  // Both sub-benchmarks in a child, timed by a copy of benchmarker; its
  // ticks and the last result come back into benchmarker and destination.
  BenchmarkRecord Benchmark(const TContestant& contestant, int index, Benchmarker& benchmarker,
                            std::string& destination) const;
};

}  // namespace morvane
