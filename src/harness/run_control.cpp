#include "harness/run_control.h"

#include <cctype>
#include <ostream>
#include <utility>

#include "harness/workbench.h"
#include "platform/thread_priority.h"

namespace morvane {

namespace {

// Restores a button caption however the run ends.
class CaptionDuringRun {
 public:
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

std::vector<int> RunControl::ContestantsToRun() const {
  if (!restriction_.empty()) return restriction_;
  std::vector<int> all(workbench_.Registry().Size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  return all;
}

void RunControl::ValidateAllButtonClick() {
  workbench_.RequireReady();
  RunRecord run{TRunKind::Validation, {}, {}, {}};
  {
    CaptionDuringRun running(workbench_.Window.ValidateAllButtonCaption, workbench_.View());
    const Validator::ExpectedResultsKept kept(workbench_.Validation);
    for (const int i : ContestantsToRun()) {
      workbench_.SelectContestant(i);
      workbench_.ValidateButtonClick();
      run.Validations.push_back(*workbench_.LastValidation);
      workbench_.View().Repaint();
    }
  }
  ResultFiles& files = workbench_.Files;
  files.AppendResultBlock(files.FValidationFileName, "validation", workbench_.Window.Report.Lines());
  run.ResultFilePath = files.LastResultFilePath;
  FinishRun(std::move(run));
}

void RunControl::BenchmarkAllButtonClick() {
  workbench_.RequireReady();
  RunRecord run{TRunKind::Benchmark, {}, {}, {}};
  {
    CaptionDuringRun running(workbench_.Window.BenchmarkAllButtonCaption, workbench_.View());
    if (SetThreadPriorityAboveNormal() == TPriorityResult::NotPermitted) {
      static bool told = false;
      if (!told)
        workbench_.View().Notice("The thread priority could not be raised (not permitted); running at normal priority.");
      told = true;
    }
    WarmUp();
    for (const int i : ContestantsToRun()) {
      workbench_.SelectContestant(i);
      workbench_.BenchmarkButtonClick();
      run.Benchmarks.push_back(*workbench_.LastBenchmark);
      workbench_.View().Repaint();
    }
    workbench_.Analysis.BenchmarkTest();
    workbench_.Analysis.AlignmentTest();
  }
  ResultFiles& files = workbench_.Files;
  files.AppendResultBlock(files.FBenchmarkFileName, "benchmark", workbench_.Window.Report.Lines());
  run.ResultFilePath = files.LastResultFilePath;
  FinishRun(std::move(run));
}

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

void RunControl::FinishRun(RunRecord run) {
  completed_runs_.push_back(std::move(run));
  if (OnRunFinished) OnRunFinished(completed_runs_.back());
}

void RunControl::BenchTestButtonClick() {
  workbench_.RequireReady();
  CaptionDuringRun running(workbench_.Window.BenchTestButtonCaption, workbench_.View());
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

void RunControl::SpreadTestButtonClick() {
  workbench_.RequireReady();
  for (int i = 0; i < 20; ++i) {
    workbench_.BenchmarkButtonClick();
    workbench_.View().Repaint();
  }
}

void RunControl::PostBatchMode(const std::vector<std::string>& parameters) {
  parameters_ = parameters;
  if (!parameters_.empty()) workbench_.View().PostToSelf([this] { WMPOSTPROCESSING(); });
}

void RunControl::WMPOSTPROCESSING() {
  if (HasSwitch(parameters_, 'C')) workbench_.Files.DeleteResultFiles();
  if (HasSwitch(parameters_, 'B'))
    RunBatch(&RunControl::BenchmarkAllButtonClick);
  else if (HasSwitch(parameters_, 'V'))
    RunBatch(&RunControl::ValidateAllButtonClick);
}

void RunControl::RunBatch(void (RunControl::*run)()) {
  IWorkbenchView& view = workbench_.View();
  TReport& report = workbench_.Window.Report;
  view.Show();
  view.SetEnabled(false);
  view.ProcessMessages();
  view.SetEnabled(true);
  if (BatchOutput) report.OnLineAdded = [this](const std::string& line) { *BatchOutput << line << std::endl; };
  try {
    (this->*run)();
  } catch (const std::exception& error) {
    report.OnLineAdded = nullptr;
    view.ShowError(error.what());
    view.EndProcess(1);
    return;
  }
  report.OnLineAdded = nullptr;
  if (BatchOutput) *BatchOutput << workbench_.Files.LastResultFilePath << std::endl;
  view.EndProcess(0);
}

}  // namespace morvane
