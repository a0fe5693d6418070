/*
 * Runs contestants one after another for the window's buttons and for batch mode. A run draws up a
 * plan of contestant indices and hands it to a Progress, whose Next is called before each
 * contestant: it books the step just ended, lets the view take input and says whether to go on.
 * Validate All and Benchmark All then append the Report to a result file and store a RunRecord
 * through FinishRun; Bench Test and Spread Test do neither. In batch mode RunBatch wraps the
 * chosen run, echoes Report lines and turns the outcome into an exit status.
 */
#include "harness/workbench/run_control.h"

#include <cctype>
#include <chrono>
#include <ostream>
#include <random>
#include <utility>

#include "harness/validate/benchmark_verification.h"
#include "harness/validate/failure_explanation.h"
#include "harness/measure/noise_warnings.h"
#include "harness/measure/repeats.h"
#include "harness/measure/rerun_guard.h"
#include "harness/measure/stability.h"
#include "harness/workbench/workbench.h"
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
  // The old caption is copied before the reference is written through, so the destructor has the
  // text to put back.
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
  // Taking the follower out leaves OnLineAdded empty, which TReport::Add checks before calling.
  // The destructor puts it back even when the run throws.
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

// The progress of one run, told to the view before each contestant and when
// the run is over. The time left counts each contestant still to come as
// long as it took the last time it ran (in this run or an earlier one), and
// one that never ran as long as the average so far. A stop asked for while
// the view had the word ends the run before its next contestant.
class RunControl::Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // Both stop flags are reset here and not at the end, so a caller can still read stopped_ after
  // the Progress is gone.
  Progress(RunControl& runs, std::string run, TRunKind kind, std::vector<int> plan)
      : runs_(runs), run_(std::move(run)), kind_(kind), plan_(std::move(plan)), start_(Clock::now()) {
    runs_.stop_requested_ = false;
    runs_.stopped_ = false;
  }
  ~Progress() {
    // A step is closed by the call that begins the next one, so the last step of a run is closed
    // here; without this the final count would be one short.
    EndStep();
    // The view hears of the end however the run ended; a failure in there
    // must not replace the run's own.
    try {
      if (shown_) Show({}, true);
    } catch (...) {
    }
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // For runs of several parts (the repeats of Benchmark All).
  void Rename(std::string run) { run_ = std::move(run); }

  // Before the plan's next contestant; false when the run is to stop.
  bool Next() {
    EndStep();
    // Counted steps alone advance done_, so it doubles as the index of the next plan entry. A call
    // beyond the plan's end makes at() throw.
    const int index = plan_.at(static_cast<size_t>(done_));
    const ContestantRegistry& registry = runs_.workbench_.Registry();
    // An index outside the registry, such as the -1 of an empty selection, is shown with an empty
    // name instead of being looked up.
    const bool listed = index >= 0 && static_cast<size_t>(index) < registry.Size();
    return Begin(index, listed ? registry[static_cast<size_t>(index)].Name : std::string(), true);
  }
  // Before a run of a contestant that the plan does not count (a warm-up).
  bool Extra(int index, const std::string& what) {
    EndStep();
    return Begin(index, what, false);
  }

  // Next has closed the running step before it returns false, so done_ covers the finished
  // contestants. With 3 of 12 done and a file name: "Benchmark All stopped after 3 of 12
  // benchmarks; its block was not appended to FILE." An empty name ends the sentence after the
  // count.
  std::string StopNotice(const std::string& result_file) const {
    std::string notice = Format("%s stopped after %d of %zu %s", run_.c_str(), done_, plan_.size(),
                                kind_ == TRunKind::Validation ? "validations" : "benchmarks");
    return notice + (result_file.empty() ? "." : "; its block was not appended to " + result_file + ".");
  }

 private:
  static double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

  // The view is told first because it takes the user's input during that call, and a Stop given
  // there must be seen before the contestant starts. The clock is read last, so time spent in the
  // view is not charged to the contestant.
  bool Begin(int index, std::string what, bool counted) {
    Show(std::move(what), false);
    if (runs_.stop_requested_) {
      runs_.stopped_ = true;
      return false;
    }
    running_ = index;
    running_counted_ = counted;
    step_start_ = Clock::now();
    return true;
  }

  void EndStep() {
    if (running_ < 0) return;
    const double seconds = Seconds(Clock::now() - step_start_);
    // The times live in RunControl and outlast this Progress, so a later run can estimate from
    // them. Validation and benchmark times of one contestant are kept apart by the key, and a
    // newer time replaces the older.
    runs_.step_seconds_[{kind_, running_}] = seconds;
    measured_seconds_ += seconds;
    ++measured_steps_;
    // Adds one for a planned step and nothing for a warm-up, though the warm-up's time still
    // enters the average.
    done_ += running_counted_;
    running_ = -1;
  }

  // Known times are summed and each unknown contestant adds the average step. With known times of
  // 4 and 6 seconds, two unknown contestants and 15 seconds measured over 3 steps, the result is
  // 10 + 2 * 15 / 3 = 20. It is -1 when something is unknown and no step has been measured yet.
  double SecondsLeft() const {
    double left = 0;
    int unknown = 0;
    for (size_t i = static_cast<size_t>(done_); i < plan_.size(); ++i) {
      const auto known = runs_.step_seconds_.find({kind_, plan_[i]});
      if (known != runs_.step_seconds_.end())
        left += known->second;
      else
        ++unknown;
    }
    if (unknown == 0) return left;
    if (measured_steps_ == 0) return -1;
    return left + unknown * measured_seconds_ / measured_steps_;
  }

  void Show(std::string current, bool over) {
    shown_ = true;
    RunProgress progress;
    progress.Run = run_;
    progress.Done = done_;
    progress.Total = static_cast<int>(plan_.size());
    progress.Current = std::move(current);
    progress.ElapsedSeconds = Seconds(Clock::now() - start_);
    progress.SecondsLeft = over ? 0 : SecondsLeft();
    progress.Over = over;
    runs_.workbench_.View().ShowProgress(progress);
  }

  RunControl& runs_;
  std::string run_;
  const TRunKind kind_;
  const std::vector<int> plan_;
  const Clock::time_point start_;
  int done_ = 0;
  int running_ = -1;  // the contestant of the step under way, -1 between steps
  bool running_counted_ = false;
  Clock::time_point step_start_;
  double measured_seconds_ = 0;
  int measured_steps_ = 0;
  bool shown_ = false;
};

