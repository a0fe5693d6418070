/*
 * Turns a snapshot of a run's progress into one line of console text, with each time in it written
 * by the same duration formatter.
 */
#include "harness/run_progress.h"

#include <algorithm>
#include <cmath>

#include "platform/text_format.h"

namespace morvane {

std::string FormatDuration(double seconds) {
  // Rounding to whole seconds comes before the split, so 59.6 reads 1:00 and not 0:60; a negative
  // time shows as 0:00.
  const long long whole = std::llround(std::max(0.0, seconds));
  const long long hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
  if (hours > 0) return Format("%lld:%02lld:%02lld", hours, minutes, rest);
  return Format("%lld:%02lld", minutes, rest);
}

std::string ProgressLine(const RunProgress& progress) {
  std::string line = Format("%s %d/%d", progress.Run.c_str(), progress.Done, progress.Total);
  if (progress.Over) return line + " done in " + FormatDuration(progress.ElapsedSeconds);
  line += Format(": %s runs, %d left; ", progress.Current.c_str(), progress.Total - progress.Done);
  line += FormatDuration(progress.ElapsedSeconds) + " elapsed";
  if (progress.SecondsLeft >= 0) line += ", about " + FormatDuration(progress.SecondsLeft) + " to go";
  return line;
}

}  // namespace morvane
