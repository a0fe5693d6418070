// The main window without its window: the state its handlers drive and the
// handlers themselves. A view (Qt window, batch console, test recorder) shows
// the state and forwards user actions here; the harness never needs a screen.
//
// Handlers are implemented in the file of their subject: validation.cpp,
// benchmark.cpp, analysis.cpp, run_control.cpp, self_check.cpp.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "harness/benchmark.h"
#include "harness/report.h"
#include "harness/test_set.h"
#include "harness/workbench_view.h"
#include "platform/fault_guard.h"

namespace morvane {

// Colours as 0x00BBGGRR, with the tooltip background as a system colour that
// the view resolves.
using TColor = uint32_t;
constexpr TColor RGB(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<TColor>(red) | static_cast<TColor>(green) << 8 | static_cast<TColor>(blue) << 16;
}
inline constexpr TColor clInfoBk = 0xFF000018;

// A single-line edit of the window.
struct TEdit {
  std::string Text;
  TColor Color = clInfoBk;
};

class Workbench {
 public:
  explicit Workbench(IWorkbenchView& view) : view_(view) { InstallFaultGuard(); }
  Workbench(const Workbench&) = delete;
  Workbench& operator=(const Workbench&) = delete;

  IWorkbenchView& View() noexcept { return view_; }

  // --- window state -------------------------------------------------------
  TReport Report;
  std::string ValidateButtonCaption = "Validate";
  std::string BenchmarkButtonCaption = "Benchmark";
  int FunctionSelectionItemIndex = 0;  // the radio group's item index, -1 for none
  bool ErrorTrapOn = false;            // the "ErrorTrapOn" check box

  TEdit ValidationEdit;  // a lamp: only its colour speaks
  TEdit RuntimeEdit;
  TEdit DestinationEdit;  // invisible; receives each re-run's last result

  // --- contestant selection -----------------------------------------------
  // Selects the contestant of FunctionSelectionItemIndex; raises "Invalid
  // Function Number" for an index outside the registry.
  void FunctionSelectionRadioGroupClick();
  // The selected item's display name (empty when no item is selected).
  std::string FunctionName() const;

  // --- validation ---------------------------------------------------------
  // The 41 hand-written cases; filled once at creation.
  std::vector<TTestSet> ValidateTestSetArray;
  void FillValidateTestSetArray();

  // The run of the "Validate" button: the sixteen checks in order, stopping at
  // the first failure, then the lamp colour and a "Passed" or "Failed" line.
  // No exception leaves it.
  void ValidateButtonClick();

  // The checks; each returns true when the selected contestant passed it.
  bool Validate1();
  bool Validate2();
  bool Validate3();
  bool Validate4();
  bool Validate5();
  bool Validate6();
  bool Validate7();
  bool Validate8();
  bool Validate9();
  bool Validate10();
  bool Validate11();
  bool Validate12();
  bool Validate13();
  bool Validate14();
  bool Validate15();
  bool Validate16();

  // Reports a check's first failing case: calls the contestant once more with
  // the same inputs (an exception of that call goes on to the caller) and, if
  // the "ErrorTrapOn" switch is set, shows the inputs in a message box.
  void ErrorTrap(uint32_t ValidateFunction, const ByteString& SourceString, const ByteString& SearchString,
                 const ByteString& ReplaceString, TReplaceFlags ReplaceFlags);
  void ShowMessageBox(const std::string& Heading, const std::string& Text);

  // The guard-page check's buffer. With bit 0 of flags set: gives s its full
  // length, shortens its length field so that its terminator position is the
  // last byte before a page boundary, makes the page behind it inaccessible
  // and leaves the previous protection in flags. With bit 0 clear: restores
  // the full length and the protection given in flags (does not throw).
  void SetStringProtected(ByteString& s, uint32_t& flags);
  // Runs the contestant on sources of LengthToValidate characters written in
  // place at the very end of S, so that they end in front of the inaccessible
  // page. LengthToValidate must be 3 modulo 4, at least 3 and at most the
  // length of S minus 8; otherwise the result is false.
  bool ValidateStringProtected(ByteString& S, uint32_t LengthToValidate);
  // --- end of validation --------------------------------------------------
  // --- benchmark ----------------------------------------------------------
  // The 54 timed cases; only source, pattern and replacement are filled.
  std::vector<TTestSet> BenchmarkTestSetArray;
  // The ticks of each re-run of the last sub-benchmark; the window's creation
  // sizes it to one element per re-run.
  std::vector<int64_t> NoOfTicksArray;
  // Performance-counter ticks per second, read at the window's creation.
  int64_t Frequency = 0;
  // Runs per timed re-run: NOOFRUNS for every real benchmark; tests of what
  // happens around the timing lower it to stay quick.
  int32_t NoOfRuns = NOOFRUNS;

