/*
 * Checks the columns that are drawn from a JSON record: RunColumnsOf sums up the record as a
 * whole, and ResultColumnsOf gives one row for each contestant of each block. The records come
 * from the fixture builders, and some are then altered by hand to get mixtures and gaps. No
 * database takes part.
 */
#include <gtest/gtest.h>

#include "history/history_record.h"
#include "support/history_fixtures.h"

namespace morvane {
namespace {

using json = nlohmann::ordered_json;

TEST(HistoryRecord, KindAndSummarySayWhatTheRecordHolds) {
  const std::vector<FixtureResult> two = {{"A", 120}, {"B", 80}};
  // B has no total and is reported as one failure, not three, despite the three repeats. Four
  // contestants are expected: A, B and C from the runs and D from the rows, with A counted once.
  // The 51.6 appears as 52.
  json repeated_with_rows = Json(BenchmarkInvocation("2026-01-02T03:04:05Z", "h", {{"A", 120}, {"B", 0}, {"C", 90}}, 3));
  repeated_with_rows["rows"] = {{"contestants", {"A", "D"}}, {"best_of_each_row_ns", 51.6}};
  // The benchmark block is pushed behind the validation, so the kind follows the record's order,
  // yet the summary puts the benchmark first. Four failures are counted, but only three are named.
  json both = Json(ValidationInvocation("t", "h", {{"A", 1}, {"B", 0}, {"C", 0}, {"D", 0}, {"E", 0}}));
  both["runs"].push_back(Json(BenchmarkInvocation("t", "h", two))["runs"][0]);
  // Three curves over two names: the summary counts curves, the contestants column counts A once.
  json scaling_only = {{"schema_version", 1}, {"runs", json::array()},
                       {"scaling", {{{"name", "A"}}, {{"name", "B"}}, {{"name", "A"}}}}};
  struct Case {
    const char* name;
    json record;
    std::string kind, summary;
    int64_t contestants;
  };
  const Case cases[] = {
      {"one benchmark", Json(BenchmarkInvocation("t", "h", two)), "benchmark", "fastest B 80", 2},
      {"repeats, a failure and rows", repeated_with_rows, "benchmark x3 + rows",
       "fastest C 90, 1 failed; best of each row 52 ns", 4},
      {"validation before benchmark", both, "validation + benchmark",
       "fastest B 80; validation 1 passed, 4 failed: B C D ...", 5},
      {"a validation that passed", Json(ValidationInvocation("t", "h", two)), "validation", "2 passed", 2},
      {"size curves alone", scaling_only, "scaling", "3 size curves", 2},
      {"nothing", json::object(), "empty", "", 0},
  };
  for (const Case& c : cases) {
    const RunColumns columns = RunColumnsOf(c.record);
    EXPECT_EQ(columns.Kind, c.kind) << c.name;
    EXPECT_EQ(columns.Summary, c.summary) << c.name;
    EXPECT_EQ(columns.Contestants, c.contestants) << c.name;
  }
}

TEST(HistoryRecord, EveryContestantRowIsPlacedInItsRecordAndMissingFieldsStayEmpty) {
  json record = Json(BenchmarkInvocation("2026-01-02T03:04:05Z", "host", {{"A", 120}, {"B", 0, "/lib/b.so"}}, 2));
  // A row of an older or imported record: a name and a verdict, nothing else.
  record["runs"][1]["contestants"][0] = {{"name", "A"}, {"verdict", "Measured"}, {"total", "not a number"}};
  const RunColumns run = RunColumnsOf(record);
  EXPECT_EQ(run.TimeUtc, "2026-01-02T03:04:05Z");
  EXPECT_EQ(run.Host, "host");
  EXPECT_EQ(run.CpuString, "Blended_SSE2_Intel_F6_M85");
  const std::vector<ResultColumns> rows = ResultColumnsOf(record);
  ASSERT_EQ(rows.size(), 4u);
  // Block counts from 1 and Entry from 0, so only Block is lowered to index the JSON.
  for (const ResultColumns& row : rows)
    EXPECT_EQ(record["runs"][row.Block - 1]["contestants"][row.Entry]["name"], row.Name);
  EXPECT_EQ(rows[0].Total, 120);
  EXPECT_EQ(rows[0].Score1, 60);
  EXPECT_EQ(rows[0].TotalMinimum, 121);
  EXPECT_EQ(rows[0].TotalMaximum, 130);
  EXPECT_EQ(rows[0].Origin, "built in");
  EXPECT_EQ(rows[1].Verdict, "Failed");
  EXPECT_EQ(rows[1].Error, "Access violation");
  EXPECT_EQ(rows[1].Origin, "/lib/b.so");
  // A failure leaves the total empty, so it cannot pass for a time of 0.
  EXPECT_FALSE(rows[1].Total);
  EXPECT_EQ(rows[2].Block, 2);
  // A total that is text counts as missing.
  EXPECT_FALSE(rows[2].Total);
  EXPECT_FALSE(rows[2].TotalMinimum);
  EXPECT_EQ(rows[2].Origin, "");
}

}  // namespace
}  // namespace morvane
