// The analysis of the Report: sorting by total, the spread between repeated
// results of one contestant and between its alignment variants, and the
// clean-up of repeated results.
#include "harness/workbench/analysis.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "harness/core/report_line.h"

namespace morvane {

namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::string ShortFunctionName(const std::string& name) {
  return name.size() < 3 ? std::string() : name.substr(0, name.size() - 2);
}

bool EndsInAlignmentLetter(const std::string& name) noexcept {
  return !name.empty() && name.back() >= 'a' && name.back() <= 'd';
}

// What the spread analyses read of one line.
struct SpreadLine {
  std::string Name;
  std::string ValueText;  // at most SPREADVALUELENGTH characters of the last cell
  double Value;           // 0 when the text does not convert
};

std::vector<SpreadLine> ReadSpreadLines(const TReport& report) {
  std::vector<SpreadLine> lines;
  lines.reserve(static_cast<size_t>(report.Count()));
  const std::string separator = DecimalSeparator();
  for (int i = 0; i < report.Count(); ++i) {
    SpreadLine line{ReportLineName(report[i]), std::string(ReportLineLastCell(report[i]).substr(0, SPREADVALUELENGTH)),
                    0.0};
    if (!TryStrToFloat(line.ValueText, line.Value, separator)) line.Value = 0.0;
    lines.push_back(std::move(line));
  }
  return lines;
}

// The difference of a and b in percent of their mean. A pair whose mean is 0
// (two results that are not numbers, above all) has no spread.
bool TrySpread(double a, double b, double& spread) noexcept {
  const double mean = (a + b) / 2;
  if (mean == 0) return false;
  spread = 100 * std::fabs(a - b) / mean;
  return true;
}

}  // namespace

int32_t CharPos(char Chr, std::string_view Str) noexcept {
  const size_t position = Str.find(Chr);
  return position == std::string_view::npos ? 0 : static_cast<int32_t>(position + 1);
}

std::string DecimalSeparator() {
  const lconv* conventions = std::localeconv();
  if (conventions && conventions->decimal_point && *conventions->decimal_point) return conventions->decimal_point;
  return ".";
}

bool TryStrToFloat(std::string_view text, double& value, std::string_view separator) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);

  // Checked here and rewritten in the one notation from_chars reads, so that
  // neither the locale nor hexadecimal, "inf" or "nan" can slip through.
  std::string canonical;
  size_t i = 0;
  const auto take_digits = [&] {
    const size_t start = i;
    while (i < text.size() && IsDigit(text[i])) canonical += text[i++];
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') canonical += '-';
    ++i;
  }
  canonical += '0';  // so that ".5" reads as "0.5"
  size_t mantissa_digits = take_digits();
  if (!separator.empty() && text.substr(i).starts_with(separator)) {
    i += separator.size();
    canonical += '.';
    mantissa_digits += take_digits();
  }
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    canonical += 'e';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) canonical += text[i++];
    if (take_digits() == 0) return false;
  }
  if (i != text.size()) return false;

  double parsed = 0;
  const auto [end, error] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), parsed);
  if (error != std::errc() || end != canonical.data() + canonical.size()) return false;
  value = parsed;
  return true;
}

bool TryStrToFloat(std::string_view text, double& value) { return TryStrToFloat(text, value, DecimalSeparator()); }

std::string FloatToStrF1(double value, std::string_view separator) {
  char digits[400];  // the longest double in fixed notation has 309 integer digits
  const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, 1);
  std::string text(digits, error == std::errc() ? end : digits);
  const size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, separator);
  return text;
}

std::string FloatToStrF1(double value) { return FloatToStrF1(value, DecimalSeparator()); }

void ReportAnalysis::SortRichEdit() {
  if (window_.Report.Count() < 2) return;
  const std::string separator = DecimalSeparator();
  bool exchanged;
  do {
    exchanged = false;
    for (int I = 0; I <= window_.Report.Count() - 2; ++I) {
      // A line whose last cell is no number (a validation line) stays where
      // it is, and no line passes it: the results on either side of it are
      // sorted each on their own.
      double upper = 0, lower = 0;
      if (!TryStrToFloat(ReportLineLastCell(window_.Report[I]), upper, separator) ||
          !TryStrToFloat(ReportLineLastCell(window_.Report[I + 1]), lower, separator))
        continue;
      if (lower < upper) {
        window_.Report.Exchange(I, I + 1);
        exchanged = true;
      }
    }
  } while (exchanged);
}

