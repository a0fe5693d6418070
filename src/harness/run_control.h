// The runs over several contestants and batch mode.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/run_record.h"

namespace morvane {

class Workbench;

// Batch mode's exit status when the run finished and its file was written
// but standard output could not take its lines (a closed pipe).
inline constexpr int kExitOutputLost = 3;

// A command-line switch "-X" or "/X", the letter in either case.
bool HasSwitch(const std::vector<std::string>& parameters, char letter);
// Whether the parameters start a run that ends the process (-B or -V): batch
// mode, in which nothing waits for a person.
bool AsksForBatchRun(const std::vector<std::string>& parameters);

// How Benchmark All takes its measurements.
struct MeasurementSettings {
  // The processor the timing thread is pinned to for each Benchmark All; -1
  // keeps the affinity the program was started with.
  int Processor = -1;
  // Batch mode with -B: this many Benchmark All runs, each appending its
  // block, then a summary of every contestant's totals; 0 for one run and no
  // summary.
  int Repeats = 0;
  // With Repeats: each repeat runs the contestants in a fresh order drawn
  // from this seed (a random one when not given), or in registry order.
  std::optional<uint64_t> Seed;
  bool InOrder = false;
  // The built-in contestants' re-runs taken round-robin (loaded contestants,
  // each timed in a child process of its own, follow in their turn).
  bool RoundRobin = false;
  // The guard the benchmarks are to run with (the program gives it to the
  // Benchmarker).
  GuardSettings Guard;
};

class RunControl {
 public:
  explicit RunControl(Workbench& workbench) : workbench_(workbench) {}

  // Every contestant in registry order, then a block appended to the
  // validation file; the Report is not cleared first.
  void ValidateAllButtonClick();
  // A warm-up of contestant 0, a cleared Report, every contestant in order,
  // then a block appended to the benchmark file. Says the noise warnings
  // first; in batch mode also says each unstable result.
  void BenchmarkAllButtonClick();
  // Measurement.Repeats runs of Benchmark All in batch mode, then the summary.
  void RepeatedBenchmarkAll();
  // Three passes over all contestants, each with one more benchmark.
  void BenchTestButtonClick();
  // 20 benchmarks of the selected contestant.
  void SpreadTestButtonClick();
  // Each of these runs tells the view its progress before every contestant,
  // lets it take input there, and ends there when a stop was asked for,
  // saying so; a run that ends so appends no block to its result file.

  // Asks the run that goes on to end before its next contestant (the
  // window's Stop).
  void RequestStop() noexcept { stop_requested_ = true; }
  // Whether the last run ended on a stop.
  bool Stopped() const noexcept { return stopped_; }

  // Runs over all contestants take only these registry indices, in this
  // order (Benchmark All still warms up with contestant 0); empty for all.
  void RestrictTo(std::vector<int> indices) { restriction_ = std::move(indices); }
  // Adds index to a restriction; without one every contestant runs anyway.
  void IncludeInRestriction(int index) {
    if (!restriction_.empty()) restriction_.push_back(index);
  }
  std::vector<int> ContestantsToRun() const;

  // Schedules batch mode for the parameters; runs it once the event loop runs.
  void PostBatchMode(const std::vector<std::string>& parameters);
  // Batch mode: -C, then -B or -V.
  void WMPOSTPROCESSING();

  MeasurementSettings Measurement;

  // Batch mode with -V ends with exit status 1 when a contestant other than
  // the platform routine failed validation.
  bool FailOnInvalid = false;

  // Batch mode prints each new Report line and the result file's path here.
  std::ostream* BatchOutput = nullptr;
  // Told of every finished Validate All and Benchmark All.
  std::function<void(const RunRecord&)> OnRunFinished;
  // The runs over all contestants so far, oldest first.
  const std::vector<RunRecord>& CompletedRuns() const noexcept { return completed_runs_; }

 private:
  class Progress;

  // Runs one contestant's step; running out of memory there ends the whole
  // run with a message that names the contestant (the machine's condition,
  // not its verdict).
  void StopOnOutOfMemory(int index, const char* run_kind, const std::function<void()>& step);
  void RunBatch(const std::function<void()>& run);
  void PrintResultFilePath();
  // 1, after naming them, when contestants other than the platform routine
  // failed validation in the run; else 0.
  int InvalidContestantsExitCode(const RunRecord& run);
  // Benchmark All over the contestants in this order; run brings what the
  // caller knows about the order. False when it was stopped.
  bool BenchmarkAll(const std::vector<int>& order, RunRecord run, bool tell_warnings, Progress& progress);
  // Benchmark All's warm-up benchmark of contestant 0; its line is not kept.
  void WarmUp();
  // The built-in contestants of order timed round-robin, by registry index.
  std::map<int, BenchmarkRecord> MeasureRoundRobin(const std::vector<int>& order);
  void FinishRun(RunRecord run);

  Workbench& workbench_;
  std::vector<std::string> parameters_;
  std::vector<RunRecord> completed_runs_;
  std::vector<int> restriction_;
  bool in_batch_ = false;
  int verdict_exit_code_ = 0;
  bool stop_requested_ = false;
  bool stopped_ = false;
  // How long the last validation and the last benchmark of each contestant
  // took, for the estimate of the time a run has left.
  std::map<std::pair<TRunKind, int>, double> step_seconds_;
};

}  // namespace morvane
