/*
 * Checks how the instruction counts of a callgrind pass travel through a record: out to JSON, out
 * to CSV, back in from a saved file, and into a comparison of two sets of totals. RecordWithCounts
 * builds one fixed record with the help of Counted, and the first three tests write or reload it,
 * so a number changed there shifts expected values in several places. The comparison test uses
 * totals of its own and hands the resulting lines on to the text table and to the gate. The tests
 * share no state, since each builds its own input.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/count_compare.h"
#include "records/count_record.h"
#include "records/csv_record.h"
#include "platform/text_file.h"
#include "records/json_record.h"
#include "support/temporary_folder.h"
#include "support/test_contestants.h"

namespace morvane {
namespace {

ContestantCounts Counted(int index, const char* name, uint64_t ir1, uint64_t ir2) {
  ContestantCounts counts;
  counts.Index = index;
  counts.Name = name;
  // The nine counters start with the instructions. The estimate weighs the 1, 2 and 3 by 10 each
  // and the later 1 by 100, which puts 160 cycles on top of ir1; the 10 and 20 after ir1 do not
  // enter it.
  counts.Sub1 = {8 * BENCHMARKTESTNOSPLIT, {ir1, 10, 20, 1, 2, 3, 0, 1, 0}};
  // Sub2 gives its instructions alone, so its estimate is ir2 itself.
  counts.Sub2 = {8 * 27, {ir2}};
  return counts;
}

// Counts of two contestants, one of them by row, and one that failed.
InvocationRecord RecordWithCounts() {
  InvocationRecord record;
  record.Contestants = {Correct(), Wrong(), Throwing()};
  record.Contestants[1].Origin = "/lib/wrong.so";
  CountTable table;
  table.Plan = {8, true};
  table.Tool = "callgrind-3.19.0";
  table.Contestants = {Counted(0, "Correct", 1600000, 400000), Counted(1, "Wrong", 800000, 0)};
  // Four flag combinations for each test row, each entry with 2 calls and 50 instructions, which
  // makes 25 per call. Only this contestant gets rows, so the JSON test also meets one without
  // them.
  table.Contestants[0].Rows.assign(4 * BENCHMARKTESTNOMAX, {2, {50}});
  // A failed contestant keeps its place in the table with an error and no counts. Its Index must
  // match the place of Throwing() in record.Contestants.
  ContestantCounts failed;
  failed.Index = 2;
  failed.Name = "Throwing";
  failed.Failed = true;
  failed.Error = kContestantFailure;
  table.Contestants.push_back(failed);
  record.Counts = table;
  return record;
}

TEST(CountRecord, TheJsonRecordHoldsTheCountsUnderTheirOwnKey) {
  const nlohmann::ordered_json document = ToJson(RecordWithCounts());
  // This has to stop the test, because operator[] on a const JSON object must not be used with a
  // missing key.
  ASSERT_TRUE(document.contains("counts"));
  const nlohmann::ordered_json& counts = document["counts"];
  EXPECT_EQ(counts["tool"], "callgrind-3.19.0");
  EXPECT_EQ(counts["runs"], 8);
  EXPECT_EQ(counts["calls_per_row"], 2);
  EXPECT_EQ(counts["weights"]["l1_miss"], kL1MissCycles);
  EXPECT_EQ(counts["weights"]["ll_miss"], kLLMissCycles);
  EXPECT_EQ(counts["caches"].size(), 3u);
  ASSERT_EQ(counts["contestants"].size(), 3u);
  const nlohmann::ordered_json& correct = counts["contestants"][0];
  EXPECT_EQ(correct["kind"], "count");
  EXPECT_EQ(correct["verdict"], "Counted");
  EXPECT_EQ(correct["origin"], "built in");
  EXPECT_EQ(correct["counts"]["sub1"]["ir"], 1600000u);
  EXPECT_EQ(correct["counts"]["sub1"]["calls"], 8 * BENCHMARKTESTNOSPLIT);
  // 1600000 + 10 x (1 + 2 + 3) + 100 x 1
  EXPECT_EQ(correct["counts"]["sub1"]["estimated_cycles"], 1600160u);
  EXPECT_EQ(correct["counts"]["total"]["ir"], 2000000u);
  // 1600160 / 8 x 10000 x 5000 / 2e10 = 500.05; 400000 / 8 x 10000 x 750 / 2e10 = 18.75
  EXPECT_EQ(correct["counts"]["sub1"]["score"], 500);
  EXPECT_EQ(correct["counts"]["sub2"]["score"], 19);
  // exact_score holds the sum before rounding, 500.05 + 18.75 = 518.8, which rounds to the score
  // of 519.
  EXPECT_EQ(correct["counts"]["total"]["score"], 519);
  EXPECT_DOUBLE_EQ(correct["counts"]["total"]["exact_score"].get<double>(), 518.8);
  ASSERT_EQ(correct["rows"].size(), 4u * BENCHMARKTESTNOMAX);
  // The entries run through the flags first, four to a row: entry 13 = 3 x 4 + 1 is row 3 with
  // flags 1.
  EXPECT_EQ(correct["rows"][13]["row"], 3);
  EXPECT_EQ(correct["rows"][13]["flags"], 1);
  EXPECT_DOUBLE_EQ(correct["rows"][13]["ir_per_call"].get<double>(), 25);
  EXPECT_FALSE(counts["contestants"][1].contains("rows"));
  EXPECT_EQ(counts["contestants"][1]["origin"], "/lib/wrong.so");
  const nlohmann::ordered_json& failed = counts["contestants"][2];
  EXPECT_EQ(failed["verdict"], "Failed");
  EXPECT_EQ(failed["error"], kContestantFailure);
  // The key is left out altogether, so zeros cannot be taken for a measurement.
  EXPECT_FALSE(failed.contains("counts"));
  EXPECT_TRUE(document["runs"].empty());
}

TEST(CountRecord, TheCsvRecordHasARowOfKindCountPerCountedContestant) {
  const std::string csv = ToCsv(RecordWithCounts());
  std::vector<std::string> lines;
  // Text after the last CRLF is dropped, so a final row without its line end would leave three
  // lines and not four.
  for (size_t start = 0, end; (end = csv.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(csv.substr(start, end - start));
  ASSERT_EQ(lines.size(), 4u);
  // Gives the header's length for a name that is not there. Both splitters cut at each comma
  // without regard to quotes, so they work only while no cell of this record holds a comma.
  const auto column = [&lines](const std::string& name) {
    std::vector<std::string> header;
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1)
      header.push_back(lines[0].substr(start, (end = lines[0].find(',', start)) - start));
    return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const auto cell = [&lines](size_t line, size_t at) {
    std::vector<std::string> cells;
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1)
      cells.push_back(lines[line].substr(start, (end = lines[line].find(',', start)) - start));
    // A cell past the end reads as "(none)" and not as "", so the check for an empty score below
    // cannot pass on a misspelt column name.
    return at < cells.size() ? cells[at] : std::string("(none)");
  };
  EXPECT_EQ(cell(1, column("kind")), "count");
  EXPECT_EQ(cell(1, column("name")), "Correct");
  EXPECT_EQ(cell(1, column("counts.total.score")), "519");
  EXPECT_EQ(cell(1, column("counts.total.ir")), "2000000");
  EXPECT_EQ(cell(1, column("counts.sub1.score")), "500");
  EXPECT_EQ(cell(3, column("verdict")), "Failed");
  EXPECT_EQ(cell(3, column("counts.total.score")), "");
  EXPECT_EQ(cell(3, column("error")), kContestantFailure);
}

// Three outcomes are kept apart: totals that read back, an empty optional for input without
// counts, and a RecordError for counts that are incomplete or a file that is not there.
TEST(RecordCountsOf, ReadsTheTotalsBackAndNothingFromARecordWithoutCounts) {
  TemporaryFolder folder("morvane-count-records");
  const auto counts_of = [&](const char* name) {
    const std::string path = folder.PathOf(name);
    return RecordCountsOf(ReadRecordFile(path), path);
  };
  InvocationRecord record = RecordWithCounts();
  SaveText(folder.PathOf("counted.json"), ToJson(record).dump(2));
  const std::optional<RecordCounts> counts = counts_of("counted.json");
  ASSERT_TRUE(counts);
  EXPECT_FALSE(counts->HasTimedRuns);
  ASSERT_EQ(counts->Totals.size(), 3u);
  EXPECT_EQ(counts->Totals[0].Name, "Correct");
  // The exact total comes back, not the rounded 519, so a comparison does not lose small changes
  // to rounding.
  EXPECT_DOUBLE_EQ(counts->Totals[0].Total, 518.8);
  EXPECT_TRUE(counts->Totals[2].Failed);

  // The same record without its counts but with a benchmark run: timed runs alone are no reason to
  // return totals.
  record.Counts.reset();
  RunRecord timed;
  timed.Kind = TRunKind::Benchmark;
  record.Runs.push_back(timed);
  SaveText(folder.PathOf("timed.json"), ToJson(record).dump(2));
  EXPECT_FALSE(counts_of("timed.json"));
  WriteBytes(folder.PathOf("result.txt"), "[22.12.2026 10:00:00] Running ...\r\nA\t0\t1\t2\t3\r\n");
  EXPECT_FALSE(counts_of("result.txt"));
  // The contestant claims to be counted but has no counts, which must raise an error and not pass
  // for a record without any.
  WriteBytes(folder.PathOf("odd.json"), R"({"counts": {"contestants": [{"name": "A", "verdict": "Counted"}]}})");
  EXPECT_THROW(counts_of("odd.json"), RecordError);
  EXPECT_THROW(counts_of("missing.json"), RecordError);
}

TEST(CompareCountedTotals, JudgesTheCountedChangeOnTheThresholdAndSetsTheTimedChangeBeside) {
  // With a threshold of 2 percent, 100 to 101.5 stays "same", 103 is slower and 90 is faster.
  // Broken fails on the new side, while Gone and New each stand on one side only; these three get
  // a change of 0. Lines keep the old order, and a name found only in the new counts comes last.
  const std::vector<CountedTotal> old_counts = {
      {"Same", false, 100}, {"Slower", false, 100}, {"Faster", false, 100}, {"Broken", false, 100}, {"Gone", false, 10}};
  const std::vector<CountedTotal> new_counts = {
      {"Same", false, 101.5}, {"Slower", false, 103}, {"Faster", false, 90}, {"Broken", true, 0}, {"New", false, 5}};
  // Of the timed lines only Slower is usable: 50 to 60 is +20 percent. Faster failed there and
  // Same has no line, so neither may show a timed change.
  ComparisonLine slower, failed;
  slower.Name = "Slower";
  slower.Verdict = "slower";
  slower.OldTotal = 50;
  slower.NewTotal = 60;
  failed.Name = "Faster";
  failed.Verdict = "failed";
  failed.OldTotal = 50;
  const std::vector<ComparisonLine> timed = {slower, failed};
  const std::vector<CountComparisonLine> lines = CompareCountedTotals(old_counts, new_counts, timed, 2);
  ASSERT_EQ(lines.size(), 6u);
  struct Expected {
    const char* name;
    const char* verdict;
    double change;
  };
  const Expected expected[] = {{"Same", "same", 1.5},  {"Slower", "slower", 3},  {"Faster", "faster", -10},
                               {"Broken", "failed", 0}, {"Gone", "only in old", 0}, {"New", "only in new", 0}};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].Name, expected[i].name);
    EXPECT_EQ(lines[i].Verdict, expected[i].verdict) << lines[i].Name;
    EXPECT_NEAR(lines[i].ChangePercent, expected[i].change, 1e-9) << lines[i].Name;
  }
  EXPECT_TRUE(lines[1].HasTimedChange);
  EXPECT_DOUBLE_EQ(lines[1].TimedChangePercent, 20);
  EXPECT_FALSE(lines[2].HasTimedChange);  // the timed side failed
  EXPECT_FALSE(lines[0].HasTimedChange);

  const std::string text = FormatCountComparison(lines);
  EXPECT_NE(text.find("Slower          100.00      103.00    +3.00%   +20.00%  slower"), std::string::npos) << text;
  EXPECT_NE(text.find("Gone             10.00           -         -         -  only in old"), std::string::npos) << text;

  // The gate takes every counted change above its percent, whatever the threshold.
  EXPECT_EQ(CountedSlowerThan(lines, 1), (std::vector<std::string>{"Same", "Slower"}));
  // The limit itself does not count as above: Slower changed by exactly 3 percent and is not
  // listed.
  EXPECT_EQ(CountedSlowerThan(lines, 3), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace morvane