  // Fills the 54 rows in order; rows 42 and 43 draw from the process-wide
  // generator, so this runs before anything else draws.
  void FillBenchmarkTestSetArray();
  // Time the selected contestant over rows 0-26 and 27-53 and return the
  // score of the fastest re-run; raise on a counter failure, a counter that
  // went backwards, or an exception of the contestant.
  int32_t SubBenchmark1();
  int32_t SubBenchmark2();
  // The "Benchmark" button: both sub-benchmarks, the benchmark line, the sort
  // and the spread analyses; any failure becomes the failure line instead.
  void BenchmarkButtonClick();
  // --- end benchmark ------------------------------------------------------

  // --- analysis -----------------------------------------------------------
  TEdit SpreadBench1Edit;  // the noisiest pair of results of one contestant
  TEdit SpreadBench2Edit;
  TEdit MaxSpreadBenchPercentageEdit;  // its spread; the colour tells how bad
  TEdit FunctionNameEdit;
  TEdit AlignSpreadBench1Edit;  // the most different pair of alignment variants
  TEdit AlignSpreadBench2Edit;
  TEdit AlignMaxSpreadBenchPercentageEdit;
  TEdit AlignFunctionName1Edit;
  TEdit AlignFunctionName2Edit;

  // Sorts the Report by its last cells, ascending and stable; raises
  // EConvertError at a last cell that is not a number.
  void SortRichEdit();
  // Shows the pair of lines of one function name whose results differ most.
  void BenchmarkTest();
  // Shows the pair of alignment variants (names ending in "a" to "d" that
  // agree before their last two characters) whose results differ most.
  void AlignmentTest();
  // Keeps only the topmost line of each function name.
  void CleanResultsRichEdit();
  // The "Clean Results" button: the clean-up, then both analyses.
  void CleanResultsButtonClick();
  // --- end analysis -------------------------------------------------------

  // --- run control ---
  static constexpr const char* kDesignCaption = "Morvane B&V Tool for Veltrose Version 2.0.2";
  std::string Caption = kDesignCaption;
  std::string ValidateAllButtonCaption = "Validate All";
  std::string BenchmarkAllButtonCaption = "Benchmark All";
  std::string BenchTestButtonCaption = "Bench Test";

  std::string FValidationFileName;
  std::string FBenchmarkFileName;
  std::string FResultsFileName;
  std::vector<std::string> FResultList;  // a result file is rebuilt here before it is written
  std::string LastResultFilePath;        // where the last block was appended
  // Batch mode prints each new Report line and the result file's path here.
  std::ostream* BatchOutput = nullptr;

  // Window creation with the program's command-line parameters; raises
  // "QueryPerformanceFrequency failed" and then leaves the workbench unusable
  // for runs (Ready() stays false).
  void FormCreate(const std::vector<std::string>& parameters);
  void FormDestroy();
  bool Ready() const noexcept { return ready_; }
  void ClearAllEditBoxes();
  // Sets the radio group's index as a click would, so MorvaneFunction follows.
  void SelectContestant(int index);

  void ValidateAllButtonClick();
  void BenchmarkAllButtonClick();
  void BenchTestButtonClick();
  void SpreadTestButtonClick();
  void ClearButtonClick();
  // Batch mode, posted by FormCreate when there are parameters.
  void WMPOSTPROCESSING();
  // The Report as text, one line per Report line, CR LF line ends.
  void SaveReport(const std::string& path) const;
  // The developer self-check: the public case-insensitive search against the
  // plain one on 100000 tiny random cases; beeps where they differ.
  void Button1Click();

 private:
  void RequireReady() const;
  // Loads the file's earlier blocks, adds the header, the system line, the
  // Report and an empty line, and writes the file back.
  void AppendResultBlock(const std::string& file_name, const char* run_kind);
  void RunBatch(void (Workbench::*run)());

  IWorkbenchView& view_;
  std::vector<std::string> parameters_;
  bool ready_ = false;
};

// "Morvane", the version and the CPU string make the result-file names.
inline constexpr const char* CHALLENGE_NAME = "Morvane";
// The detected target's name alone for a named target; target, vendor, family
// and model for a generic one ("Blended_SSE2_Intel_F15_M4").
std::string CPUString();
// The result-file header and system lines; run_kind is "validation" or
// "benchmark".
std::string ResultHeaderLine(const char* run_kind);
std::string ResultSystemLine();
// A command-line switch "-X" or "/X", the letter in either case.
bool HasSwitch(const std::vector<std::string>& parameters, char letter);

}  // namespace morvane
