/*
 * Drives whole runs over the contestants, started by a button or by the command line.
 * PostBatchMode posts WMPOSTPROCESSING, which picks the run from the switches and hands it to
 * RunBatch for output and exit status. Validation and benchmark runs go through the workbench one
 * contestant at a time, copy each record into a RunRecord, append the Report to a result file and
 * end in FinishRun. The list of completed runs kept there is what the repeat summary and the
 * validation verdict read afterwards.
 */
#include "harness/run_control.h"

#include <cctype>
#include <ostream>
#include <random>
#include <utility>

#include "harness/benchmark_verification.h"
#include "harness/failure_explanation.h"
#include "harness/noise_warnings.h"
#include "harness/repeats.h"
#include "harness/stability.h"
#include "harness/workbench.h"
#include "platform/errors.h"
#include "platform/string_replace.h"
#include "platform/processor_affinity.h"
#include "platform/text_format.h"
#include "platform/thread_priority.h"
#include "platform/thread_sample.h"

namespace morvane {

namespace {

// Restores a button caption however the run ends.
class CaptionDuringRun {
 public:
  // The caption is copied in the initializer list, before the body overwrites it. The object keeps
  // a reference, so the caption must outlive it.
  CaptionDuringRun(std::string& caption, IWorkbenchView& view) : caption_(caption), saved_(caption) {
    caption_ = "Running";
    view.Repaint();
  }
  ~CaptionDuringRun() { caption_ = saved_; }

 private:
  std::string& caption_;
  std::string saved_;
};

// Keeps the Report's follower from hearing of the lines added meanwhile.
class ReportUnfollowed {
 public:
  // The exchange leaves the Report without a follower until the destructor puts the old one back.
  // A copy of this object would restore it a second time from a moved-from function, hence no
  // copying.
  explicit ReportUnfollowed(TReport& report) : report_(report), follower_(std::exchange(report.OnLineAdded, nullptr)) {}
  ~ReportUnfollowed() { report_.OnLineAdded = std::move(follower_); }
  ReportUnfollowed(const ReportUnfollowed&) = delete;
  ReportUnfollowed& operator=(const ReportUnfollowed&) = delete;
  bool HadFollower() const noexcept { return static_cast<bool>(follower_); }

