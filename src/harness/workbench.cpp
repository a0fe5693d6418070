/*
 * Ties button handlers to the validation, benchmark and analysis parts, which share one window
 * state and one contestant registry. The selected index in the window decides which contestant a
 * run takes: built-in ones run in this process, loaded ones go through the isolated runner. A run
 * leaves its record in LastValidation or LastBenchmark, and the report line is made from that
 * record. FormCreate has to finish before RequireReady lets a caller through.
 */
#include "harness/workbench.h"

#include "harness/contestant_library.h"

#include "platform/fault_guard.h"
#include "platform/performance_counter.h"
#include "platform/runtime.h"
#include "platform/text_file.h"
#include "platform/text_format.h"
#include "sysinfo/system_info.h"
#include "sysinfo/veltrose_cpuid.h"

namespace morvane {

// Members are built in the order of their declaration, so Window and Tests exist when the parts
// that refer to them are built. Runs receives this object while view_ and registry_ are still
// unbuilt, so its constructor must not use either. Validation keeps a reference to the ErrorTrapOn
// switch and so sees later changes of it.
Workbench::Workbench(IWorkbenchView& view, ContestantRegistry registry)
    : Validation(Tests, view, Window.ErrorTrapOn),
      Benchmark(Tests, Window.DestinationEdit.Text),
      Analysis(Window, view),
      Runs(*this),
      view_(view),
      registry_(std::move(registry)) {
  InstallFaultGuard();
}

void Workbench::FormCreate(const std::vector<std::string>& parameters) {
  Window.Report.Clear();
  Window.ClearAllEditBoxes();
  FunctionSelectionRadioGroupClick();
  Tests.FillValidateTestSetArray();
  Tests.FillBenchmarkTestSetArray();
  Benchmark.Frequency = QueryPerformanceFrequency();
  Benchmark.NoOfTicksArray.assign(NOOFRERUNS, 0);

  Window.Caption = Format("%s   (%s with %s) (%s : %s)", WindowState::kDesignCaption,
                          ToStdString(SystemInfoCompiler()).c_str(), ToStdString(SystemInfoCompilerSettings()).c_str(),
                          VeltroseTargetStr[static_cast<int>(VeltroseTarget)],
                          ToStdString(SystemInfoCPUDetails()).c_str());
  Files.ComposeNames();
  // Set only after every step above has succeeded; an exception from one of them leaves it false.
  ready_ = true;
  Runs.PostBatchMode(parameters);
}

void Workbench::FormDestroy() { Files.FResultList.clear(); }

void Workbench::RequireReady() const {
  if (!ready_) throw Exception("The workbench could not be started: no performance counter");
}

void Workbench::FunctionSelectionRadioGroupClick() { SelectFunction(registry_, Window.FunctionSelectionItemIndex); }

void Workbench::SelectContestant(int index) {
  if (Window.FunctionSelectionItemIndex == index) return;
  Window.FunctionSelectionItemIndex = index;
  FunctionSelectionRadioGroupClick();
}

std::string Workbench::FunctionName() const {
  const int index = Window.FunctionSelectionItemIndex;
  if (index < 0 || static_cast<size_t>(index) >= registry_.Size()) return std::string();
  return registry_[static_cast<size_t>(index)].Name;
}

// A non-empty Origin is what marks a contestant as loaded; a built-in one and an index outside the
// registry, such as -1 for no selection, both give null.
const TContestant* Workbench::LoadedContestant(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= registry_.Size()) return nullptr;
  const TContestant& contestant = registry_[static_cast<size_t>(index)];
  return contestant.Origin.empty() ? nullptr : &contestant;
}

int Workbench::LoadContestantLibrary(const std::string& file) {
  // Read first: a refusal raises before the registry changes.
  LibraryContents loaded = ReadContestantLibrary(file, registry_, Isolation.TimeLimitSeconds);
  if (!loaded.Output.empty()) view_.Notice(loaded.Output);
  for (TContestant& contestant : loaded.Contestants) {
    registry_.Append(std::move(contestant));
    // The contestant just appended has the last index: with 40 registered before, two loaded ones
    // get 40 and 41.
    Runs.IncludeInRestriction(static_cast<int>(registry_.Size()) - 1);
  }
  return static_cast<int>(loaded.Contestants.size());
}

void Workbench::ValidateButtonClick() {
  Window.ValidateButtonCaption = "Running";
  Window.ValidationEdit.Color = RGB(0, 0, 255);
  // The run below blocks this handler, so the caption and the blue lamp must be painted first.
  view_.Repaint();
  const int index = Window.FunctionSelectionItemIndex;
  if (const TContestant* loaded = LoadedContestant(index))
    LastValidation = Isolation.Validate(*loaded, index, Tests, Window.ErrorTrapOn, view_);
  else
    LastValidation = Validation.Run(index, FunctionName());
  Window.ValidationEdit.Color = LastValidation->Passed ? RGB(0, 128, 0) : RGB(255, 0, 0);
  Window.Report.Add(ReportLine(*LastValidation));
  Window.ValidateButtonCaption = "Validate";
}

void Workbench::BenchmarkButtonClick() {
  Window.BenchmarkButtonCaption = "Running";
  view_.Repaint();  // the only sign of life during the run
  const int index = Window.FunctionSelectionItemIndex;
  if (const TContestant* loaded = LoadedContestant(index))
    LastBenchmark = Isolation.Benchmark(*loaded, index, Benchmark, Window.DestinationEdit.Text, view_);
  else
    LastBenchmark = Benchmark.Run(index, FunctionName());
  AddBenchmarkLine();
  Window.BenchmarkButtonCaption = "Benchmark";
}

void Workbench::ShowBenchmark(BenchmarkRecord record) {
  LastBenchmark = std::move(record);
  AddBenchmarkLine();
}

// Needs LastBenchmark to be set. A failed record adds its line only, and the runtime box and the
// order of the report stay as they were.
void Workbench::AddBenchmarkLine() {
  const BenchmarkRecord& record = *LastBenchmark;
  if (record.Failed) {
    Window.Report.Add(ReportLine(record));
  } else {
    try {
      Window.RuntimeEdit.Text = std::to_string(record.Total());
      Window.Report.Add(ReportLine(record));
      // The new line must be in the report before this: after totals 90 and 120, a new 100 moves
      // up between them. Both spread tests then compare it with the earlier results.
      Analysis.SortRichEdit();
      Analysis.BenchmarkTest();
      Analysis.AlignmentTest();
    } catch (...) {
      // The analysis failed after the line went in: the failure line follows it.
      Window.Report.Add(FailureLine(record.Name, record.AlignmentDigit));
    }
  }
}

void Workbench::ClearButtonClick() { Window.Report.Clear(); }

void Workbench::SaveReport(const std::string& path) const { SaveLines(path, Window.Report.Lines()); }

}  // namespace morvane
