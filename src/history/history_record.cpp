/*
 * Turns a JSON invocation record into the flat columns that the history store keeps. RunColumnsOf
 * gathers the facts of the whole run and ResultColumnsOf makes one row per contestant, both
 * reading through the small lenient helpers at the top, which put an empty value in place of a
 * missing or mistyped one. MachineName and BuildName work the other way and join stored columns
 * into one label.
 */
#include "history/history_record.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace morvane {

namespace {

using json = nlohmann::ordered_json;

// Gives a reference into object, or to a static null that outlives the call. Null is not an
// object, so calls can be nested: Field(Field(row, "statistics"), "total") is null when either
// level is absent. The reference is good only while the record lives.
const json& Field(const json& object, const char* key) {
  static const json kNone;
  if (!object.is_object()) return kNone;
  const auto found = object.find(key);
  return found == object.end() ? kNone : *found;
}

std::string Text(const json& object, const char* key) {
  const json& value = Field(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::optional<double> Number(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// Integers are taken directly, so large ones do not lose digits in a double. Other numbers are
// rounded to the nearest, halves away from zero: 12.5 gives 13.
std::optional<int64_t> WholeNumber(const json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  const std::optional<double> number = Number(value);
  if (!number) return std::nullopt;
  return static_cast<int64_t>(std::llround(*number));
}

// Anything but an array counts as empty, since a range-for over a JSON object or a lone value
// would also run.
const json& Array(const json& object, const char* key) {
  static const json kEmpty = json::array();
  const json& value = Field(object, key);
  return value.is_array() ? value : kEmpty;
}

std::string Counted(size_t count, const char* what) { return std::to_string(count) + " " + what; }

// Counts runs by kind, then adds the tables present. Five benchmark runs and a "rows" table give
// "benchmark x5 + rows"; a kind with no runs adds nothing.
std::string KindOf(const json& record) {
  size_t validations = 0, benchmarks = 0;
  for (const json& run : Array(record, "runs")) {
    const std::string kind = Text(run, "kind");
    validations += kind == "validation";
    benchmarks += kind == "benchmark";
  }
  std::vector<std::string> parts;
  const auto add = [&](const char* kind, size_t count) {
    if (count == 1) parts.push_back(kind);
    if (count > 1) parts.push_back(std::string(kind) + " x" + std::to_string(count));
  };
  add("validation", validations);
  add("benchmark", benchmarks);
  for (const char* table : {"rows", "scaling", "counts"})
    if (!Field(record, table).is_null()) parts.push_back(table);
  std::string kind;
  for (const std::string& part : parts) kind += (kind.empty() ? "" : " + ") + part;
  return kind.empty() ? "empty" : kind;
}

// The set makes a contestant seen in several runs or tables count once. Names are "name" fields of
// objects in runs and scaling, but plain strings in rows.
size_t CountContestants(const json& record) {
  std::set<std::string> names;
  for (const json& run : Array(record, "runs"))
    for (const json& row : Array(run, "contestants")) names.insert(Text(row, "name"));
  for (const json& name : Array(Field(record, "rows"), "contestants"))
    if (name.is_string()) names.insert(name.get<std::string>());
  for (const json& curve : Field(record, "scaling").is_array() ? Field(record, "scaling") : json::array())
    names.insert(Text(curve, "name"));
  // Text gives "" for a row without a name, which must not count as a contestant.
  names.erase("");
  return names.size();
}

// The last Benchmark All: its fastest, then how many failed or were unstable.
std::string BenchmarkSummary(const json& run) {
  std::string fastest;
  int64_t best = 0;
  size_t failed = 0, unstable = 0;
  for (const json& row : Array(run, "contestants")) {
    // A failed row leaves before its total is looked at, so it cannot become the fastest.
    if (Text(row, "verdict") == "Failed") {
      ++failed;
      continue;
    }
    unstable += Field(row, "unstable").is_boolean() && Field(row, "unstable").get<bool>();
    const std::optional<int64_t> total = WholeNumber(Field(row, "total"));
    // An empty fastest means nothing is chosen yet, so the starting 0 in best is not compared.
    // Lower is better, and the strict < keeps the earlier row on a tie: totals 900, 700, 700
    // choose the second.
    if (total && (fastest.empty() || *total < best)) {
      best = *total;
      fastest = Text(row, "name");
    }
  }
  std::string summary = fastest.empty() ? "no contestant measured" : "fastest " + fastest + " " + std::to_string(best);
  if (failed) summary += ", " + Counted(failed, "failed");
  if (unstable) summary += ", " + Counted(unstable, "unstable");
  return summary;
}

// Every verdict other than "Passed" counts as failed, a missing one too. At most three names
// follow: four passed and five failed read "4 passed, 5 failed: a b c ...".
std::string ValidationSummary(const json& run) {
  size_t passed = 0;
  std::vector<std::string> failed;
  for (const json& row : Array(run, "contestants")) {
    if (Text(row, "verdict") == "Passed")
      ++passed;
    else
      failed.push_back(Text(row, "name"));
  }
  std::string summary = Counted(passed, "passed");
  if (!failed.empty()) {
    summary += ", " + Counted(failed.size(), "failed") + ":";
    constexpr size_t kNamed = 3;
    for (size_t i = 0; i < failed.size() && i < kNamed; ++i) summary += " " + failed[i];
    if (failed.size() > kNamed) summary += " ...";
  }
  return summary;
}

// The pointers end at the last run of each kind, so earlier ones do not show. They point into
// record, which outlives them.
std::string SummaryOf(const json& record) {
  const json* last_benchmark = nullptr;
  const json* last_validation = nullptr;
  for (const json& run : Array(record, "runs")) {
    if (Text(run, "kind") == "benchmark") last_benchmark = &run;
    if (Text(run, "kind") == "validation") last_validation = &run;
  }
  std::vector<std::string> parts;
  if (last_benchmark) parts.push_back(BenchmarkSummary(*last_benchmark));
  if (last_validation) parts.push_back((last_benchmark ? "validation " : "") + ValidationSummary(*last_validation));
  if (const std::optional<double> best = Number(Field(Field(record, "rows"), "best_of_each_row_ns")))
    parts.push_back("best of each row " + std::to_string(std::llround(*best)) + " ns");
  if (Field(record, "scaling").is_array()) parts.push_back(Counted(Field(record, "scaling").size(), "size curves"));
  std::string summary;
  for (const std::string& part : parts) summary += (summary.empty() ? "" : "; ") + part;
  return summary;
}

}  // namespace

RunColumns RunColumnsOf(const json& record) {
  const json& context = Field(record, "context");
  RunColumns columns;
  columns.TimeUtc = Text(context, "start_time_utc");
  columns.Kind = KindOf(record);
  columns.Host = Text(context, "host");
  columns.CpuString = Text(context, "cpu_string");
  columns.CpuName = Text(context, "cpu_name");
  columns.OperatingSystem = Text(context, "operating_system");
  columns.Program = Text(context, "program");
  columns.Version = Text(context, "version");
  columns.MemoryManager = Text(context, "memory_manager");
  columns.BuildType = Text(context, "build_type");
  columns.Compiler = Text(context, "compiler");
  columns.Contestants = static_cast<int64_t>(CountContestants(record));
  columns.Summary = SummaryOf(record);
  return columns;
}

std::vector<ResultColumns> ResultColumnsOf(const json& record) {
  std::vector<ResultColumns> results;
  int block = 0;
  for (const json& run : Array(record, "runs")) {
    // Counted for each run, even one without contestants, so that block - 1 stays the run's index
    // in "runs".
    ++block;
    int entry = 0;
    for (const json& row : Array(run, "contestants")) {
      ResultColumns result;
      result.Block = block;
      result.Entry = entry++;
      result.Kind = Text(run, "kind");
      result.Name = Text(row, "name");
      result.Position = WholeNumber(Field(row, "index"));
      result.Origin = Text(row, "origin");
      result.LibrarySha256 = Text(row, "library_sha256");
      result.InstructionSet = Text(row, "instruction_set");
      result.Verdict = Text(row, "verdict");
      result.FailedCheck = WholeNumber(Field(row, "failed_check"));
      result.Error = Text(row, "error");
      result.Score1 = WholeNumber(Field(row, "score1"));
      result.Score2 = WholeNumber(Field(row, "score2"));
      result.Total = WholeNumber(Field(row, "total"));
      // Without re-run statistics this is null, and the five numbers below become nullopt rather
      // than 0.
      const json& total = Field(Field(row, "statistics"), "total");
      result.TotalMinimum = Number(Field(total, "minimum"));
      result.TotalMedian = Number(Field(total, "median"));
      result.TotalMaximum = Number(Field(total, "maximum"));
      result.TotalMad = Number(Field(total, "mad"));
      result.RelativeSpread = Number(Field(total, "relative_spread"));
      result.Unstable = Field(row, "unstable").is_boolean() && Field(row, "unstable").get<bool>();
      result.UnstableCause = Text(row, "unstable_cause");
      results.push_back(std::move(result));
    }
  }
  return results;
}

std::string MachineName(const std::string& host, const std::string& cpu_string) {
  if (host.empty()) return cpu_string.empty() ? "unknown machine" : cpu_string;
  return cpu_string.empty() ? host : host + "/" + cpu_string;
}

// A memory manager other than mimalloc is shown as libc, and an empty one is left out. An empty
// version, a libc name and "sanitizers" give "? libc sanitizers".
std::string BuildName(const std::string& version, const std::string& memory_manager, const std::string& build_type) {
  std::string build = version.empty() ? "?" : version;
  if (memory_manager == "mimalloc") build += " mimalloc";
  else if (!memory_manager.empty()) build += " libc";
  if (build_type == "sanitizers") build += " sanitizers";
  return build;
}

}  // namespace morvane
