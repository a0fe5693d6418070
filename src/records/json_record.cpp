/*
 * Turns an InvocationRecord into an ordered JSON document, and parses such a document's text back
 * as far as checking its envelope. ToJson walks the runs in order, numbers them from 1 and has
 * ValidationJson or BenchmarkJson make one row per contestant; both start from Identity, which
 * calls AddOrigin. The row, scaling and count tables follow only where the record holds them.
 * Optional numbers held as negative values become null in many places, so a reader has to turn
 * null back into the same negative value.
 */
#include "records/json_record.h"

#include <cmath>

#include "harness/validate/failure_explanation.h"
#include "harness/measure/rerun_guard.h"
#include "platform/text_file.h"
#include "records/count_record.h"

namespace morvane {

namespace {

using json = nlohmann::ordered_json;

// The tick rate belongs to the record, not to RunContext, so it is passed in and stored last among
// the context's keys. A PinnedProcessor below zero becomes null, which keeps it apart from
// processor 0.
json ContextJson(const RunContext& context, int64_t ticks_per_second) {
  return {
      {"program", context.Program},
      {"version", context.Version},
      {"memory_manager", context.MemoryManager},
      {"build_type", context.BuildType},
      {"compiler", context.Compiler},
      {"cpu_string", context.CpuString},
      {"target", context.Target},
      {"vendor", context.Vendor},
      {"family", context.Family},
      {"model", context.Model},
      {"stepping", context.Stepping},
      {"logical_processors", context.LogicalProcessors},
      {"physical_cores", context.PhysicalCores},
      {"pinned_processor", context.PinnedProcessor < 0 ? json(nullptr) : json(context.PinnedProcessor)},
      {"kernel_release", context.KernelRelease},
      {"host", context.Host},
      {"operating_system", context.OperatingSystem},
      {"cpu_name", context.CpuName},
      {"start_time_utc", context.StartTimeUtc},
      {"command_line", context.CommandLine},
      {"noise_warnings", context.NoiseWarnings},
      {"ticks_per_second", ticks_per_second},
  };
}

// The keys both kinds of row begin with. The JSON type keeps insertion order, so the order here is
// the order in the written text.
json Identity(const InvocationRecord& record, int run_number, const RunRecord& run, int index,
              const std::string& name, char digit) {
  // The digit is made a one-character string because the library stores a bare char as a number:
  // '8' would come out as 56.
  json row = {{"run", run_number},
              {"kind", RunKindText(run.Kind)},
              {"name", name},
              {"index", index},
              {"alignment_digit", std::string(1, digit)}};
  // Adds nothing when the record has no contestant at index, so those rows simply lack the origin
  // keys.
  AddOrigin(record, index, row);
  return row;
}

// The strings as escaped text (JSON strings must be UTF-8), null strings as
// JSON null; expected and actual are null as well when the call raised.
json FailingCaseJson(const std::optional<FailingCase>& failing) {
  // A nullptr converts to JSON null, so a row without a failing case still has the key.
  if (!failing) return nullptr;
  const auto text = [](const CaseString& s) { return s ? json(CaseText(s)) : json(nullptr); };
  // An empty Fault is the mark of a call that returned; only then are Expected and Actual
  // meaningful enough to write.
  const bool returned = failing->Fault.empty();
  return {{"source", text(failing->Source)},
          {"pattern", text(failing->Pattern)},
          {"replacement", text(failing->Replacement)},
          {"flags", failing->Flags},
          {"changed_input", failing->ChangedInput.empty() ? json(nullptr) : json(failing->ChangedInput)},
          {"expected", returned ? text(failing->Expected) : json(nullptr)},
          {"actual", returned ? text(failing->Actual) : json(nullptr)},
          {"fault", returned ? json(nullptr) : json(failing->Fault)}};
}

json ValidationJson(const InvocationRecord& record, int run_number, const RunRecord& run,
                    const ValidationRecord& validation) {
  json row = Identity(record, run_number, run, validation.ContestantIndex, validation.Name, validation.AlignmentDigit);
  row["verdict"] = VerdictText(validation);
  row["failed_check"] = validation.FailedCheck;
  row["error"] = validation.Error;
  row["failing_case"] = FailingCaseJson(validation.Case);
  return row;
}

json BenchmarkJson(const InvocationRecord& record, int run_number, const RunRecord& run,
                   const BenchmarkRecord& benchmark) {
  json row = Identity(record, run_number, run, benchmark.ContestantIndex, benchmark.Name, benchmark.AlignmentDigit);
  row["verdict"] = VerdictText(benchmark);
  row["error"] = benchmark.Error;
  // A failed benchmark has no score keys at all, rather than nulls. BenchmarkOf relies on this: it
  // demands "total" for each row whose verdict is not "Failed".
  if (!benchmark.Failed) {
    row["score1"] = benchmark.Sub1.Score;
    row["score2"] = benchmark.Sub2.Score;
    row["total"] = benchmark.Total();
  }
  row["ticks1"] = benchmark.Sub1.Ticks;
  row["ticks2"] = benchmark.Sub2.Ticks;
  // Every re-run taken, kept or turned down; ticks1/ticks2 hold the ten that count.
  const auto nanoseconds = [](int64_t value) { return value < 0 ? json(nullptr) : json(value); };
  // Waiting and probe times below zero go through the helper above and become null, while a
  // measured 0 stays 0. Processor numbers are written as they are, negative ones included.
  const auto reruns = [&](const SubBenchmarkRecord& sub) {
    json entries = json::array();
    for (const ReRunRecord& rerun : sub.ReRuns) {
      const ReRunConditions& c = rerun.Conditions;
      entries.push_back({{"ticks", rerun.Ticks},
                         {"start_processor", c.StartProcessor},
                         {"end_processor", c.EndProcessor},
                         {"involuntary_switches", c.InvoluntarySwitches},
                         {"waiting_ns", nanoseconds(c.WaitingNanoseconds)},
                         {"probe_before_ns", nanoseconds(rerun.ProbeBeforeNanoseconds)},
                         {"probe_after_ns", nanoseconds(rerun.ProbeAfterNanoseconds)},
                         {"kept", rerun.Kept},
                         {"discard_reason", DiscardReasonText(rerun.Discard)}});
    }
    return entries;
  };
  // The suffixes 1 and 2 tell the two sub-benchmarks apart; SubBenchmarkOf builds the same key
  // names from them, so both sides must change together.
  row["reruns1"] = reruns(benchmark.Sub1);
  row["reruns2"] = reruns(benchmark.Sub2);
  row["redone1"] = benchmark.Sub1.Redone;
  row["redone2"] = benchmark.Sub2.Redone;
  row["budget_exhausted1"] = benchmark.Sub1.BudgetExhausted;
  row["budget_exhausted2"] = benchmark.Sub2.BudgetExhausted;
  // A NaN here is dumped as null by the library, and NumberAt reads that null as NaN again.
  const auto describe = [](const SampleStatistics& s) {
    return json{{"minimum", s.Minimum},
                {"median", s.Median},
                {"maximum", s.Maximum},
                {"mad", s.MedianAbsoluteDeviation},
                {"relative_spread", s.RelativeSpread}};
  };
  row["statistics"] = {{"sub1", describe(benchmark.Statistics.Sub1)},
                       {"sub2", describe(benchmark.Statistics.Sub2)},
                       {"total", describe(benchmark.Statistics.Total)}};
  row["unstable"] = benchmark.Stability.Unstable;
  row["unstable_cause"] = benchmark.Stability.Cause;
  row["verified"] = benchmark.Verified();
  // Row 0 and flags 0 are real positions, so only a negative value means that there is none.
  row["wrong_row"] = benchmark.WrongRow < 0 ? json(nullptr) : json(benchmark.WrongRow);
  row["wrong_flags"] = benchmark.WrongFlags < 0 ? json(nullptr) : json(benchmark.WrongFlags);
  return row;
}

// Each entry of NsPerCall is one row under one of four flag values, holding one time per
// contestant in the order of table.Names.
json RowsJson(const RowTimingTable& table) {
  json entries = json::array();
  for (size_t entry = 0; entry < table.NsPerCall.size(); ++entry) {
    json times = json::array();
    // NaN marks a missing time. Writing null in its place, instead of dropping it, keeps each time
    // at its contestant's position.
    for (const double ns : table.NsPerCall[entry]) times.push_back(std::isnan(ns) ? json(nullptr) : json(ns));
    // Entry 13, for example, is row 13 / 4 = 3 with flags 13 % 4 = 1.
    entries.push_back({{"row", entry / 4}, {"flags", entry % 4}, {"ns_per_call", std::move(times)},
                       {"fastest", table.Fastest(entry)}});
  }
  // The best times, like "fastest" above, are computed from the table and are not read back.
  return {{"contestants", table.Names}, {"entries", std::move(entries)}, {"best_of_each_row_ns", table.BestOfEachRow()}};
}

json ScalingJson(const ScalingTable& table) {
  json curves = json::array();
  for (const ScalingCurve& curve : table.Curves)
    curves.push_back({{"name", curve.Name},
                      {"shape", ScalingShapeName(curve.Shape)},
                      {"lengths", curve.Lengths},
                      {"ns_per_call", curve.NsPerCall},
                      {"exponent", curve.Exponent},
                      {"stopped_before", curve.StoppedBefore},
                      {"stop_reason", curve.StopReason}});
  return curves;
}

}  // namespace

// Takes the row by reference and appends to it, so the origin keys land after whatever the caller
// has already put in.
void AddOrigin(const InvocationRecord& record, int index, nlohmann::ordered_json& row) {
  const TContestant* contestant = ContestantAt(record, index);
  if (!contestant) return;
  row["entry_address"] = EntryAddress(*contestant);
  row["origin"] = OriginText(*contestant);
  row["instruction_set"] = contestant->InstructionSet;
}

nlohmann::ordered_json ToJson(const InvocationRecord& record) {
  json runs = json::array();
  // Counted up before use, so the first run is 1.
  int run_number = 0;
  for (const RunRecord& run : record.Runs) {
    ++run_number;
    json contestants = json::array();
    // Both lists are walked whatever the kind of the run, but RunOf reads all rows of a run by its
    // kind alone. A run should therefore hold only rows of its own kind.
    for (const ValidationRecord& validation : run.Validations)
      contestants.push_back(ValidationJson(record, run_number, run, validation));
    for (const BenchmarkRecord& benchmark : run.Benchmarks)
      contestants.push_back(BenchmarkJson(record, run_number, run, benchmark));
    json entry = {{"kind", RunKindText(run.Kind)},
                  {"result_file", run.ResultFilePath}};
    // Measuring conditions are written for benchmark runs only; RunOf returns before looking for
    // them in a validation run.
    if (run.Kind == TRunKind::Benchmark) {
      entry["noise_warnings"] = run.NoiseWarnings;
      entry["pinned_processor"] = run.PinnedProcessor < 0 ? json(nullptr) : json(run.PinnedProcessor);
      entry["interleaved"] = run.Interleaved;
      // The seed matters only for an interleaved order; null keeps an unused seed from looking
      // like a real 0.
      entry["order_seed"] = run.Interleaved ? json(run.OrderSeed) : json(nullptr);
      entry["round_robin"] = run.RoundRobin;
      entry["guard"] = {{"enabled", run.Guard.Enabled},
                        {"threshold", run.Guard.Threshold},
                        {"max_reruns", run.Guard.MaxReRuns},
                        {"max_redo_seconds", run.Guard.MaxRedoSeconds},
                        {"probe_best_ns", run.ProbeBestNanoseconds < 0 ? json(nullptr) : json(run.ProbeBestNanoseconds)}};
      entry["slow_phase_share"] = run.SlowPhaseShare;
    }
    // Added after the conditions so that a run's settings come before its long list of rows in the
    // text.
    entry["contestants"] = std::move(contestants);
    runs.push_back(std::move(entry));
  }
  json document = {{"schema_version", kRecordSchemaVersion},
                   {"context", ContextJson(record.Context, record.TicksPerSecond)},
                   {"runs", std::move(runs)}};
  // Each of these three keys is absent, not null, when its part of the record is.
  if (record.Rows) document["rows"] = RowsJson(*record.Rows);
  if (record.Scaling) document["scaling"] = ScalingJson(*record.Scaling);
  if (record.Counts) document["counts"] = CountsJson(record);
  return document;
}

// The whole text is built before the target is called, so a string that is not UTF-8, on which
// dump throws, stops the write before the target gets anything.
void JsonRecordWriter::Write(const InvocationRecord& record, const OutputTarget& target) const {
  target.Write(ToJson(record).dump(2) + "\n");
}

nlohmann::ordered_json ReadJsonRecord(const std::string& text, const std::string& name) {
  json document;
  // The library's exception is replaced by a RecordError, so callers handle one type and see which
  // record it was.
  try {
    document = json::parse(text);
  } catch (const json::exception& error) {
    throw RecordError(name + ": not a valid JSON record (" + error.what() + ")");
  }
  // A document that is an array or a bare number gets the end iterator, and so the same message as
  // an object without the key.
  const auto version = document.is_object() ? document.find("schema_version") : document.end();
  if (version == document.end() || !version->is_number_integer())
    throw RecordError(name + ": not a record of this program (no schema_version)");
  // Only a higher version is refused: if this program writes 1, a 2 is turned away and a 1 passes.
  if (version->get<int64_t>() > kRecordSchemaVersion)
    throw RecordError(name + ": schema_version " + std::to_string(version->get<int64_t>()) +
                      " is newer than this program reads (" + std::to_string(kRecordSchemaVersion) + ")");
  const auto runs = document.find("runs");
  // Only the outline is checked here; what the runs contain is left to whoever walks the document.
  if (runs == document.end() || !runs->is_array()) throw RecordError(name + ": not a record of this program (no runs)");
  return document;
}

}  // namespace morvane
