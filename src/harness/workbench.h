// The main window without its window: the state its handlers drive and the
// handlers themselves. A view (Qt window, batch console, test recorder) shows
// the state and forwards user actions here; the harness never needs a screen.
//
// Handlers are implemented in the file of their subject: validation.cpp,
// benchmark.cpp, analysis.cpp, run_control.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/report.h"
#include "harness/test_set.h"
#include "harness/workbench_view.h"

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
  explicit Workbench(IWorkbenchView& view) : view_(view) {}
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

 private:
  IWorkbenchView& view_;
};
