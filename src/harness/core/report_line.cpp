/*
 * Writes the Report's tab-separated lines and reads them back. The three writers go through
 * Joined, while ParseReportLine splits a line with Cells, tells its form by the number of cells
 * and refuses whatever fits none. ReportLineName and ReportLineLastCell look only for the first or
 * last tab, so they accept a line of any form.
 */
#include "harness/core/report_line.h"

#include <charconv>
#include <vector>

namespace morvane {

namespace {

constexpr char kCellSeparator = '\t';
constexpr std::string_view kPassed = "Passed", kFailed = "Failed", kFailedScore = "9999";

// A line with n tabs gives n + 1 cells, empty ones included: "a<TAB><TAB>b" gives "a", "" and "b".
// The cells are views into line and hold only while its text does.
std::vector<std::string_view> Cells(std::string_view line) {
  std::vector<std::string_view> cells;
  size_t start = 0;
  for (size_t tab = line.find(kCellSeparator); tab != std::string_view::npos; tab = line.find(kCellSeparator, start)) {
    cells.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  cells.push_back(line.substr(start));
  return cells;
}

// from_chars stops at the first character it can't use, so the test of end refuses "12x"; a number
// too large for long long sets error. value may have been written even when this returns false.
bool ReadScore(std::string_view text, long long& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// The separator is added only once line holds text, so the first cell must not be empty.
std::string Joined(std::initializer_list<std::string_view> cells) {
  std::string line;
  for (const std::string_view cell : cells) {
    if (!line.empty()) line += kCellSeparator;
    line += cell;
  }
  return line;
}

}  // namespace

std::string ValidationReportLine(const std::string& name, char alignment_digit, bool passed) {
  return Joined({name, std::string_view(&alignment_digit, 1), passed ? kPassed : kFailed});
}

std::string BenchmarkReportLine(const std::string& name, char alignment_digit, int32_t score1, int32_t score2,
                                int64_t total) {
  // The temporary strings from to_string live until the whole return expression is done, so the
  // views of them stay valid while Joined copies the text.
  return Joined({name, std::string_view(&alignment_digit, 1), std::to_string(score1), std::to_string(score2),
                 std::to_string(total)});
}

std::string FailureLine(const std::string& name, char alignment_digit) {
  return Joined({name, std::string_view(&alignment_digit, 1), kFailed, kFailedScore, kFailedScore});
}

std::optional<ReportLineCells> ParseReportLine(std::string_view line) {
  const std::vector<std::string_view> cells = Cells(line);
  if (cells.size() < 3 || cells[0].empty() || cells[1].size() != 1) return std::nullopt;
  ReportLineCells parsed;
  parsed.Name = std::string(cells[0]);
  parsed.AlignmentDigit = cells[1][0];
  parsed.Failed = cells[2] == kFailed;
  if (cells.size() == 3) {
    if (cells[2] != kPassed && !parsed.Failed) return std::nullopt;
    return parsed;
  }
  if (cells.size() != 5) return std::nullopt;
  parsed.IsBenchmark = true;
  // A failed benchmark must carry both 9999 cells, yet its parsed scores stay 0, so callers have
  // to look at Failed first.
  if (parsed.Failed) {
    if (cells[3] != kFailedScore || cells[4] != kFailedScore) return std::nullopt;
    return parsed;
  }
  if (!ReadScore(cells[2], parsed.Score1) || !ReadScore(cells[3], parsed.Score2) || !ReadScore(cells[4], parsed.Total))
    return std::nullopt;
  return parsed;
}

std::string ReportLineName(std::string_view line) {
  const size_t tab = line.find(kCellSeparator);
  return tab == std::string_view::npos ? std::string() : std::string(line.substr(0, tab));
}

// The result is a view into line, so the caller must keep that text alive.
std::string_view ReportLineLastCell(std::string_view line) noexcept {
  const size_t tab = line.rfind(kCellSeparator);
  return tab == std::string_view::npos ? line : line.substr(tab + 1);
}

}  // namespace morvane
