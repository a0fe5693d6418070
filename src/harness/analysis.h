// Reading the Report's lines and comparing their results: the sort by total,
// the spread between repeated results of one contestant and between its
// alignment variants, and the clean-up of repeated results.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "harness/window_state.h"
#include "harness/workbench_view.h"

namespace morvane {

// Only the first characters of a result take part in the spread analysis.
inline constexpr size_t SPREADVALUELENGTH = 5;
// Spreads (in percent) above these turn the indicator yellow and red.
inline constexpr double SPREADWARNINGPERCENT = 1.0;
inline constexpr double SPREADALARMPERCENT = 3.0;

inline constexpr TColor clGreen = RGB(0, 128, 0);
inline constexpr TColor clYellow = RGB(255, 255, 0);
inline constexpr TColor clRed = RGB(255, 0, 0);

// The 1-based position of the first Chr in Str; 0 when there is none.
int32_t CharPos(char Chr, std::string_view Str) noexcept;

// The user's decimal separator (LC_NUMERIC of the current C locale), "." when
// the locale names none.
std::string DecimalSeparator();

// A decimal number: optional sign, digits with an optional fraction after
// separator, optional exponent; blanks around it are ignored. Anything else,
// and a value beyond the range of double, fails.
bool TryStrToFloat(std::string_view text, double& value, std::string_view separator);
bool TryStrToFloat(std::string_view text, double& value);

// value in fixed notation with one decimal after separator ("2.5", "181.0").
std::string FloatToStrF1(double value, std::string_view separator);
std::string FloatToStrF1(double value);


// The analyses of the window's Report; they write the indicator edits and
// repaint as each new maximum is found.
class ReportAnalysis {
 public:
  ReportAnalysis(WindowState& window, IWorkbenchView& view) : window_(window), view_(view) {}

  // Sorts the Report by its last cells, ascending and stable. A line whose
  // last cell is not a number keeps its place, and the lines between two
  // such lines are sorted among themselves.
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

 private:
  WindowState& window_;
  IWorkbenchView& view_;
};

}  // namespace morvane
