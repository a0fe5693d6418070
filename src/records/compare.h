// `compare OLD NEW`: two records (JSON or CSV records, or text result files),
// matched by contestant name. The re-runs of one run share the machine's
// state, so they are no independent samples: the unit of comparison is the
// run. Where both sides hold several runs (repeats), each contestant's totals
// over them are tested with a Mann-Whitney U test and the change of the
// median is given with a bootstrap interval; a contestant is faster or slower
// when the change is above the threshold, the test significant and the
// interval clear of no change. A single run gets its ratio and no verdict.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The ratio median(second) / median(first) and a percentile bootstrap
// interval of it (both samples resampled, a fixed seed so that one input
// gives one interval).
struct RatioInterval {
  double Ratio = 1, Low = 1, High = 1;
};
RatioInterval BootstrapRatioOfMedians(const std::vector<double>& first, const std::vector<double>& second,
                                      double confidence = 0.95, int resamples = 4000);

// One contestant's result in one run.
struct ComparedResult {
  std::string Name;
  bool Failed = false;
  double Total = 0;
};
using ComparedRun = std::vector<ComparedResult>;

// Which runs of a file are its side of the comparison: block (or run) Block,
// 1-based; or the last Last of them; or, with neither, every run of a JSON or
// CSV record (one invocation's repeats) and the last block of a text result
// file (which gathers blocks of many invocations).
struct RunSelection {
  int Block = 0;
  int Last = 0;
};

// One side of a comparison: the benchmark runs of a file, oldest first, as
// selected, and what its probe saw of the machine's speed.
struct ComparedSide {
  std::vector<ComparedRun> Runs;
  // The probe's best time in the process that timed the runs; below 0 when
  // the file does not say (a CSV record, a result file, unguarded runs).
  int64_t ProbeBestNanoseconds = -1;
  // The program and machine that timed them: one probe's times measure
  // another's only when both ran the same build on the same machine.
  std::string Timer;
};

ComparedSide LoadComparedRuns(const std::string& path, const RunSelection& selection,
                              std::vector<std::string>& warnings);
// The same for a record or result file's text; name stands for it in messages.
ComparedSide LoadComparedRunsText(const std::string& text, const std::string& name, const RunSelection& selection,
                                  std::vector<std::string>& warnings);

// How much faster or slower the machine ran the new side than the old, by
// their probes. The same code ran at a different speed from process to
// process (the host's other work), and every contestant of a process moved
// with the probe; a comparison of two runs of one build on one machine takes
// the totals relative to that speed.
struct MachineShift {
  bool Known = false;
  double Ratio = 1;    // the new side's probe best over the old side's
  std::string WhyNot;  // when not known
};
MachineShift MachineShiftBetween(const ComparedSide& old_side, const ComparedSide& new_side);
// The runs with every total divided by ratio: the new side at the old side's
// machine speed.
std::vector<ComparedRun> AtMachineSpeed(std::vector<ComparedRun> runs, double ratio);

// The whole of a record or result file, or RecordError naming it.
std::string ReadRecordFile(const std::string& path);
// Whether a file's text is a JSON record rather than a text result file.
bool IsJsonText(std::string_view text);

// Fewer repeats than this on a side give no verdict.
inline constexpr size_t kMinimumRepeats = 3;

struct CompareOptions {
  double ThresholdPercent = 2.0;
  double FailOnSlowerPercent = -1;  // below 0: never fail
  double Significance = 0.05;
};

struct ComparisonLine {
  std::string Name;
  // "faster", "slower", "same", "needs repeats", "failed", "only in old",
  // "only in new".
  std::string Verdict;
  double OldTotal = 0, NewTotal = 0;  // the median over the runs
  size_t OldRuns = 0, NewRuns = 0;    // that gave a total
  bool Tested = false;                // enough repeats on both sides
  double P = 1;
  RatioInterval Change;               // new against old
};

std::vector<ComparisonLine> CompareRuns(const std::vector<ComparedRun>& old_runs,
                                        const std::vector<ComparedRun>& new_runs, const CompareOptions& options);

// The comparison as a table, one line per contestant, with a heading.
std::string FormatComparison(const std::vector<ComparisonLine>& lines);
// "21 compared over 5 and 5 runs: 1 faster, 0 slower, 20 same", with failures,
// one-sided names and results without a verdict counted too.
std::string ComparisonSummary(const std::vector<ComparisonLine>& lines, size_t old_runs, size_t new_runs);
// The lines slower by more than percent (tested and significant).
std::vector<const ComparisonLine*> SlowerThan(const std::vector<ComparisonLine>& lines, double percent);

}  // namespace morvane
