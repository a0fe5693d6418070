// The runs over several contestants and batch mode.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "harness/run_record.h"

namespace morvane {

class Workbench;

// A command-line switch "-X" or "/X", the letter in either case.
bool HasSwitch(const std::vector<std::string>& parameters, char letter);
// Whether the parameters start a run that ends the process (-B or -V): batch
// mode, in which nothing waits for a person.
bool AsksForBatchRun(const std::vector<std::string>& parameters);

class RunControl {
 public:
  explicit RunControl(Workbench& workbench) : workbench_(workbench) {}

  // Every contestant in registry order, then a block appended to the
  // validation file; the Report is not cleared first.
  void ValidateAllButtonClick();
  // A warm-up of contestant 0, a cleared Report, every contestant in order,
  // then a block appended to the benchmark file.
  void BenchmarkAllButtonClick();
  // Three passes over all contestants, each with one more benchmark.
  void BenchTestButtonClick();
  // 20 benchmarks of the selected contestant.
  void SpreadTestButtonClick();

  // Runs over all contestants take only these registry indices, in this
  // order (Benchmark All still warms up with contestant 0); empty for all.
  void RestrictTo(std::vector<int> indices) { restriction_ = std::move(indices); }
  std::vector<int> ContestantsToRun() const;

  // Schedules batch mode for the parameters; runs it once the event loop runs.
  void PostBatchMode(const std::vector<std::string>& parameters);
  // Batch mode: -C, then -B or -V.
  void WMPOSTPROCESSING();

  // Batch mode prints each new Report line and the result file's path here.
  std::ostream* BatchOutput = nullptr;
  // Told of every finished Validate All and Benchmark All.
  std::function<void(const RunRecord&)> OnRunFinished;
  // The runs over all contestants so far, oldest first.
  const std::vector<RunRecord>& CompletedRuns() const noexcept { return completed_runs_; }

 private:
  void RunBatch(void (RunControl::*run)());
  // Benchmark All's warm-up benchmark of contestant 0; its line is not kept.
  void WarmUp();
  void FinishRun(RunRecord run);

  Workbench& workbench_;
  std::vector<std::string> parameters_;
  std::vector<RunRecord> completed_runs_;
  std::vector<int> restriction_;
};

}  // namespace morvane