// The letter must be given in upper case, while the parameter may use either case: "-b" and "/B"
// both match 'B', but "--seed" fails the length test. The cast keeps toupper defined for
// characters with negative values.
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

// An empty restriction means all registered contestants, not none.
std::vector<int> RunControl::ContestantsToRun() const {
  return restriction_.empty() ? workbench_.Registry().Indices() : restriction_;
}

// Rethrows as an Exception that names the contestant; other exceptions pass unchanged. The message
// about the result file holds because both callers append their block after the last step, which
// the throw skips.
void RunControl::StopOnOutOfMemory(int index, const char* run_kind, const std::function<void()>& step) {
  try {
    step();
  } catch (const EOutOfMemory&) {
    throw Exception("Out of memory during the " + std::string(run_kind) + " of " +
                    workbench_.Registry()[static_cast<size_t>(index)].Name +
                    ": the run stopped and its result file was not appended to");
  }
}

// Validates the planned contestants in order and collects their records. A stop or an exception
// leaves before the append, so a partial run reaches neither the file nor completed_runs_.
void RunControl::ValidateAllButtonClick() {
  workbench_.RequireReady();
  RunRecord run;
  run.Kind = TRunKind::Validation;
  ResultFiles& files = workbench_.Files;
  const std::vector<int> order = ContestantsToRun();
  Progress progress(*this, "Validate All", TRunKind::Validation, order);
  {
    CaptionDuringRun running(workbench_.Window.ValidateAllButtonCaption, workbench_.View());
    const Validator::ExpectedResultsKept kept(workbench_.Validation);
    for (const int i : order) {
      if (!progress.Next()) return workbench_.View().Notice(progress.StopNotice(files.FValidationFileName));
      StopOnOutOfMemory(i, "validation", [&] {
        workbench_.SelectContestant(i);
        run.Validations.push_back(workbench_.ValidateSelected());
      });
      if (in_batch_ && !run.Validations.back().Passed)
        workbench_.View().Notice(FailureExplanation(run.Validations.back()));
      workbench_.View().Repaint();
    }
  }
  // The whole Report is written, including lines that were there before this run, because nothing
  // here clears it. BenchmarkAll differs: its warm-up empties the Report first.
  files.AppendResultBlock(files.FValidationFileName, "validation", workbench_.Window.Report.Lines());
  run.ResultFilePath = files.LastResultFilePath;
  FinishRun(std::move(run));
}

