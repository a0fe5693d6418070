/*
 * Decides which runs a command line asks for and refuses options that none of those runs uses.
 * RunsOf reduces the command line to a set of TRun bits, and CheckOptionsApply tests that set
 * against the table of options, where each entry holds the bits it goes with. Both sets are turned
 * into words by NamesOf for the error text.
 */
#include "app/option_scope.h"

#include <string>

#include "app/compare_command.h"
#include "app/history_command.h"
#include "harness/workbench/run_control.h"

namespace morvane {

namespace {

// Groups of runs that several table entries share; a new kind of run that works on contestants has
// to be added here as well as to TRun.
constexpr uint16_t kContestantRuns = kWindowRun | kValidateRun | kBenchmarkRun | kRowsRun | kScalingRun | kCountRun;
constexpr uint16_t kTimingRuns = kWindowRun | kBenchmarkRun | kRowsRun | kScalingRun;
// The runs the history keeps; compare and history read it.
constexpr uint16_t kRecordedRuns = kContestantRuns;

struct OptionScope {
  const char* Name;
  uint16_t Runs;
};

// --rows and --scaling refuse --load with a message of their own, and -B
// refuses --seed and --in-order without --repeat.
constexpr OptionScope kOptionScopes[] = {
    {"cpu", kTimingRuns},
    {"repeat", kBenchmarkRun},
    {"seed", kBenchmarkRun | kFuzzRun},
    {"in-order", kBenchmarkRun},
    {"round-robin", kBenchmarkRun},
    {"unguarded", kWindowRun | kBenchmarkRun},
    {"guard-threshold", kWindowRun | kBenchmarkRun},
    {"only", kContestantRuns | kFuzzRun},
    {"load", kContestantRuns | kFuzzRun},
    {"time-limit", kWindowRun | kValidateRun | kBenchmarkRun | kFuzzRun | kCountRun},
    {"fail-on-invalid", kValidateRun},
    {"json", kContestantRuns | kHistoryRun},
    {"csv", kContestantRuns},
    {"charts", kBenchmarkRun | kRowsRun | kScalingRun | kCountRun | kHistoryRun | kChartsRun},
    {"from", kChartsRun},
    {"count-runs", kCountRun},
    {"shape", kScalingRun},
    {"max-length", kScalingRun},
    {"budget", kScalingRun},
    {"block", kCompareRun},
    {"blocks", kCompareRun},
    {"threshold", kCompareRun},
    {"fail-on-slower", kCompareRun},
    {"as-measured", kCompareRun},
    {"since", kCompareRun},
    {"history", kRecordedRuns | kCompareRun | kHistoryRun},
    {"no-history", kRecordedRuns},
    {"seconds", kFuzzRun},
    {"cases", kFuzzRun},
    {"jobs", kFuzzRun},
};

// The order here is the order in which messages list the runs. A run without an entry would be
// left out of them.
constexpr struct {
  TRun Run;
  const char* Name;
} kRunNames[] = {{kWindowRun, "the window"}, {kValidateRun, "-V"},     {kBenchmarkRun, "-B"},
                 {kRowsRun, "--rows"},       {kScalingRun, "--scaling"}, {kFuzzRun, "--fuzz"},
                 {kCompareRun, "compare"},   {kHistoryRun, "history"}, {kCountRun, "--count"},
                 {kChartsRun, "--from"}};

// "-B, --rows or --scaling"; last_word joins the last two.
std::string NamesOf(uint16_t runs, const char* last_word) {
  // The newest name is held back in last until another follows, because only the final one is
  // joined by last_word. For -B, --rows and --scaling, names ends as "-B, --rows" and last as
  // "--scaling"; for a single run names stays empty and last is returned alone.
  std::string names, last;
  for (const auto& run : kRunNames) {
    if (!(runs & run.Run)) continue;
    if (!last.empty()) names += (names.empty() ? "" : ", ") + last;
    last = run.Name;
  }
  return names.empty() ? last : names + " " + last_word + " " + last;
}

}  // namespace

// The first four tests return at once, so those runs never share the set with another; their order
// decides which wins when several are given. The rest are gathered bit by bit, except that -B
// hides -V.
uint16_t RunsOf(const CommandLine& command_line) {
  if (IsCompareCommand(command_line)) return kCompareRun;
  if (IsHistoryCommand(command_line)) return kHistoryRun;
  if (command_line.Has("fuzz") || command_line.Has("replay")) return kFuzzRun;
  if (command_line.Has("from")) return kChartsRun;
  const std::vector<std::string>& parameters = command_line.Parameters();
  uint16_t runs = 0;
  if (HasSwitch(parameters, 'B'))
    runs |= kBenchmarkRun;
  else if (HasSwitch(parameters, 'V'))
    runs |= kValidateRun;
  if (command_line.Has("rows")) runs |= kRowsRun;
  if (command_line.Has("scaling")) runs |= kScalingRun;
  if (command_line.Has("count")) runs |= kCountRun;
  return runs ? runs : uint16_t{kWindowRun};
}

void CheckOptionsApply(const CommandLine& command_line) {
  const uint16_t runs = RunsOf(command_line);
  // RunsOf has already dropped any other run from the set here, so the command line itself is
  // asked again for them. Equality is enough because these two runs are only returned alone.
  if (runs == kFuzzRun || runs == kChartsRun) {
    const std::vector<std::string>& parameters = command_line.Parameters();
    if (AsksForBatchRun(parameters) || command_line.Has("rows") || command_line.Has("scaling") ||
        command_line.Has("count"))
      throw UsageError(std::string(runs == kFuzzRun ? "--fuzz and --replay run" : "--from runs") +
                       " on their own, without -B, -V, --rows, --scaling or --count");
  }
  // One common bit is enough: --repeat with -B --rows passes, as 4 & (4 | 8) is 4. With -V
  // --seconds 5 the test is 32 & 2, which is 0, so the option is refused as one that goes with
  // --fuzz.
  for (const OptionScope& option : kOptionScopes)
    if (command_line.Has(option.Name) && !(option.Runs & runs))
      throw UsageError(std::string("--") + option.Name + " does not apply to " + NamesOf(runs, "and") +
                       "; it goes with " + NamesOf(option.Runs, "or"));
}

}  // namespace morvane
