// What the window shows: the Report, the captions, the selection, the switch and
// the single-line edits. The harness writes it; a view reads it on every repaint.
#pragma once

#include <cstdint>
#include <string>

#include "harness/workbench/report.h"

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

struct WindowState {
  static constexpr const char* kDesignCaption = "Morvane B&V Tool for Veltrose Version 2.0.2";

  TReport Report;
  std::string Caption = kDesignCaption;
  std::string ValidateButtonCaption = "Validate";
  std::string BenchmarkButtonCaption = "Benchmark";
  std::string ValidateAllButtonCaption = "Validate All";
  std::string BenchmarkAllButtonCaption = "Benchmark All";
  std::string BenchTestButtonCaption = "Bench Test";
  int FunctionSelectionItemIndex = 0;  // the radio group's item index, -1 for none
  bool ErrorTrapOn = false;            // the "ErrorTrapOn" check box

  TEdit ValidationEdit;  // a lamp: only its colour speaks
  TEdit RuntimeEdit;
  TEdit DestinationEdit;  // invisible; receives each re-run's last result
  TEdit SpreadBench1Edit;  // the noisiest pair of results of one contestant
  TEdit SpreadBench2Edit;
  TEdit MaxSpreadBenchPercentageEdit;  // its spread; the colour tells how bad
  TEdit FunctionNameEdit;
  TEdit AlignSpreadBench1Edit;  // the most different pair of alignment variants
  TEdit AlignSpreadBench2Edit;
  TEdit AlignMaxSpreadBenchPercentageEdit;
  TEdit AlignFunctionName1Edit;
  TEdit AlignFunctionName2Edit;

  // Empties every edit's text, in the order the window lists them.
  void ClearAllEditBoxes();
};

}  // namespace morvane