void RunControl::BenchmarkAllButtonClick() {
  workbench_.RequireReady();
  const std::vector<int> order = ContestantsToRun();
  Progress progress(*this, "Benchmark All", TRunKind::Benchmark, order);
  BenchmarkAll(order, RunRecord(), true, progress);
}

// One complete benchmark run: warm-up, measurements, analysis, then the file block and the record.
// It returns false when stopped, with nothing appended. The caller owns the Progress, so several
// repeats can share one, and may pass a record with its order fields already set.
bool RunControl::BenchmarkAll(const std::vector<int>& order, RunRecord run, bool tell_warnings, Progress& progress) {
  run.Kind = TRunKind::Benchmark;
  IWorkbenchView& view = workbench_.View();
  ResultFiles& files = workbench_.Files;
  const auto stopped = [&] {
    view.Notice(progress.StopNotice(files.FBenchmarkFileName));
    return false;
  };
  {
    CaptionDuringRun running(workbench_.Window.BenchmarkAllButtonCaption, view);
    // Pinned only while the contestants are timed: the result file's system
    // line counts the processors the program was started with.
    std::optional<ScopedThreadAffinity> pinned;
    // A negative processor number means the thread is left unpinned.
    if (Measurement.Processor >= 0) pinned.emplace(Measurement.Processor);
    run.PinnedProcessor = Measurement.Processor;
    const bool priority_raised = SetThreadPriorityAboveNormal() == TPriorityResult::Raised;
    // The sample is taken after pinning and after the priority request, so the warnings describe
    // the conditions the contestants are timed under. They are recorded on every run, but shown
    // only if the caller asks, which spares repeated runs the same notices.
    run.NoiseWarnings = NoiseWarnings(ReadMachineConditions(SampleCurrentThread().Processor, priority_raised));
    if (tell_warnings)
      for (const std::string& warning : run.NoiseWarnings) view.Notice(warning);

    // The warm-up uses the registry's first contestant even when a restriction leaves it out, and
    // it does not count towards the plan.
    if (!progress.Extra(0, workbench_.Registry()[0].Name + " (warm-up)")) return stopped();
    StopOnOutOfMemory(0, "benchmark", [&] { WarmUp(); });
    run.Guard = workbench_.Benchmark.Guard;
    run.RoundRobin = Measurement.RoundRobin;
    // In round-robin mode the measuring happens here, ahead of the loop. The loop then shows the
    // finished records in the planned order and benchmarks directly those contestants that have no
    // record in the map.
    const std::map<int, BenchmarkRecord> measured = run.RoundRobin ? MeasureRoundRobin(order) : std::map<int, BenchmarkRecord>();
    for (const int i : order) {
      if (!progress.Next()) return stopped();
      StopOnOutOfMemory(i, "benchmark", [&] {
        workbench_.SelectContestant(i);
        if (const auto found = measured.find(i); found != measured.end()) {
          workbench_.ShowBenchmark(found->second);
          run.Benchmarks.push_back(found->second);
        } else {
          run.Benchmarks.push_back(workbench_.BenchmarkSelected());
        }
      });
      const BenchmarkRecord& record = run.Benchmarks.back();
      if (in_batch_ && record.Failed) view.Notice(FailureExplanation(record));
      if (in_batch_ && record.Stability.Unstable) view.Notice(UnstableLine(record));
      if (in_batch_ && !record.Failed && record.WrongRow >= 0) view.Notice(WrongResultLine(record));
      view.Repaint();
    }
    workbench_.Analysis.BenchmarkTest();
    workbench_.Analysis.AlignmentTest();
    run.ProbeBestNanoseconds = workbench_.Benchmark.Calibration.Best();
    run.SlowPhaseShare = SlowPhaseShare(run.Benchmarks);
    // The warning is worked out from the record, so the benchmarks, the probe time and the slow
    // share are filled in before it. It is noticed even when tell_warnings is false, since it
    // concerns this run's own results.
    if (const std::optional<std::string> warning = SlowPhaseWarning(run)) {
      run.NoiseWarnings.push_back(*warning);
      view.Notice(*warning);
    }
  }
  files.AppendResultBlock(files.FBenchmarkFileName, "benchmark", workbench_.Window.Report.Lines());
  run.ResultFilePath = files.LastResultFilePath;
  FinishRun(std::move(run));
  return true;
}

