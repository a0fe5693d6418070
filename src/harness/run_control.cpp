#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "harness/benchmark.h"
#include "harness/registry.h"
#include "harness/workbench.h"
#include "platform/errors.h"
#include "platform/performance_counter.h"
#include "platform/runtime.h"
#include "platform/regional.h"
#include "platform/system.h"
#include "platform/text_file.h"
#include "platform/thread_priority.h"
#include "sysinfo/system_info.h"
#include "sysinfo/veltrose_cpuid.h"

namespace morvane {

namespace {

std::string Format(const char* format, auto... arguments) {
  const int length = std::snprintf(nullptr, 0, format, arguments...);
  std::string text(static_cast<size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, format, arguments...);
  return text;
}

std::string Text(const ByteString& s) { return ToStdString(s); }

std::string ProgramFileName() { return std::filesystem::path(ToStdString(GetModuleFileNameA())).filename().string(); }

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

}  // namespace

bool HasSwitch(const std::vector<std::string>& parameters, char letter) {
  for (const std::string& parameter : parameters)
    if (parameter.size() == 2 && (parameter[0] == '-' || parameter[0] == '/') &&
        std::toupper(static_cast<unsigned char>(parameter[1])) == letter)
      return true;
  return false;
}

void Workbench::SaveReport(const std::string& path) const { SaveLines(path, Report.Lines()); }

std::string CPUString() {
  const int target = static_cast<int>(VeltroseTarget);
  const char* target_name = VeltroseTargetStr[target];
  if (target >= 5) return target_name;
  return Format("%s_%s_F%d_M%d", target_name, VendorStr[static_cast<int>(CPU.Vendor)],
                static_cast<int>(CPU.EffFamily), static_cast<int>(CPU.EffModel));
}

std::string ResultHeaderLine(const char* run_kind) {
  const std::string date = FormatShortDateNow();
  const std::string time = FormatLongTimeNow();
  return Format("[%s %s] Running \"%s\" %s version %s with compiler settings: \"%s\".", date.c_str(), time.c_str(),
                ProgramFileName().c_str(), run_kind, Text(GetFormattedVersion()).c_str(),
                Text(SystemInfoCompilerSettings()).c_str());
}

std::string ResultSystemLine() {
  return Format("OS: \"%s\". CPU :\"%s / %s\".", Text(SystemInfoWindows()).c_str(), Text(SystemInfoCPU()).c_str(),
                Text(SystemInfoCPUDetails()).c_str());
}

void Workbench::FormCreate(const std::vector<std::string>& parameters) {
  Report.Clear();
  ClearAllEditBoxes();
  FunctionSelectionRadioGroupClick();
  FillValidateTestSetArray();
  FillBenchmarkTestSetArray();
  Frequency = QueryPerformanceFrequency();
  NoOfTicksArray.assign(NOOFRERUNS, 0);

  Caption = Format("%s   (%s with %s) (%s : %s)", kDesignCaption, Text(SystemInfoCompiler()).c_str(),
                   Text(SystemInfoCompilerSettings()).c_str(), VeltroseTargetStr[static_cast<int>(VeltroseTarget)],
                   Text(SystemInfoCPUDetails()).c_str());

  const std::string version = Text(GetFormattedVersion());
  const std::string cpu = CPUString();
  FValidationFileName = Format("%s_%s_Validation_%s.txt", CHALLENGE_NAME, version.c_str(), cpu.c_str());
  FBenchmarkFileName = Format("%s_%s_Benchmark_%s.txt", CHALLENGE_NAME, version.c_str(), cpu.c_str());
  FResultsFileName = Format("%s_%s_Results_%s.txt", CHALLENGE_NAME, version.c_str(), cpu.c_str());
  FResultList.clear();
  ready_ = true;

  parameters_ = parameters;
  if (!parameters_.empty()) View().PostToSelf([this] { WMPOSTPROCESSING(); });
}

void Workbench::FormDestroy() { FResultList.clear(); }

void Workbench::RequireReady() const {
  if (!ready_) throw Exception("The workbench could not be started: no performance counter");
}

void Workbench::SelectContestant(int index) {
  if (FunctionSelectionItemIndex == index) return;
  FunctionSelectionItemIndex = index;
  FunctionSelectionRadioGroupClick();
}

void Workbench::ValidateAllButtonClick() {
  RequireReady();
  {
    CaptionDuringRun running(ValidateAllButtonCaption, View());
    for (int i = 0; i < static_cast<int>(Contestants().size()); ++i) {
      SelectContestant(i);
      ValidateButtonClick();
      View().Repaint();
    }
  }
  AppendResultBlock(FValidationFileName, "validation");
}

void Workbench::BenchmarkAllButtonClick() {
  RequireReady();
  {
    CaptionDuringRun running(BenchmarkAllButtonCaption, View());
    if (SetThreadPriorityAboveNormal() == TPriorityResult::NotPermitted) {
      static bool told = false;
      if (!told) View().Notice("The thread priority could not be raised (not permitted); running at normal priority.");
      told = true;
    }
    SelectContestant(0);
    BenchmarkButtonClick();  // warm-up; its line goes with the clear below
    Report.Clear();
    for (int i = 0; i < static_cast<int>(Contestants().size()); ++i) {
      SelectContestant(i);
      BenchmarkButtonClick();
      View().Repaint();
    }
    BenchmarkTest();
    AlignmentTest();
  }
  AppendResultBlock(FBenchmarkFileName, "benchmark");
}

void Workbench::BenchTestButtonClick() {
  RequireReady();
  CaptionDuringRun running(BenchTestButtonCaption, View());
  for (int pass = 1; pass <= 3; ++pass) {
    for (int i = 0; i < static_cast<int>(Contestants().size()); ++i) {
      SelectContestant(i);
      BenchmarkButtonClick();
      View().Repaint();
    }
    SelectContestant(pass);
    BenchmarkButtonClick();
    View().Repaint();
  }
}

void Workbench::SpreadTestButtonClick() {
  RequireReady();
  for (int i = 0; i < 20; ++i) {
    BenchmarkButtonClick();
    View().Repaint();
  }
}

void Workbench::ClearButtonClick() { Report.Clear(); }

void Workbench::AppendResultBlock(const std::string& file_name, const char* run_kind) {
  std::vector<std::string> lines = FileExists(file_name) ? LoadLines(file_name) : std::vector<std::string>();
  lines.push_back(ResultHeaderLine(run_kind));
  lines.push_back(ResultSystemLine());
  lines.insert(lines.end(), Report.Lines().begin(), Report.Lines().end());
  lines.emplace_back();
  FResultList = std::move(lines);
  SaveLines(file_name, FResultList);
  LastResultFilePath = std::filesystem::absolute(file_name).string();
}

void Workbench::WMPOSTPROCESSING() {
  if (HasSwitch(parameters_, 'C')) {
    DeleteFileQuietly(FValidationFileName);
    DeleteFileQuietly(FBenchmarkFileName);
  }
  if (HasSwitch(parameters_, 'B'))
    RunBatch(&Workbench::BenchmarkAllButtonClick);
  else if (HasSwitch(parameters_, 'V'))
    RunBatch(&Workbench::ValidateAllButtonClick);
}

void Workbench::RunBatch(void (Workbench::*run)()) {
  View().Show();
  View().SetEnabled(false);
  View().ProcessMessages();
  View().SetEnabled(true);
  if (BatchOutput)
    Report.OnLineAdded = [this](const std::string& line) { *BatchOutput << line << std::endl; };
  try {
    (this->*run)();
  } catch (const std::exception& error) {
    Report.OnLineAdded = nullptr;
    View().ShowError(error.what());
    View().EndProcess(1);
    return;
  }
  Report.OnLineAdded = nullptr;
  if (BatchOutput) *BatchOutput << LastResultFilePath << std::endl;
  View().EndProcess(0);
}

}  // namespace morvane
