/*
 * Builds the "counts" part of the JSON record from the inside out: events, then a group of calls
 * with its derived values, then a contestant, then the table with the weights and caches used. The
 * ordered JSON type keeps keys as inserted, so the order of the statements is the order of keys in
 * the output.
 */
#include "records/count_record.h"

#include "records/json_record.h"

namespace morvane {

namespace {

using json = nlohmann::ordered_json;

json EventsJson(const EventCounts& events) {
  return {{"ir", events.Ir},     {"dr", events.Dr},     {"dw", events.Dw},
          {"i1mr", events.I1mr}, {"d1mr", events.D1mr}, {"d1mw", events.D1mw},
          {"ilmr", events.ILmr}, {"dlmr", events.DLmr}, {"dlmw", events.DLmw}};
}

json CallsJson(const CountedCalls& calls) {
  json entry = {{"calls", calls.Calls}};
  // The event keys are merged into the same object, not nested under a key of their own.
  entry.update(EventsJson(calls.Events));
  entry["estimated_cycles"] = calls.EstimatedCycles();
  entry["ir_per_call"] = calls.PerCall(calls.Events.Ir);
  entry["estimated_cycles_per_call"] = calls.PerCall(calls.EstimatedCycles());
  return entry;
}

json ContestantJson(const InvocationRecord& record, const ContestantCounts& counts, int runs) {
  json row = {{"kind", "count"}, {"name", counts.Name}, {"index", counts.Index}};
  AddOrigin(record, counts.Index, row);
  row["verdict"] = VerdictText(counts);
  row["error"] = counts.Error;
  // A failed contestant keeps its name, verdict and error but gets no "counts" key, so a reader
  // must look at the verdict first, as RecordCountsOf does.
  if (counts.Failed) return row;
  json sub1 = CallsJson(counts.Sub1), sub2 = CallsJson(counts.Sub2);
  const int32_t score1 = CountScore1(counts, runs), score2 = CountScore2(counts, runs);
  sub1["score"] = score1;
  sub2["score"] = score2;
  // Calls and events are summed before anything is derived, so the per-call values describe both
  // halves together and are not a sum of two per-call values.
  json total = CallsJson({counts.Sub1.Calls + counts.Sub2.Calls, counts.Sub1.Events + counts.Sub2.Events});
  // Widened before adding: two scores of 2000000000 make 4000000000, more than 32 signed bits
  // hold.
  total["score"] = int64_t{score1} + score2;
  total["exact_score"] = ExactCountTotal(counts, runs);
  row["counts"] = {{"runs", runs}, {"sub1", std::move(sub1)}, {"sub2", std::move(sub2)}, {"total", std::move(total)}};
  if (!counts.Rows.empty()) {
    json rows = json::array();
    for (size_t entry = 0; entry < counts.Rows.size(); ++entry) {
      // Rows is a flat list with four flag values to a row: entry 6 is row 1, flags 2.
      json cell = {{"row", entry / 4}, {"flags", entry % 4}};
      cell.update(CallsJson(counts.Rows[entry]));
      rows.push_back(std::move(cell));
    }
    row["rows"] = std::move(rows);
  }
  return row;
}

}  // namespace

nlohmann::ordered_json CountsJson(const InvocationRecord& record) {
  const CountTable& table = record.Counts.value();
  json caches = json::array();
  for (const SimulatedCache& cache : kSimulatedCaches)
    caches.push_back({{"name", cache.Name}, {"bytes", cache.Bytes}, {"ways", cache.Ways}, {"line_bytes", cache.LineBytes}});
  json contestants = json::array();
  for (const ContestantCounts& counts : table.Contestants)
    contestants.push_back(ContestantJson(record, counts, table.Plan.Runs));
  // Without counted rows in the plan, calls_per_row is written as null, so the key is present
  // either way.
  json counts = {{"tool", table.Tool},
                 {"runs", table.Plan.Runs},
                 {"calls_per_row", table.Plan.Rows ? json(table.Plan.CallsPerRow()) : json(nullptr)},
                 {"weights", {{"ir", 1}, {"l1_miss", kL1MissCycles}, {"ll_miss", kLLMissCycles}}},
                 {"estimated_cycles_per_second", kEstimatedCyclesPerSecond},
                 {"caches", std::move(caches)},
                 {"contestants", std::move(contestants)}};
  return counts;
}

}  // namespace morvane
