// How far a run over several contestants has come, as the harness tells its
// view between two contestants, and the texts that show it.
#pragma once

#include <string>

namespace morvane {

struct RunProgress {
  std::string Run;      // "Validate All", "Benchmark All, repeat 2 of 5", "Bench Test", "Spread Test"
  int Done = 0;         // contestant runs finished
  int Total = 0;        // contestant runs the run takes
  std::string Current;  // the contestant that runs until the next report; empty when none does
  double ElapsedSeconds = 0;
  double SecondsLeft = -1;  // an estimate; negative while there is nothing to go by
  bool Over = false;        // the run has ended: finished, stopped or failed
};

// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);

// One line for a console, what runs first: "Benchmark All 5/21:
// StringReplace_QOV_SSE_12 runs, 16 left; 0:12 elapsed, about 0:25 to go",
// and at the end "Benchmark All 21/21 done in 0:35".
std::string ProgressLine(const RunProgress& progress);

}  // namespace morvane
