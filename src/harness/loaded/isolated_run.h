// Loaded contestants run in a process of their own. Their code is C that may
// have no unwind information, so a fault cannot be thrown back through it,
// and a stray write can damage memory no check would notice afterwards. So
// each validation and each benchmark of a loaded contestant runs in a forked
// child, which loads the library itself and sends its record back; the parent
// never runs loaded code.
//
// What the child may do is bounded on every side: it runs in a process group
// of its own that dies with the parent and is killed, grandchildren and all,
// when its work ends or its time is up; its standard output and error go to
// captures the parent reads, never to the parent's own; its record comes back
// as one checked frame on a descriptor of its own, so bytes the loaded code
// writes there are a failure, not a verdict. Anything the child does other
// than deliver that frame and exit is the contestant's failure, with a cause
// that says what happened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness/loaded/record_wire.h"
#include "harness/measure/benchmark.h"
#include "harness/core/registry.h"
#include "harness/core/run_record.h"
#include "harness/core/test_sets.h"
#include "harness/core/workbench_view.h"
#include "platform/child_process.h"

namespace morvane {

inline constexpr double kDefaultTimeLimitSeconds = 60.0;

// How a child ended when it did not deliver its message.
struct ChildFailure {
  bool Blame = false;  // the loaded code is at fault (else the harness or the system is)
  std::string Reason;
};

struct ChildResult {
  bool Delivered = false;     // Message is the child's record, checked
  char AlignmentDigit = '0';  // of the loaded routine the child bound
  std::string Message;
  ChildFailure Failure;       // why not, when not Delivered
  uint32_t Check = 0;         // the validation check the child was in last (0: none)
  bool InCall = false;        // it ended or was stopped during a call of the loaded routine
  CapturedOutput WhileLoading;  // from the library's constructors and entry function
  CapturedOutput DuringWork;    // from the rest, the routine's calls above all
};

// Runs work in a forked child and returns its message. Never raises for
// anything the child does: a fault, an exit or _exit, an abort, a hang past
// the time limit, a damaged, forged or oversized record, floating-point
// control state left changed, child processes left running or output during
// the work give Delivered false and a Failure whose Reason says what
// happened (Blame set unless the harness failed). Raises only when no child
// could be started.
ChildResult RunInOwnProcess(const std::function<ChildMessage()>& work, double time_limit_seconds);

// In the child: loads the library of contestant and binds its routine; the
// child gives up when it is not there any more. What the library prints
// meanwhile counts as printed while loading.
void BindLoadedContestant(const TContestant& contestant);
// In the child: marks the start and the end of code that loads a library;
// BindLoadedContestant does both.
void BeginLoadingInChild();
void EndLoadingInChild();

// Where a validation in the child says which check it is in.
volatile uint32_t* CheckInProgressInChild();

class IsolatedRunner {
 public:
  // Seconds one validation or one benchmark of a loaded contestant may take.
  double TimeLimitSeconds = kDefaultTimeLimitSeconds;

  // The validation checks in a child. Error-trap message boxes the child would
  // have shown go to view, and so does what the contestant printed; the
  // child's random draws carry over to this process.
  ValidationRecord Validate(const TContestant& contestant, int index, const TestSets& tests, const bool& error_trap_on,
                            IWorkbenchView& view) const;
  // Both sub-benchmarks in a child, timed by a copy of benchmarker; the
  // last result comes back into destination, the child's probe times into
  // benchmarker's calibration.
  BenchmarkRecord Benchmark(const TContestant& contestant, int index, Benchmarker& benchmarker,
                            std::string& destination, IWorkbenchView& view) const;
};

// The notice that shows what a child wrote ("NAME printed during its
// validation: ..."), control bytes escaped; empty when it wrote nothing.
std::string OutputNotice(const std::string& who, const std::string& when, const CapturedOutput& output);

}  // namespace morvane
