// The JSON record read back into the record it was written from, and the CSV
// columns, each taken from the record, against the JSON record's values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "harness/validate/failure_explanation.h"
#include "records/compare.h"
#include "records/csv_reader.h"
#include "records/csv_record.h"
#include "records/json_record.h"
#include "support/test_contestants.h"

namespace morvane {
namespace {

using json = nlohmann::ordered_json;

// Marks a value that was not measured. The JSON library writes NaN as null, and the reader turns
// null back into NaN. NaN never equals itself, so the tests compare written text or call
// std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a failing case around one source string. Pattern is null and Replacement is empty, two
// states that must not merge on the way through the record. Expected holds a quote and a
// backslash, which need escaping, and Actual holds two zero bytes, hence the explicit lengths.
FailingCase CaseOf(CaseString source) {
  FailingCase failing;
  failing.Source = std::move(source);
  failing.Pattern = std::nullopt;
  failing.Replacement = std::string();
  failing.Flags = 3;
  failing.Expected = std::string("x\"\\", 3);
  failing.Actual = std::string("\0\0", 2);
  return failing;
}

// Derives the other fields from the discard reason. A re-run with no reason counts as kept and
// carries -1 for its probes and waiting time, the value for "not known"; a discarded one carries
// real readings. One call of each kind therefore covers both the null and the number form.
ReRunRecord ReRun(int64_t ticks, TDiscard discard) {
  ReRunRecord rerun;
  rerun.Ticks = ticks;
  rerun.Conditions = {2, 5, 3, discard == TDiscard::None ? -1 : 70000};
  rerun.ProbeBeforeNanoseconds = discard == TDiscard::None ? -1 : 1500;
  rerun.ProbeAfterNanoseconds = discard == TDiscard::None ? -1 : 2100;
  rerun.Kept = discard == TDiscard::None;
  rerun.Discard = discard;
  return rerun;
}

// Every kind of value the record holds, each set apart from its default:
// passed, failed and raising validations, a measured, a failed and an
// unregistered benchmark, rows, size curves and counts.
InvocationRecord EveryKindOfValue() {
  InvocationRecord record;
  record.Context = CaptureRunContext({"-B", "--json", "r.json"});
  record.Context.NoiseWarnings = {"the machine was busy"};
  record.TicksPerSecond = 1000000000;
  record.Contestants = {Correct(), Wrong(), Throwing()};
  record.Contestants[1].Origin = "/lib/wrong.so";

  RunRecord validation;
  validation.ResultFilePath = "/tmp/Morvane_Validation.txt";
  validation.Validations.push_back({0, "Correct", '0', true, 0, "", std::nullopt});
  // The literal is split after \x9A because a hex escape takes in each hex digit that follows, and
  // F is one. The 300 equal characters add a long run to the string.
  validation.Validations.push_back({1, "Wrong", 'C', false, 2, "", CaseOf("ab\x9A" "F" + std::string(300, 'h'))});
  // The length of 1 is needed: without it the string would end at the zero byte and be empty.
  FailingCase raised = CaseOf(std::string("\0", 1));
  raised.Pattern = "p";
  raised.ChangedInput = "source";
  raised.Fault = "access violation";
  validation.Validations.push_back({2, "Throwing", '8', false, 11, kContestantFailure, raised});
  record.Runs.push_back(validation);

  RunRecord benchmark;
  benchmark.Kind = TRunKind::Benchmark;
  benchmark.ResultFilePath = "/tmp/Morvane_Benchmark.txt";
  benchmark.NoiseWarnings = {"the machine was busy"};
  benchmark.PinnedProcessor = 3;
  benchmark.Interleaved = true;
  // Above the largest signed 64-bit value, 9223372036854775807, and too large for a double to hold
  // exactly, so the seed survives only if it is written and read as an unsigned integer.
  benchmark.OrderSeed = 18446744073709551557u;
  benchmark.RoundRobin = true;
  // The guard is switched off here because a record that says nothing about it reads back as
  // enabled; a lost value would then show.
  benchmark.Guard = {false, 1.3, 25, 2.5};
  benchmark.ProbeBestNanoseconds = 1234;
  benchmark.SlowPhaseShare = 0.125;
  BenchmarkRecord measured;
  measured.ContestantIndex = 0;
  measured.Name = "Correct";
  measured.AlignmentDigit = '0';
  // The numbers need not agree with one another, as the round trip only asks that each comes back.
  // Here there are two ticks but a single kept re-run.
  measured.Sub1 = {{100, 120}, {ReRun(100, TDiscard::None), ReRun(900, TDiscard::SlowPhase)}, 1, true, 50};
  measured.Sub2 = {{70}, {ReRun(70, TDiscard::None), ReRun(80, TDiscard::Migrated)}, 0, false, 8};
  // One NaN among the statistics checks that a single missing figure does not disturb its
  // neighbours.
  measured.Statistics = {{1.5, 2.25, 3, 0.5, 0.1}, {1, 1, 1, 0, 0}, {2.5, kNaN, 4, 0.75, 0.2}};
  measured.Stability.Unstable = true;
  measured.Stability.Cause = "12 preemptions";
  measured.WrongRow = 4;
  measured.WrongFlags = 2;
  benchmark.Benchmarks.push_back(measured);
  BenchmarkRecord failed;
  failed.ContestantIndex = 1;
  failed.Name = "Wrong";
  failed.AlignmentDigit = 'C';
  failed.Failed = true;
  failed.Error = "wrong result";
  benchmark.Benchmarks.push_back(failed);
  // Copied only after measured has been filled in, so this row differs from it in nothing but
  // index and name.
  BenchmarkRecord unregistered = measured;
  unregistered.ContestantIndex = 7;  // beyond the record's contestants: no origin
  unregistered.Name = "Elsewhere";
  benchmark.Benchmarks.push_back(unregistered);
  record.Runs.push_back(benchmark);

  RowTimingTable rows;
  rows.Names = {"Correct", "Wrong"};
  // The outer list goes by row and flags, the inner one by contestant in the order of Names, so
  // each inner list needs two values. The 1e-3 and 2e9 try very small and very large numbers as
  // text.
  rows.NsPerCall = {{10.5, kNaN}, {3, 4}, {1e-3, 2e9}, {7, 7}};
  record.Rows = rows;
  ScalingTable scaling;
  // Sizes and times are parallel lists and must have the same length. The second curve stops after
  // one size and gives its reason, with NaN for the figures it lacks.
  scaling.Curves.push_back({"memcpy", ScalingShape::Dense, {64, 256}, {1.25, 3.5}, 0, "", 0.98});
  scaling.Curves.push_back({"Correct", ScalingShape::OneMatchPerKiB, {64}, {kNaN}, 256, "over the budget", kNaN});
  record.Scaling = scaling;

  CountTable counts;
  counts.Plan = {8, true};
  counts.Tool = "callgrind-3.19.0";
  // The indexes are 0 and 2, so the reader has to take them from the record and not from the place
  // in the list. The eight row entries are two rows of four flag combinations.
  counts.Contestants = {{0, "Correct", false, "", {8, {1600000, 10, 20, 1, 2, 3, 4, 5, 6}},
                         {8, {400000, 1, 2, 3, 4, 5, 6, 7, 8}}, std::vector<CountedCalls>(8, {2, {50, 1}})},
                        {2, "Throwing", true, kContestantFailure, {}, {}, {}}};
  record.Counts = counts;
  return record;
}

TEST(ReadInvocationRecord, ARecordReadAndWrittenAgainIsTheSameText) {
  const InvocationRecord record = EveryKindOfValue();
  const std::string text = ToJson(record).dump(2);
  const InvocationRecord back = ReadInvocationRecord(text, "r.json");
  // Comparing text covers the written fields at once and gets round NaN. It cannot show a field
  // that the writer itself leaves out, so addresses and origins are also checked directly below.
  EXPECT_EQ(ToJson(back).dump(2), text);
  EXPECT_EQ(ToCsv(back), ToCsv(record));
  ASSERT_EQ(back.Contestants.size(), 3u);
  EXPECT_EQ(EntryAddress(back.Contestants[1]), EntryAddress(record.Contestants[1]));
  EXPECT_EQ(back.Contestants[1].Origin, "/lib/wrong.so");
  EXPECT_EQ(back.Contestants[0].Origin, "");  // "built in"
}

TEST(ReadInvocationRecord, EveryFailingStringComesBackByteForByte) {
  // Each byte value from 0 to 255 once, so control characters, quotes, the backslash and bytes
  // that are not valid UTF-8 on their own are covered.
  std::string all_bytes;
  for (int byte = 0; byte < 256; ++byte) all_bytes += static_cast<char>(byte);
  // Null and the empty string come first because they are the easiest to confuse. The later
  // entries mix runs of different lengths, and the last one is ten quotes in a row, a run of a
  // character that itself needs escaping.
  const CaseString strings[] = {
      std::nullopt,
      std::string(),
      all_bytes,
      std::string("\x9A" "F" "\x01" "0", 4),  // hex digits after escapes
      "\"quoted\" \\ back + slash * 9",      // the text's own separators
      std::string(8, 'a') + "b" + std::string(7, 'c') + std::string(100000, '\0'),
      std::string(1, '"') + std::string(9, '"'),
  };
  for (const CaseString& source : strings) {
    InvocationRecord record;
    RunRecord run;
    // The record has no contestants, so the validation row alone has to carry the case through.
    run.Validations.push_back({0, "A", '0', false, 3, "", CaseOf(source)});
    record.Runs.push_back(run);
    const InvocationRecord back = ReadInvocationRecord(ToJson(record).dump(), "r.json");
    // Reading Case without a check relies on the reader restoring it; at() turns a missing run or
    // row into an exception instead of a bad access.
    const CaseString& read = back.Runs.at(0).Validations.at(0).Case->Source;
    EXPECT_EQ(read, source) << (source ? CaseText(source, 40) : "null");
  }
}

// A record as a person might write it: some keys left out, nulls where the
// program writes them.
constexpr const char* kHandWritten = R"({
  "schema_version": 1,
  "context": {"host": "bench", "pinned_processor": null, "ticks_per_second": 1000000000},
  "runs": [
    {"kind": "validation", "result_file": "v.txt", "contestants": [
      {"name": "Mine", "index": 0, "alignment_digit": "4", "entry_address": "0x401a30",
       "origin": "/lib/mine.so", "instruction_set": "SSE2", "verdict": "Failed", "failed_check": 6, "error": "",
       "failing_case": {"source": "\"ab\" + \"c\" * 9", "pattern": null, "replacement": "\"\"", "flags": 1,
                        "changed_input": null, "expected": "\"\\x00\" \"A\"", "actual": null, "fault": null}}]},
    {"kind": "a kind of a newer program", "contestants": [{"surprise": true}]},
    {"kind": "benchmark", "contestants": [
      {"name": "Mine", "index": 0, "verdict": "Measured", "score1": 120, "score2": 30, "total": 150,
       "ticks1": [5, 4], "reruns1": [{"ticks": 9, "kept": false, "discard_reason": "slow phase", "waiting_ns": null}]},
      {"name": "Theirs", "verdict": "Failed", "error": "wrong result"},
      {"name": "Totalled", "verdict": "Measured", "total": 77}]}],
  "rows": {"contestants": ["Mine"], "entries": [{"row": 0, "flags": 0, "ns_per_call": [null]}]}
})";