// Draws the orders of all repeats up front, so that one Progress can count over the whole job: 3
// repeats of 10 contestants make a plan of 30. Each repeat still appends its own block and stores
// its own record.
void RunControl::RepeatedBenchmarkAll() {
  workbench_.RequireReady();
  IWorkbenchView& view = workbench_.View();
  const bool interleave = !Measurement.InOrder;
  // A drawn seed keeps to 63 bits, so that --seed can give it back.
  std::random_device entropy;
  // One draw of random_device is an unsigned int, so the first must be widened before it is
  // shifted by 32 bits.
  const uint64_t seed = Measurement.Seed ? *Measurement.Seed : ((uint64_t{entropy()} << 32) | entropy()) >> 1;
  if (interleave)
    view.Notice(Format("seed: %llu (the same orders again: --seed %llu)", static_cast<unsigned long long>(seed),
                       static_cast<unsigned long long>(seed)));
  // A generator of the run's own: the platform's Random feeds the test sets.
  std::mt19937_64 generator(seed);
  std::vector<std::vector<int>> orders;
  std::vector<int> plan;
  for (int repeat = 1; repeat <= Measurement.Repeats; ++repeat) {
    // The generator carries on from one repeat to the next, so the repeats draw successive
    // shuffles while one seed still fixes the entire sequence.
    orders.push_back(interleave ? ShuffledOrder(ContestantsToRun(), generator) : ContestantsToRun());
    plan.insert(plan.end(), orders.back().begin(), orders.back().end());
  }
  Progress progress(*this, "Benchmark All", TRunKind::Benchmark, std::move(plan));
  // completed_runs_ may already hold earlier runs, so the summary starts from this position. An
  // index is kept because a pointer could dangle when the vector grows.
  const size_t first_run = completed_runs_.size();
  for (int repeat = 1; repeat <= Measurement.Repeats; ++repeat) {
    RunRecord run;
    run.Interleaved = interleave;
    run.OrderSeed = interleave ? seed : 0;
    progress.Rename(Format("Benchmark All, repeat %d of %d", repeat, Measurement.Repeats));
    // A stop skips the summary and the remaining repeats; the blocks and records of finished
    // repeats stay.
    if (!BenchmarkAll(orders[static_cast<size_t>(repeat - 1)], std::move(run), repeat == 1, progress)) return;
    PrintResultFilePath();
  }
  if (!BatchOutput) return;
  const std::span<const RunRecord> repeats(completed_runs_.data() + first_run, completed_runs_.size() - first_run);
  for (const std::string& line : RepeatSummaryLines(RankRepeats(repeats), repeats.size())) *BatchOutput << line << '\n';
  BatchOutput->flush();
}

// Measures the contestants of the order together and returns their records by registry index.
// Those for which LoadedContestant gives a result are left out, so BenchmarkAll finds no record
// for them and times them in its own loop.
std::map<int, BenchmarkRecord> RunControl::MeasureRoundRobin(const std::vector<int>& order) {
  std::vector<RoundRobinEntry> entries;
  for (const int i : order)
    if (!workbench_.LoadedContestant(i)) {
      const TContestant& contestant = workbench_.Registry()[static_cast<size_t>(i)];
      entries.push_back({i, contestant.Name, contestant.Routine});
    }
  IWorkbenchView& view = workbench_.View();
  std::vector<BenchmarkRecord> records = workbench_.Benchmark.RunRoundRobin(entries, [&](int round, size_t busy) {
    view.Notice(Format("round-robin: round %d: %zu of %zu contestants took a re-run", round, busy, entries.size()));
    view.Repaint();
  });
  std::map<int, BenchmarkRecord> by_index;
  for (BenchmarkRecord& record : records) by_index.emplace(record.ContestantIndex, std::move(record));
  return by_index;
}

// Benchmarks the first contestant and throws its lines away. The Report is cleared entirely, so
// the block that BenchmarkAll appends later starts with lines added after this point.
void RunControl::WarmUp() {
  TReport& report = workbench_.Window.Report;
  {
    // Its line goes with the clear below, so whoever follows the Report as it
    // grows (batch mode's output) is not told of it.
    const ReportUnfollowed unfollowed(report);
    workbench_.SelectContestant(0);
    workbench_.BenchmarkButtonClick();
    if (unfollowed.HadFollower())
      workbench_.View().Notice("Warm-up benchmark of " + workbench_.FunctionName() + " done; its line is not kept.");
  }
  report.Clear();
}

// The record is stored before the callback runs, so the callback receives a reference into
// completed_runs_, which a later run may invalidate by growing the vector.
void RunControl::FinishRun(RunRecord run) {
  completed_runs_.push_back(std::move(run));
  if (OnRunFinished) OnRunFinished(completed_runs_.back());
}