void ReportAnalysis::BenchmarkTest() {
  if (window_.Report.Count() < 2) return;
  window_.SpreadBench1Edit.Text.clear();
  window_.SpreadBench2Edit.Text.clear();
  window_.FunctionNameEdit.Text.clear();
  window_.MaxSpreadBenchPercentageEdit.Text.clear();
  window_.MaxSpreadBenchPercentageEdit.Color = clInfoBk;
  const std::vector<SpreadLine> lines = ReadSpreadLines(window_.Report);
  double MaxSpread = 0;
  for (size_t I = 0; I < lines.size(); ++I)
    for (size_t J = I + 1; J < lines.size(); ++J) {
      double spread = 0;
      if (lines[I].Name != lines[J].Name || !TrySpread(lines[I].Value, lines[J].Value, spread)) continue;
      // Greater or equal: the last of equally noisy pairs is shown, and a
      // pair without any spread is still shown as "0.0".
      if (spread < MaxSpread) continue;
      MaxSpread = spread;
      window_.SpreadBench1Edit.Text = lines[I].ValueText;
      window_.SpreadBench2Edit.Text = lines[J].ValueText;
      window_.MaxSpreadBenchPercentageEdit.Text = FloatToStrF1(spread);
      window_.FunctionNameEdit.Text = lines[I].Name;
      window_.MaxSpreadBenchPercentageEdit.Color = clGreen;
      if (spread > SPREADWARNINGPERCENT) window_.MaxSpreadBenchPercentageEdit.Color = clYellow;
      if (spread > SPREADALARMPERCENT) window_.MaxSpreadBenchPercentageEdit.Color = clRed;
      view_.Repaint();
    }
}

void ReportAnalysis::AlignmentTest() {
  if (window_.Report.Count() < 2) return;
  window_.AlignSpreadBench1Edit.Text.clear();
  window_.AlignSpreadBench2Edit.Text.clear();
  window_.AlignMaxSpreadBenchPercentageEdit.Text.clear();
  window_.AlignFunctionName1Edit.Text.clear();
  window_.AlignFunctionName2Edit.Text.clear();
  const std::vector<SpreadLine> lines = ReadSpreadLines(window_.Report);
  double MaxSpread = 0;
  for (size_t I = 0; I < lines.size(); ++I)
    for (size_t J = I + 1; J < lines.size(); ++J) {
      const bool variants = EndsInAlignmentLetter(lines[I].Name) && EndsInAlignmentLetter(lines[J].Name) &&
                            ShortFunctionName(lines[I].Name) == ShortFunctionName(lines[J].Name);
      double spread = 0;
      if (!variants || !TrySpread(lines[I].Value, lines[J].Value, spread)) continue;
      // Strictly greater: the first of equal pairs wins, and equal results
      // are never shown.
      if (spread <= MaxSpread) continue;
      MaxSpread = spread;
      window_.AlignSpreadBench1Edit.Text = lines[I].ValueText;
      window_.AlignSpreadBench2Edit.Text = lines[J].ValueText;
      window_.AlignMaxSpreadBenchPercentageEdit.Text = FloatToStrF1(spread);
      window_.AlignFunctionName1Edit.Text = lines[I].Name;
      window_.AlignFunctionName2Edit.Text = lines[J].Name;
      view_.Repaint();
    }
}

void ReportAnalysis::CleanResultsRichEdit() {
  const int N = window_.Report.Count();
  for (int L1 = 0; L1 <= N - 2 && L1 < window_.Report.Count(); ++L1) {
    const std::string name = ReportLineName(window_.Report[L1]);
    int L2 = L1 + 1;
    while (L2 <= window_.Report.Count() - 1) {
      if (ReportLineName(window_.Report[L2]) == name)
        window_.Report.Delete(L2);
      else
        ++L2;
    }
  }
}

void ReportAnalysis::CleanResultsButtonClick() {
  CleanResultsRichEdit();
  BenchmarkTest();
  AlignmentTest();
}

}  // namespace morvane
