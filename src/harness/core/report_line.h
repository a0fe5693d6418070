// The Report's line, the one text of a result that the window's Report shows
// and the result files keep: "name<TAB>digit<TAB>Passed" (or "Failed") for a
// validation, "name<TAB>digit<TAB>score 1<TAB>score 2<TAB>total" for a
// benchmark, "name<TAB>digit<TAB>Failed<TAB>9999<TAB>9999" for one that
// failed. Made here, and read here: by the Report's analysis and by the
// reader of result files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

std::string ValidationReportLine(const std::string& name, char alignment_digit, bool passed);
std::string BenchmarkReportLine(const std::string& name, char alignment_digit, int32_t score1, int32_t score2,
                                int64_t total);
std::string FailureLine(const std::string& name, char alignment_digit);

// What a line of the Report's form says.
struct ReportLineCells {
  std::string Name;
  char AlignmentDigit = '0';
  bool IsBenchmark = false;  // five cells: scores and total
  bool Failed = false;
  long long Score1 = 0, Score2 = 0, Total = 0;
};

// A line exactly of one of the forms above (scores whole numbers from 0 up),
// or nullopt.
std::optional<ReportLineCells> ParseReportLine(std::string_view line);

// What the analysis reads of any line the Report holds, whatever its form:
// the function name, the text before the first tab (empty for a line without
// one), and the last cell, after the last tab (the whole of a line without one).
std::string ReportLineName(std::string_view line);
std::string_view ReportLineLastCell(std::string_view line) noexcept;

}  // namespace morvane
