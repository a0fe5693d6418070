#include "records/compare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "records/json_record.h"
#include "records/record.h"
#include "platform/file_replacement.h"
#include "platform/text_file.h"
#include "records/result_file_reader.h"

namespace morvane {

namespace {

// The 1-based ranks of all values, ties sharing their mean rank; the sizes of
// the tie groups go to ties.
std::vector<double> MidRanks(const std::vector<double>& values, std::vector<size_t>& ties) {
  std::vector<size_t> order(values.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(values.size());
  for (size_t start = 0; start < order.size();) {
    size_t end = start + 1;
    while (end < order.size() && values[order[end]] == values[order[start]]) ++end;
    const double rank = (static_cast<double>(start + 1) + static_cast<double>(end)) / 2;
    for (size_t k = start; k < end; ++k) ranks[order[k]] = rank;
    if (end - start > 1) ties.push_back(end - start);
    start = end;
  }
  return ranks;
}

// P(U <= u) when every arrangement of the two samples is equally likely: the
// number of arrangements with U = k follows count(m, n, k) = count(m - 1, n,
// k - n) + count(m, n - 1, k).
double ExactLowerTail(size_t m, size_t n, size_t u) {
  const size_t max_u = m * n;
  std::vector<std::vector<std::vector<double>>> count(
      m + 1, std::vector<std::vector<double>>(n + 1, std::vector<double>(max_u + 1, 0)));
  for (size_t i = 0; i <= m; ++i)
    for (size_t j = 0; j <= n; ++j)
      for (size_t k = 0; k <= i * j; ++k) {
        if (i == 0 || j == 0) {
          count[i][j][k] = k == 0 ? 1 : 0;
          continue;
        }
        count[i][j][k] = (k >= j ? count[i - 1][j][k - j] : 0) + count[i][j - 1][k];
      }
  double below = 0, all = 0;
  for (size_t k = 0; k <= max_u; ++k) {
    all += count[m][n][k];
    if (k <= u) below += count[m][n][k];
  }
  return below / all;
}

constexpr size_t kExactLimit = 20;

}  // namespace

UTestResult MannWhitneyU(const std::vector<double>& first, const std::vector<double>& second) {
  UTestResult result;
  const size_t m = first.size(), n = second.size();
  if (m == 0 || n == 0) return result;
  std::vector<double> all(first);
  all.insert(all.end(), second.begin(), second.end());
  std::vector<size_t> ties;
  const std::vector<double> ranks = MidRanks(all, ties);
  double first_ranks = 0;
  for (size_t i = 0; i < m; ++i) first_ranks += ranks[i];
  result.U = first_ranks - static_cast<double>(m * (m + 1)) / 2;
  const double mean = static_cast<double>(m * n) / 2;

  if (ties.empty() && m <= kExactLimit && n <= kExactLimit) {
    // U is symmetric about its mean: the smaller tail, doubled.
    const double smaller = std::min(result.U, static_cast<double>(m * n) - result.U);
    result.P = std::min(1.0, 2 * ExactLowerTail(m, n, static_cast<size_t>(smaller)));
    return result;
  }
  const double total = static_cast<double>(m + n);
  double tie_term = 0;
  for (const size_t t : ties) tie_term += std::pow(static_cast<double>(t), 3) - static_cast<double>(t);
  const double variance =
      static_cast<double>(m * n) / 12 * ((total + 1) - tie_term / (total * (total - 1)));
  if (variance <= 0) return result;  // every value equal: no evidence of a difference
  const double z = std::max(0.0, std::fabs(result.U - mean) - 0.5) / std::sqrt(variance);
  result.P = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
  return result;
}

std::string ReadRecordFile(const std::string& path) {
  try {
    return ReadRegularFile(path);
  } catch (const EFileError& error) {
    throw RecordError(ShownPath(path) + ": " + error.Reason());
  }
}

bool IsJsonText(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{';
}

namespace {

// The run to compare: 1-based, 0 for the last.
template <typename T>
const T& PickRun(const std::vector<T>& runs, int block, const std::string& path, const char* what) {
  if (runs.empty()) throw RecordError(path + ": no " + what);
  if (block == 0) return runs.back();
  if (block < 0 || static_cast<size_t>(block) > runs.size())
    throw RecordError(path + ": has " + std::to_string(runs.size()) + " " + what + ", no number " +
                      std::to_string(block));
  return runs[static_cast<size_t>(block - 1)];
}

std::vector<ComparedResult> FromJson(const std::string& text, const std::string& path, int block) {
  const nlohmann::ordered_json document = ReadJsonRecord(text, path);
  try {
    const int64_t frequency = document.at("context").at("ticks_per_second").get<int64_t>();
    std::vector<nlohmann::ordered_json> benchmark_runs;
    for (const nlohmann::ordered_json& run : document.at("runs"))
      if (run.at("kind") == "benchmark") benchmark_runs.push_back(run);
    const nlohmann::ordered_json& run = PickRun(benchmark_runs, block, path, "benchmark runs");
    std::vector<ComparedResult> results;
    for (const nlohmann::ordered_json& row : run.at("contestants")) {
      ComparedResult result;
      result.Name = row.at("name").get<std::string>();
      result.Failed = row.at("verdict") == "Failed";
      if (!result.Failed) {
        result.Total = row.at("total").get<double>();
        BenchmarkRecord record;
        record.Sub1.Ticks = row.at("ticks1").get<std::vector<int64_t>>();
        record.Sub2.Ticks = row.at("ticks2").get<std::vector<int64_t>>();
        result.Samples = ReRunTotals(record, frequency);
      }
      results.push_back(std::move(result));
    }
    return results;
  } catch (const nlohmann::json::exception& error) {
    throw RecordError(path + ": not a record of this program (" + error.what() + ")");
  }
}

std::vector<ComparedResult> FromResultFile(const std::string& text, const std::string& path, int block,
                                           std::vector<std::string>& warnings) {
  std::vector<ResultBlock> benchmark_blocks;
  for (ResultBlock& candidate : ParseResultFile(text, path, warnings))
    if (candidate.Kind == "benchmark") benchmark_blocks.push_back(std::move(candidate));
  const ResultBlock& chosen = PickRun(benchmark_blocks, block, path, "benchmark blocks");
  std::vector<ComparedResult> results;
  for (const ResultLine& line : chosen.Lines) {
    if (!line.IsBenchmark) continue;
    results.push_back({line.Name, line.Failed, static_cast<double>(line.Total), {}});
  }
  return results;
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

}  // namespace

std::vector<ComparedResult> LoadComparedRun(const std::string& path, int block, std::vector<std::string>& warnings) {
  return LoadComparedRunText(ReadRecordFile(path), path, block, warnings);
}

std::vector<ComparedResult> LoadComparedRunText(const std::string& text, const std::string& name, int block,
                                                std::vector<std::string>& warnings) {
  if (IsJsonText(text)) return FromJson(text, name, block);
  try {
    return FromResultFile(text, name, block, warnings);
  } catch (const RecordError&) {
    throw RecordError(name + ": neither a JSON record nor a result file of this program");
  }
}

std::vector<ComparisonLine> CompareRuns(const std::vector<ComparedResult>& old_run,
                                        const std::vector<ComparedResult>& new_run, const CompareOptions& options) {
  // The first line of a name counts: a sorted block has the best one first.
  const auto index = [](const std::vector<ComparedResult>& run) {
    std::map<std::string, const ComparedResult*> by_name;
    for (const ComparedResult& result : run) by_name.emplace(result.Name, &result);
    return by_name;
  };
  const auto old_by_name = index(old_run), new_by_name = index(new_run);
  std::vector<ComparisonLine> lines;
  // Each name once, in the order the old run and then the new one have them.
  std::vector<std::string> order;
  std::set<std::string> ordered;
  for (const std::vector<ComparedResult>* run : {&old_run, &new_run})
    for (const ComparedResult& result : *run)
      if (ordered.insert(result.Name).second) order.push_back(result.Name);
  for (const std::string& name : order) {
    ComparisonLine line;
    line.Name = name;
    const auto old_found = old_by_name.find(name), new_found = new_by_name.find(name);
    if (new_found == new_by_name.end()) {
      line.Verdict = "only in old";
      line.OldTotal = old_found->second->Total;
    } else if (old_found == old_by_name.end()) {
      line.Verdict = "only in new";
      line.NewTotal = new_found->second->Total;
    } else {
      const ComparedResult& before = *old_found->second;
      const ComparedResult& after = *new_found->second;
      line.OldTotal = before.Total;
      line.NewTotal = after.Total;
      if (before.Failed || after.Failed) {
        line.Verdict = "failed";
      } else {
        const double change = before.Total > 0 ? 100 * (after.Total - before.Total) / before.Total : 0;
        bool significant = std::fabs(change) > options.ThresholdPercent;
        if (!before.Samples.empty() && !after.Samples.empty()) {
          const UTestResult test = MannWhitneyU(before.Samples, after.Samples);
          line.HasP = true;
          line.P = test.P;
          significant = significant && test.P < options.Significance;
        } else {
          line.JudgedOnThresholdAlone = true;
        }
        line.Verdict = !significant ? "same" : change > 0 ? "slower" : "faster";
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string FormatComparison(const std::vector<ComparisonLine>& lines) {
  // Names from files people edit: no byte of theirs moves the terminal's cursor.
  std::vector<std::string> names;
  for (const ComparisonLine& line : lines) names.push_back(EscapeControlBytes(line.Name));
  size_t width = 10;
  for (const std::string& name : names) width = std::max(width, name.size());
  const auto pad = [](std::string text, size_t size, bool right) {
    if (text.size() >= size) return text;
    return right ? std::string(size - text.size(), ' ') + text : text + std::string(size - text.size(), ' ');
  };
  std::string text = pad("contestant", width, false) + "  " + pad("old", 8, true) + "  " + pad("new", 8, true) +
                     "  " + pad("ratio", 6, true) + "  verdict\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    const ComparisonLine& line = lines[i];
    const bool both = line.Verdict != "only in old" && line.Verdict != "only in new";
    std::string verdict = line.Verdict;
    if (line.HasP) verdict += " (p=" + Fixed(line.P, 4) + ")";
    if (line.JudgedOnThresholdAlone) verdict += " (no samples)";
    text += pad(names[i], width, false) + "  " +
            pad(line.Verdict == "only in new" ? "-" : Fixed(line.OldTotal, 0), 8, true) + "  " +
            pad(line.Verdict == "only in old" ? "-" : Fixed(line.NewTotal, 0), 8, true) + "  " +
            pad(both && line.OldTotal > 0 ? Fixed(line.NewTotal / line.OldTotal, 3) : "-", 6, true) + "  " +
            verdict + "\n";
  }
  return text;
}

}  // namespace morvane