 private:
  TReport& report_;
  std::function<void(const std::string&)> follower_;
};

}  // namespace

// The letter must be given in upper case, as only the parameter is folded: "-b" and "/B" both
// match 'B', while "-BV" fails the length test. The cast is needed because toupper is undefined
// for negative char values.
bool HasSwitch(const std::vector<std::string>& parameters, char letter) {
  for (const std::string& parameter : parameters)
    if (parameter.size() == 2 && (parameter[0] == '-' || parameter[0] == '/') &&
        std::toupper(static_cast<unsigned char>(parameter[1])) == letter)
      return true;
  return false;
}

bool AsksForBatchRun(const std::vector<std::string>& parameters) {
  return HasSwitch(parameters, 'B') || HasSwitch(parameters, 'V');
}

// An empty restriction means the whole registry.
std::vector<int> RunControl::ContestantsToRun() const {
  return restriction_.empty() ? workbench_.Registry().Indices() : restriction_;
}

// Runs one step and turns running out of memory into an error that names the contestant; other
// exceptions pass through unchanged. The callers append to the result file only after all their
// steps, so a throw from here leaves the file as it was.
void RunControl::StopOnOutOfMemory(int index, const char* run_kind, const std::function<void()>& step) {
  try {
    step();
  } catch (const EOutOfMemory&) {
    throw Exception("Out of memory during the " + std::string(run_kind) + " of " +
                    workbench_.Registry()[static_cast<size_t>(index)].Name +
                    ": the run stopped and its result file was not appended to");
  }
}

void RunControl::ValidateAllButtonClick() {
  workbench_.RequireReady();
  RunRecord run;
  // The inner block ends before the file is written, so the button has its caption back by then.
  // An exception in the loop skips FinishRun, and the unfinished run is not recorded.
  run.Kind = TRunKind::Validation;
  {
    CaptionDuringRun running(workbench_.Window.ValidateAllButtonCaption, workbench_.View());
    const Validator::ExpectedResultsKept kept(workbench_.Validation);
    for (const int i : ContestantsToRun()) {
      StopOnOutOfMemory(i, "validation", [&] {
        workbench_.SelectContestant(i);
        workbench_.ValidateButtonClick();
      });
      // Copied at once, because the next contestant's validation replaces LastValidation.
      run.Validations.push_back(*workbench_.LastValidation);
      if (in_batch_ && !run.Validations.back().Passed)
        workbench_.View().Notice(FailureExplanation(run.Validations.back()));
      workbench_.View().Repaint();
    }
  }
  ResultFiles& files = workbench_.Files;
  files.AppendResultBlock(files.FValidationFileName, "validation", workbench_.Window.Report.Lines());
  run.ResultFilePath = files.LastResultFilePath;
  FinishRun(std::move(run));
}

void RunControl::BenchmarkAllButtonClick() { BenchmarkAll(ContestantsToRun(), RunRecord(), true); }

void RunControl::BenchmarkAll(const std::vector<int>& order, RunRecord run, bool tell_warnings) {
  workbench_.RequireReady();
  run.Kind = TRunKind::Benchmark;
  IWorkbenchView& view = workbench_.View();
  {
    CaptionDuringRun running(workbench_.Window.BenchmarkAllButtonCaption, view);
    // Pinned only while the contestants are timed: the result file's system
    // line counts the processors the program was started with.
    std::optional<ScopedThreadAffinity> pinned;
    if (Measurement.Processor >= 0) pinned.emplace(Measurement.Processor);
    run.PinnedProcessor = Measurement.Processor;
    // Pinning and priority come before the machine conditions are read, so that the warnings
    // describe the state in which the contestants are timed.
    const bool priority_raised = SetThreadPriorityAboveNormal() == TPriorityResult::Raised;
    run.NoiseWarnings = NoiseWarnings(ReadMachineConditions(SampleCurrentThread().Processor, priority_raised));
    if (tell_warnings)
      for (const std::string& warning : run.NoiseWarnings) view.Notice(warning);

    // Must come before the loop, since WarmUp clears the Report and would take the contestants'
    // lines with it. Index 0 names the contestant that WarmUp selects.
    StopOnOutOfMemory(0, "benchmark", [&] { WarmUp(); });
    for (const int i : order) {
      StopOnOutOfMemory(i, "benchmark", [&] {
        workbench_.SelectContestant(i);
        workbench_.BenchmarkButtonClick();
      });
      run.Benchmarks.push_back(*workbench_.LastBenchmark);
      const BenchmarkRecord& record = run.Benchmarks.back();
      if (in_batch_ && record.Stability.Unstable) view.Notice(UnstableLine(record));
      if (in_batch_ && !record.Failed && record.WrongRow >= 0) view.Notice(WrongResultLine(record));
      view.Repaint();
    }
    // Run after the last contestant, while the thread is still pinned.
    workbench_.Analysis.BenchmarkTest();
    workbench_.Analysis.AlignmentTest();
  }
  ResultFiles& files = workbench_.Files;
  files.AppendResultBlock(files.FBenchmarkFileName, "benchmark", workbench_.Window.Report.Lines());
  run.ResultFilePath = files.LastResultFilePath;
  FinishRun(std::move(run));
}

void RunControl::RepeatedBenchmarkAll() {
  IWorkbenchView& view = workbench_.View();
  const bool interleave = !Measurement.InOrder;
  // A drawn seed keeps to 63 bits, so that --seed can give it back.
  std::random_device entropy;
  // A given seed is used as it is; otherwise two 32-bit draws are joined into 64 bits and shifted
  // right by one.
  const uint64_t seed = Measurement.Seed ? *Measurement.Seed : ((uint64_t{entropy()} << 32) | entropy()) >> 1;
  if (interleave)
    view.Notice(Format("seed: %llu (the same orders again: --seed %llu)", static_cast<unsigned long long>(seed),
                       static_cast<unsigned long long>(seed)));
  // A generator of the run's own: the platform's Random feeds the test sets.
  std::mt19937_64 generator(seed);
  // Kept as an index, since the list grows during the loop and may move in memory. With 2 runs
  // completed before and 3 repeats, the summary covers the runs at 2, 3 and 4.
  const size_t first_run = completed_runs_.size();
  for (int repeat = 1; repeat <= Measurement.Repeats; ++repeat) {
    RunRecord run;
    run.Interleaved = interleave;
    run.OrderSeed = interleave ? seed : 0;
    // The one generator carries on from repeat to repeat. Seeding it again inside the loop would
    // give the same order each time.
    const std::vector<int> order = interleave ? ShuffledOrder(ContestantsToRun(), generator) : ContestantsToRun();
    // Each repeat records its noise warnings, but only the first shows them.
    BenchmarkAll(order, std::move(run), repeat == 1);
    PrintResultFilePath();
  }
  // The summary is only for printed output; without a stream the runs remain available in the list
  // of completed runs.
  if (!BatchOutput) return;
  const std::span<const RunRecord> repeats(completed_runs_.data() + first_run, completed_runs_.size() - first_run);
  for (const std::string& line : RepeatSummaryLines(RankRepeats(repeats), repeats.size())) *BatchOutput << line << '\n';
  BatchOutput->flush();
}

void RunControl::WarmUp() {
  TReport& report = workbench_.Window.Report;
  {
    // Its line goes with the clear below, so whoever follows the Report as it
    // grows (batch mode's output) is not told of it.
    const ReportUnfollowed unfollowed(report);
    workbench_.SelectContestant(0);
    workbench_.BenchmarkButtonClick();
    // Asks the saved follower, as the Report's own is null at this point.
    if (unfollowed.HadFollower())
      workbench_.View().Notice("Warm-up benchmark of " + workbench_.FunctionName() + " done; its line is not kept.");
  }
  // Also drops what the Report held before the run, so the block written at the end, and that of
  // each repeat, starts afresh.
  report.Clear();
}

void RunControl::FinishRun(RunRecord run) {
  completed_runs_.push_back(std::move(run));
  // The callback gets a reference into the list, which the next completed run may invalidate; a
  // listener that needs the record longer must copy it.
  if (OnRunFinished) OnRunFinished(completed_runs_.back());
}

void RunControl::BenchTestButtonClick() {
  workbench_.RequireReady();
  CaptionDuringRun running(workbench_.Window.BenchTestButtonCaption, workbench_.View());
  // After each pass over the contestants, the one whose registry index equals the pass number is
  // timed once more, whatever the restriction says. Five contestants give 3 * (5 + 1) = 18
  // benchmarks; no run is recorded and no file written.
  for (int pass = 1; pass <= 3; ++pass) {
    for (const int i : ContestantsToRun()) {
      workbench_.SelectContestant(i);
      workbench_.BenchmarkButtonClick();
      workbench_.View().Repaint();
    }
    workbench_.SelectContestant(pass);
    workbench_.BenchmarkButtonClick();
    workbench_.View().Repaint();
  }
}

// Times whichever contestant is selected twenty times in a row, to show how far its results
// spread.
void RunControl::SpreadTestButtonClick() {
  workbench_.RequireReady();
  for (int i = 0; i < 20; ++i) {
    workbench_.BenchmarkButtonClick();
    workbench_.View().Repaint();
  }
}

void RunControl::PostBatchMode(const std::vector<std::string>& parameters) {
  parameters_ = parameters;
  // The posted call runs later, so it reads the member copy and not the caller's list. This object
  // must still exist by then.
  if (!parameters_.empty()) workbench_.View().PostToSelf([this] { WMPOSTPROCESSING(); });
}

void RunControl::WMPOSTPROCESSING() {
  // Deleting comes first, so that a run asked for along with it starts new files. The switch alone
  // deletes without starting a batch, and 'B' wins when 'V' is given as well.
  if (HasSwitch(parameters_, 'C')) workbench_.Files.DeleteResultFiles();
  if (HasSwitch(parameters_, 'B') && Measurement.Repeats > 0)
    RunBatch([this] { RepeatedBenchmarkAll(); });
  else if (HasSwitch(parameters_, 'B'))
    RunBatch([this] {
      BenchmarkAllButtonClick();
      PrintResultFilePath();
    });
  else if (HasSwitch(parameters_, 'V'))
    RunBatch([this] {
      ValidateAllButtonClick();
      PrintResultFilePath();
      // Reached only when the validation finished, so the last completed run is the one just made.
      if (FailOnInvalid) verdict_exit_code_ = InvalidContestantsExitCode(completed_runs_.back());
    });
}

// Gives 1 and a notice listing the names when a contestant other than the platform routine failed,
// otherwise 0.
int RunControl::InvalidContestantsExitCode(const RunRecord& run) {
  std::string names;
  for (const ValidationRecord& record : run.Validations) {
    const TContestant& contestant = workbench_.Registry()[static_cast<size_t>(record.ContestantIndex)];
    // The platform routine fails by design: it stops at the first zero byte.
    if (!record.Passed && contestant.Routine != StringReplace) names += (names.empty() ? "" : ", ") + record.Name;
  }
  if (names.empty()) return 0;
  workbench_.View().Notice("Exit status 1 (--fail-on-invalid): failed validation: " + names);
  return 1;
}

void RunControl::PrintResultFilePath() {
  if (BatchOutput) *BatchOutput << workbench_.Files.LastResultFilePath << std::endl;
}

void RunControl::RunBatch(const std::function<void()>& run) {
  IWorkbenchView& view = workbench_.View();
  TReport& report = workbench_.Window.Report;
  view.Show();
  view.SetEnabled(false);
  view.ProcessMessages();
  view.SetEnabled(true);
  // Each line is flushed as it is added, so a reader of the output can follow the run while it
  // goes on.
  if (BatchOutput) report.OnLineAdded = [this](const std::string& line) { *BatchOutput << line << std::endl; };
  in_batch_ = true;
  try {
    run();
  } catch (const std::exception& error) {
    // The follower and the batch flag are taken back on both ways out, before anything else is
    // shown, so later Report lines are no longer printed.
    report.OnLineAdded = nullptr;
    in_batch_ = false;
    view.ShowError(error.what());
    view.EndProcess(1);
    return;
  }
  report.OnLineAdded = nullptr;
  in_batch_ = false;
  // A reader that went away (a closed pipe) loses the printed lines, not the
  // run: the file is written, and the exit status says what was lost.
  if (BatchOutput && !BatchOutput->flush().good()) {
    view.Notice("Standard output was closed before the run ended; the result file " +
                workbench_.Files.LastResultFilePath + " holds every line.");
    view.EndProcess(kExitOutputLost);
    return;
  }
  view.EndProcess(verdict_exit_code_);
}

}  // namespace morvane
