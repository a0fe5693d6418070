// The main window without its window: the harness's parts and the handlers
// that drive them. A view (Qt window, batch console, test recorder) shows the
// window state and forwards user actions here; the harness never needs a
// screen.
//
//   Window      what the window shows (Report, captions, edits, lamps)
//   Tests       the validation and benchmark test sets
//   Validation  the sixteen checks
//   Benchmark   the timing and the scores
//   Analysis    sort, spreads and clean-up of the Report
//   Files       the result files
//   Runs        Validate All, Benchmark All, Bench Test, Spread Test, batch mode
//   Isolation   validation and benchmark of loaded contestants in a child process
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness/analysis.h"
#include "harness/benchmark.h"
#include "harness/isolated_run.h"
#include "harness/registry.h"
#include "harness/result_files.h"
#include "harness/run_control.h"
#include "harness/run_record.h"
#include "harness/test_sets.h"
#include "harness/validation.h"
#include "harness/window_state.h"
#include "harness/workbench_view.h"

namespace morvane {

class Workbench {
 public:
  explicit Workbench(IWorkbenchView& view, ContestantRegistry registry = ContestantRegistry::BuiltIn());
  Workbench(const Workbench&) = delete;
  Workbench& operator=(const Workbench&) = delete;

  IWorkbenchView& View() noexcept { return view_; }
  const ContestantRegistry& Registry() const noexcept { return registry_; }
  // Contestants loaded at run time join here, after the others.
  ContestantRegistry& Registry() noexcept { return registry_; }

  WindowState Window;
  TestSets Tests;
  Validator Validation;
  Benchmarker Benchmark;
  ReportAnalysis Analysis;
  ResultFiles Files;
  RunControl Runs;
  IsolatedRunner Isolation;

  // Window creation with the program's command-line parameters; raises
  // "QueryPerformanceFrequency failed" and then leaves the workbench unusable
  // for runs (Ready() stays false).
  void FormCreate(const std::vector<std::string>& parameters);
  void FormDestroy();
  bool Ready() const noexcept { return ready_; }
  // Raises when creation did not finish.
  void RequireReady() const;

  // Selects the contestant of the radio group's index; raises "Invalid
  // Function Number" for an index outside the registry.
  void FunctionSelectionRadioGroupClick();
  // Sets the radio group's index as a click would, so MorvaneFunction follows.
  void SelectContestant(int index);
  // The selected item's display name (empty when no item is selected).
  std::string FunctionName() const;
  // The contestant of that index when it was loaded from a library, else null.
  const TContestant* LoadedContestant(int index) const;
  // Loads the contestants of the shared library file (checked in a child
  // process under Isolation's time limit) and appends them after the others;
  // runs restricted to some contestants take them too. Returns how many
  // joined. Raises "FILE: reason" for a bad library and then changes nothing.
  int LoadContestantLibrary(const std::string& file);

  // The "Validate" button: the checks of the selected contestant, the lamp
  // colour and a "Passed" or "Failed" line. Only running out of memory leaves
  // it, as EOutOfMemory.
  void ValidateButtonClick();
  // The "Benchmark" button: both sub-benchmarks, the benchmark line, the sort
  // and the spread analyses; any failure becomes the failure line instead.
  void BenchmarkButtonClick();
  // What the button does after the timing, for a record measured elsewhere
  // (a round-robin run): the line, the sort and the spread analyses.
  void ShowBenchmark(BenchmarkRecord record);
  void ClearButtonClick();
  // The Report as text, one line per Report line, CR LF line ends.
  void SaveReport(const std::string& path) const;
  // The developer self-check: the public case-insensitive search against the
  // plain one on 100000 tiny random cases; beeps where they differ.
  void Button1Click();

  // The records of the last validation and the last benchmark of one
  // contestant, whatever run they belonged to.
  std::optional<ValidationRecord> LastValidation;
  std::optional<BenchmarkRecord> LastBenchmark;

 private:
  // The line of LastBenchmark, or the failure line, then the analyses.
  void AddBenchmarkLine();

  IWorkbenchView& view_;
  ContestantRegistry registry_;
  bool ready_ = false;
};

}  // namespace morvane