TEST(ReadInvocationRecord, AHandWrittenRecordGivesItsValuesAndDefaultsForWhatItLeavesOut) {
  const InvocationRecord record = ReadInvocationRecord(kHandWritten, "hand.json");
  EXPECT_EQ(record.Context.Host, "bench");
  // Null stands for "not pinned" and becomes -1, the value the program uses for it in memory.
  EXPECT_EQ(record.Context.PinnedProcessor, -1);
  EXPECT_EQ(record.TicksPerSecond, 1000000000);
  ASSERT_EQ(record.Runs.size(), 2u);  // the unknown kind passed over

  const ValidationRecord& validation = record.Runs[0].Validations.at(0);
  EXPECT_EQ(validation.AlignmentDigit, '4');
  EXPECT_FALSE(validation.Passed);
  EXPECT_EQ(validation.FailedCheck, 6u);
  ASSERT_TRUE(validation.Case);
  // The notation joins quoted pieces with + and repeats a character with *: "ab" + "c" * 9 gives 2
  // + 9 = 11 characters.
  EXPECT_EQ(validation.Case->Source, "abccccccccc");
  EXPECT_EQ(validation.Case->Pattern, std::nullopt);
  EXPECT_EQ(validation.Case->Replacement, "");
  // Adjacent quoted pieces are joined, so "\x00" "A" is two bytes. The split keeps the A from
  // being read as a further hex digit.
  EXPECT_EQ(validation.Case->Expected, std::string("\0A", 2));
  EXPECT_EQ(validation.Case->Flags, 1);
  // The contestants are rebuilt from the rows. Mine stands in two runs under index 0 and gives one
  // contestant, while Theirs and Totalled have no index and add none.
  ASSERT_EQ(record.Contestants.size(), 1u);
  EXPECT_EQ(EntryAddress(record.Contestants[0]), "0x401a30");
  EXPECT_EQ(record.Contestants[0].Origin, "/lib/mine.so");
  EXPECT_EQ(record.Contestants[0].InstructionSet, "SSE2");

  // This run is third in the text but second here, since the unknown kind before it leaves no gap.
  const RunRecord& timed = record.Runs[1];
  EXPECT_EQ(timed.Kind, TRunKind::Benchmark);
  EXPECT_TRUE(timed.Guard.Enabled);
  EXPECT_EQ(timed.ProbeBestNanoseconds, -1);
  ASSERT_EQ(timed.Benchmarks.size(), 3u);
  const BenchmarkRecord& mine = timed.Benchmarks[0];
  // 120 + 30 matches the total written beside the two scores; a total that did not match would be
  // refused.
  EXPECT_EQ(mine.Total(), 150);
  EXPECT_EQ(mine.Sub1.Ticks, (std::vector<int64_t>{5, 4}));
  ASSERT_EQ(mine.Sub1.ReRuns.size(), 1u);
  EXPECT_EQ(mine.Sub1.ReRuns[0].Discard, TDiscard::SlowPhase);
  EXPECT_FALSE(mine.Sub1.ReRuns[0].Kept);
  EXPECT_EQ(mine.Sub1.ReRuns[0].Conditions.WaitingNanoseconds, -1);
  EXPECT_EQ(mine.WrongRow, -1);
  EXPECT_TRUE(timed.Benchmarks[1].Failed);
  EXPECT_EQ(timed.Benchmarks[1].Error, "wrong result");
  // A missing index becomes -1 and not 0, which would point at the first contestant.
  EXPECT_EQ(timed.Benchmarks[1].ContestantIndex, -1);
  EXPECT_EQ(timed.Benchmarks[2].Total(), 77);  // a total without its scores stands
  ASSERT_TRUE(record.Rows);
  EXPECT_TRUE(std::isnan(record.Rows->NsPerCall.at(0).at(0)));

  // compare takes the totals from the same reading.
  std::vector<std::string> warnings;
  const std::vector<ComparedRun> runs = LoadComparedRunsText(kHandWritten, "hand.json", {}, warnings).Runs;
  // The validation run holds nothing to compare, so only the benchmark run is left.
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 3u);
  EXPECT_EQ(runs[0][0].Total, 150);
  EXPECT_TRUE(runs[0][1].Failed);
  EXPECT_EQ(runs[0][2].Total, 77);
}