void RunControl::BenchTestButtonClick() {
  workbench_.RequireReady();
  // Each pass: every contestant, then contestant P once more.
  std::vector<int> plan;
  // With contestants 0 to 4 the plan is 0 1 2 3 4 1, then 0 1 2 3 4 2, then 0 1 2 3 4 3: 18
  // benchmarks. The pass number itself is the index of the extra contestant.
  for (int pass = 1; pass <= 3; ++pass) {
    const std::vector<int> all = ContestantsToRun();
    plan.insert(plan.end(), all.begin(), all.end());
    plan.push_back(pass);
  }
  // The plan is copied, not moved, because the loop below walks the same list in step with Next.
  Progress progress(*this, "Bench Test", TRunKind::Benchmark, plan);
  CaptionDuringRun running(workbench_.Window.BenchTestButtonCaption, workbench_.View());
  for (const int i : plan) {
    if (!progress.Next()) return workbench_.View().Notice(progress.StopNotice({}));
    workbench_.SelectContestant(i);
    workbench_.BenchmarkButtonClick();
    workbench_.View().Repaint();
  }
}

// Benchmarks the current selection 20 times in a row. The plan repeats one index, so from the
// second time on the time left rests on that contestant's latest duration.
void RunControl::SpreadTestButtonClick() {
  workbench_.RequireReady();
  Progress progress(*this, "Spread Test", TRunKind::Benchmark,
                    std::vector<int>(20, workbench_.Window.FunctionSelectionItemIndex));
  for (int i = 0; i < 20; ++i) {
    if (!progress.Next()) return workbench_.View().Notice(progress.StopNotice({}));
    workbench_.BenchmarkButtonClick();
    workbench_.View().Repaint();
  }
}

// The parameters are copied because the posted call runs later, from the event loop, when the
// caller's vector may be gone.
void RunControl::PostBatchMode(const std::vector<std::string>& parameters) {
  parameters_ = parameters;
  if (!parameters_.empty()) workbench_.View().PostToSelf([this] { WMPOSTPROCESSING(); });
}

// Deletion comes first, so a run asked for along with 'C' starts on new files. 'B' wins over 'V'
// when both are given, and 'C' alone deletes the files without ending the process.
void RunControl::WMPOSTPROCESSING() {
  if (HasSwitch(parameters_, 'C')) workbench_.Files.DeleteResultFiles();
  if (HasSwitch(parameters_, 'B') && Measurement.Repeats > 0)
    RunBatch([this] { RepeatedBenchmarkAll(); });
  else if (HasSwitch(parameters_, 'B'))
    RunBatch([this] {
      BenchmarkAllButtonClick();
      if (!stopped_) PrintResultFilePath();
    });
  else if (HasSwitch(parameters_, 'V'))
    RunBatch([this] {
      ValidateAllButtonClick();
      if (stopped_) return;
      PrintResultFilePath();
      // Reached only after a completed validation, so back() is the record FinishRun has just
      // stored. RunBatch passes the code on to EndProcess.
      if (FailOnInvalid) verdict_exit_code_ = InvalidContestantsExitCode(completed_runs_.back());
    });
}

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

// Shows the window, runs the given job and ends the process with a status. An exception or a stop
// gives 1, lost output gives kExitOutputLost, and otherwise verdict_exit_code_ decides. Each of
// these paths calls EndProcess once and returns.
void RunControl::RunBatch(const std::function<void()>& run) {
  IWorkbenchView& view = workbench_.View();
  TReport& report = workbench_.Window.Report;
  view.Show();
  // Pending events are handled while the window is disabled, so it can be painted before the
  // synchronous run begins without acting on input.
  view.SetEnabled(false);
  view.ProcessMessages();
  view.SetEnabled(true);
  if (BatchOutput) report.OnLineAdded = [this](const std::string& line) { *BatchOutput << line << std::endl; };
  in_batch_ = true;
  try {
    run();
  } catch (const std::exception& error) {
    // The follower is removed before the error is shown, so no later Report line is echoed.
    report.OnLineAdded = nullptr;
    in_batch_ = false;
    view.ShowError(error.what());
    view.EndProcess(1);
    return;
  }
  report.OnLineAdded = nullptr;
  in_batch_ = false;
  // A run stopped in the window did not finish.
  if (stopped_) {
    view.EndProcess(1);
    return;
  }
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
