// `compare OLD NEW`: two records (JSON records or text result files), matched
// by contestant name, each change judged against a noise threshold and, where
// both sides carry re-run samples, a Mann-Whitney U test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The two-sided Mann-Whitney U test of two samples: U of the first sample and
// the p-value. Exact for small samples without ties, otherwise the normal
// approximation with tie and continuity corrections.
struct UTestResult {
  double U = 0;
  double P = 1;
};
UTestResult MannWhitneyU(const std::vector<double>& first, const std::vector<double>& second);

// One contestant's result as compare reads it from one side.
struct ComparedResult {
  std::string Name;
  bool Failed = false;
  double Total = 0;
  std::vector<double> Samples;  // each re-run's total; empty for text files
};

// One side of a comparison: the contestants of one run of a record, or of one
// block of a result file. block is 1-based; 0 takes the last one.
std::vector<ComparedResult> LoadComparedRun(const std::string& path, int block, std::vector<std::string>& warnings);
// The same for a record or result file's text; name stands for it in messages.
std::vector<ComparedResult> LoadComparedRunText(const std::string& text, const std::string& name, int block,
                                                std::vector<std::string>& warnings);

// The whole of a record or result file, or RecordError naming it.
std::string ReadRecordFile(const std::string& path);
// Whether a file's text is a JSON record rather than a text result file.
bool IsJsonText(std::string_view text);

struct CompareOptions {
  double ThresholdPercent = 2.0;
  double FailOnSlowerPercent = -1;  // below 0: never fail
  double Significance = 0.05;
};

struct ComparisonLine {
  std::string Name;
  std::string Verdict;  // "faster", "slower", "same", "failed", "only in old", "only in new"
  double OldTotal = 0, NewTotal = 0;
  bool HasP = false;
  double P = 1;
  bool JudgedOnThresholdAlone = false;  // one side had no samples
};

std::vector<ComparisonLine> CompareRuns(const std::vector<ComparedResult>& old_run,
                                        const std::vector<ComparedResult>& new_run, const CompareOptions& options);

// The comparison as a table, one line per contestant, with a heading.
std::string FormatComparison(const std::vector<ComparisonLine>& lines);

}  // namespace morvane