// The message of the RecordError that reading a record with this one run
// raises, or "" when it reads.
std::string ReadingError(const std::string& run) {
  // Only a RecordError is turned into text; an exception of another type escapes and fails the
  // test. The "" for a record that reads cannot pass either, as the caller looks for a message
  // that starts with the file name.
  try {
    ReadInvocationRecord(R"({"schema_version": 1, "runs": [)" + run + "]}", "odd.json");
    return "";
  } catch (const RecordError& error) {
    return error.what();
  }
}

TEST(ReadInvocationRecord, AValueThisProgramDoesNotWriteIsRefusedNamingTheFile) {
  const auto benchmark = [](const char* row) {
    return std::string(R"({"kind": "benchmark", "contestants": [)") + row + "]}";
  };
  // The source passes through two layers: the JSON string is unescaped first, and the result is
  // then read as the quoted notation. So "\"ab" in JSON becomes a quote followed by ab, a piece
  // that is never closed.
  const auto failing_source = [](const char* source) {
    return std::string(R"({"kind": "validation", "contestants": [{"name": "A", "verdict": "Failed", )") +
           R"("failing_case": {"source": )" + source + "}}]}";
  };
  // Each entry breaks one rule in a row that is otherwise acceptable, and names a fragment of the
  // message, so a refusal for another reason does not pass. The first has scores 1 + 2 = 3 against
  // a total of 4; "ab" * 3 fails because a run repeats a single character.
  const struct {
    std::string run;
    const char* says;
  } cases[] = {
      {benchmark(R"({"name": "A", "verdict": "Measured", "score1": 1, "score2": 2, "total": 4})"),
       "total 4 is not score1 + score2"},
      {benchmark(R"({"name": "A", "verdict": "Measured"})"), "total"},
      {benchmark(R"({"name": "A", "verdict": "Failed", "ticks1": "many"})"), "not a record of this program"},
      {benchmark(R"({"name": "A", "verdict": "Failed", "alignment_digit": "42"})"), "not one digit"},
      {benchmark(R"({"name": "A", "verdict": "Failed", "index": 0, "entry_address": "main"})"), "is no address"},
      {benchmark(R"({"name": "A", "verdict": "Failed", "reruns1": [{"ticks": 1, "discard_reason": "bored"}]})"),
       "reason this program does not give"},
      {benchmark(R"({"verdict": "Failed"})"), "name"},
      {failing_source(R"("\"ab")"), "not closed"},
      {failing_source(R"("\"a\\q\"")"), "bad escape"},
      {failing_source(R"("\"ab\" * 3")"), "bad run"},
      {failing_source(R"("\"a\" - \"b\"")"), "does not write"},
      {failing_source(R"("ab")"), "without its quote"},
  };
  for (const auto& c : cases) {
    const std::string message = ReadingError(c.run);
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(message.rfind("odd.json: ", 0), 0u) << c.run << ": " << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.run << ": " << message;
  }
}

// A CSV cell as the JSON record gives the value at its column's dotted key.
std::string JsonCell(const json& row, const std::string& column) {
  // Walks down one key for each part of the dotted name: "statistics.total.median" takes three
  // steps. A pointer is moved along so that no part of the document is copied.
  const json* value = &row;
  for (size_t start = 0;;) {
    const size_t dot = column.find('.', start);
    const std::string key = column.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // A row of another kind lacks many of the columns, and a missing key gives the same empty cell
    // as null.
    if (!value->is_object() || !value->contains(key)) return "";
    value = &value->at(key);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (value->is_null()) return "";
  if (value->is_string()) return value->get<std::string>();
  // Numbers and booleans use the JSON library's own text, so the CSV writer has to format them the
  // same way.
  if (!value->is_array()) return value->dump();
  // A list becomes one cell with spaces between its items: [100, 120] gives "100 120".
  std::string joined;
  for (const json& item : *value) joined += (joined.empty() ? "" : " ") + (item.is_string() ? item.get<std::string>() : item.dump());
  return joined;
}

TEST(CsvRecord, EveryColumnHoldsTheJsonRecordsValueOfItsKey) {
  const InvocationRecord record = EveryKindOfValue();
  const json document = ToJson(record);
  // Gathered in the order the CSV record writes its rows: those of the runs first, then the
  // counted contestants. Lines are matched by place alone, so the two orders must stay the same.
  std::vector<json> rows;
  for (const json& run : document["runs"])
    for (const json& row : run["contestants"]) rows.push_back(row);
  for (const json& row : document["counts"]["contestants"]) rows.push_back(row);
  const std::vector<std::vector<std::string>> csv = ParseCsv(ToCsv(record), "r.csv");
  // Three validation rows, three benchmark rows and two counted contestants make eight, plus the
  // header. A wrong count has to stop the test before rows is indexed.
  ASSERT_EQ(csv.size(), rows.size() + 1);
  const std::vector<std::string>& header = csv[0];
  // Notes which columns held a value at least once. A new column therefore needs a value in
  // EveryKindOfValue, or the final check fails.
  std::vector<bool> has_value(header.size(), false);
  for (size_t line = 1; line < csv.size(); ++line) {
    ASSERT_EQ(csv[line].size(), header.size()) << line;
    for (size_t column = 0; column < header.size(); ++column) {
      EXPECT_EQ(csv[line][column], JsonCell(rows[line - 1], header[column])) << header[column] << " in line " << line;
      has_value[column] = has_value[column] || !csv[line][column].empty();
    }
  }
  // A column whose key no row has (a misspelt name) would be empty throughout.
  for (size_t column = 0; column < header.size(); ++column) EXPECT_TRUE(has_value[column]) << header[column];
}

}  // namespace
}  // namespace morvane
