/*
 * Runs a real workbench on two fast contestants and checks the records its runs leave behind, then
 * tests the pieces that write and load them. A finished run goes from the workbench through its
 * OnRunFinished handler to the RecordKeeper, which hands it to a JSON and a CSV writer; the tests
 * read those outputs back and compare them with the result file or with each other. The fixture
 * scripts the probe and works in a temporary current directory, because the record paths are
 * relative. The handler has to be in place before a run is started.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>

#include "support/fake_probe.h"
#include "support/recording_view.h"
#include "support/temporary_folder.h"
#include "contestants/reference/reference.h"
#include "contestants/wep/wep.h"
#include "harness/workbench/workbench.h"
#include "platform/text_file.h"
#include "records/compare.h"
#include "records/csv_record.h"
#include "records/json_record.h"
#include "records/record_keeper.h"
#include "platform/output_target.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// What the program does with the workbench it owns: every finished run into the keeper.
void KeepRecordsOf(Workbench& workbench, RecordKeeper& keeper) {
  // The handler keeps references to both objects, so neither may be destroyed while a run can
  // still finish. Frequency and the registry are read when the run ends, not when the handler is
  // set.
  workbench.Runs.OnRunFinished = [&workbench, &keeper](const RunRecord& run) {
    keeper.Add(run, workbench.Benchmark.Frequency, workbench.Registry().All());
  };
}

std::vector<RecordOutput> JsonAndCsv(const std::string& json, const std::string& csv) {
  // Relative paths are resolved against the directory that is current at this call, so the
  // temporary one must already be in force.
  return {{std::make_shared<JsonRecordWriter>(), OutputTarget::Open(json)},
          {std::make_shared<CsvRecordWriter>(), OutputTarget::Open(csv)}};
}

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps the CRLF line ends that comparisons with ToCsv depend on. A file that cannot
  // be opened gives an empty string, and the caller's check then fails.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A Benchmark All of two fast contestants in a fresh folder, its record kept.
class Records : public ::testing::Test {
 protected:
  void RunBenchmarkAll() {
    workbench_.FormCreate({});
    workbench_.Benchmark.NoOfRuns = 400;  // enough for scores above 0
    KeepRecordsOf(workbench_, keeper_);
    // The tests look at the files straight after this call, so they rely on the run being over
    // when it returns.
    workbench_.Runs.BenchmarkAllButtonClick();
  }

  // A calm machine unless a test scripts its probe.
  std::optional<ScriptedProbe> probe_{std::in_place};
  CalmScheduler calm_scheduler_;
  // Members are built in the order they are declared. This one must come before keeper_, which
  // opens run.json and run.csv by relative path, and view_ must come before the workbench that is
  // built on it.
  TemporaryCurrentDirectory current_{"morvane-records"};
  RecordingView view_;
  // The second name holds a comma and quotes, and its instruction set a comma, so that the CSV
  // writer has something to quote.
  Workbench workbench_{view_, ContestantRegistry({{"StringReplace_REF_PAS_1", StringReplaceRef, "portable", ""},
                                                  {"Fast,\"quoted\" one", StringReplace_WEP_IA32_18, "IA32, in C", ""}})};
  RecordKeeper keeper_{JsonAndCsv("run.json", "run.csv"), CaptureRunContext({"-B", "--json", "run.json"})};
};

TEST_F(Records, TheJsonAndCsvRecordsHoldTheResultFilesScoresForCompare) {
  RunBenchmarkAll();
  std::vector<std::string> warnings;
  // The same run is loaded from three sources, and the totals have to agree whichever one a user
  // compares.
  const std::vector<ComparedRun> from_json = LoadComparedRuns("run.json", {}, warnings).Runs;
  const std::vector<ComparedRun> from_csv = LoadComparedRuns("run.csv", {}, warnings).Runs;
  const std::vector<ComparedRun> from_text = LoadComparedRuns(workbench_.Files.FBenchmarkFileName, {}, warnings).Runs;
  EXPECT_TRUE(warnings.empty());
  ASSERT_EQ(from_json.size(), 1u);
  ASSERT_EQ(from_csv.size(), 1u);
  ASSERT_EQ(from_text.size(), 1u);
  ASSERT_EQ(from_json[0].size(), 2u);
  ASSERT_EQ(from_text[0].size(), 2u);
  for (const ComparedResult& text_result : from_text[0])
    for (const ComparedRun* run : {&from_json[0], &from_csv[0]}) {
      const auto found = std::find_if(run->begin(), run->end(),
                                      [&](const ComparedResult& r) { return r.Name == text_result.Name; });
      ASSERT_NE(found, run->end()) << text_result.Name;
      EXPECT_EQ(found->Total, text_result.Total) << text_result.Name;
      // Without this, totals that were all 0 would count as agreement.
      EXPECT_GT(found->Total, 0) << text_result.Name;
    }
  // One run on each side is too few for a verdict, so each line asks for repeats even though the
  // totals are equal.
  for (const ComparisonLine& line : CompareRuns(from_json, from_text, CompareOptions{}))
    EXPECT_EQ(line.Verdict, "needs repeats") << line.Name;

  const nlohmann::json document = nlohmann::json::parse(ReadFile("run.json"));
  EXPECT_EQ(document["schema_version"], 1);
  EXPECT_EQ(document["context"]["ticks_per_second"], workbench_.Benchmark.Frequency);
  const nlohmann::json& run = document["runs"][0];
  EXPECT_EQ(run["guard"]["enabled"], true);
  EXPECT_EQ(run["guard"]["threshold"], GuardSettings().Threshold);
  EXPECT_EQ(run["guard"]["probe_best_ns"], 1000);
  EXPECT_EQ(run["slow_phase_share"], 0.0);
  EXPECT_EQ(run["round_robin"], false);
  const nlohmann::json& rows = run["contestants"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["instruction_set"], "IA32, in C");
  EXPECT_EQ(rows[0]["origin"], "built in");
  EXPECT_EQ(rows[1]["ticks1"].size(), 10u);
  ASSERT_EQ(rows[1]["reruns1"].size(), 10u);  // a calm machine: nothing redone
  const nlohmann::json& rerun = rows[1]["reruns1"][0];
  // With nothing turned down, the first kept time is the first re-run's.
  EXPECT_EQ(rerun["ticks"], rows[1]["ticks1"][0]);
  EXPECT_EQ(rerun["probe_before_ns"], 1000);
  EXPECT_EQ(rerun["probe_after_ns"], 1000);
  EXPECT_EQ(rerun["kept"], true);
  EXPECT_EQ(rerun["discard_reason"], "");
  EXPECT_EQ(rows[1]["redone1"], 0);
  EXPECT_EQ(rows[1]["budget_exhausted2"], false);
  // The statistics' minimum is the fastest re-run's total: never below the
  // score, whose sub-benchmarks each take their own fastest re-run, less its
  // rounding.
  const nlohmann::json& total = rows[1]["statistics"]["total"];
  EXPECT_GE(total["minimum"].get<double>(), rows[1]["total"].get<double>() - 1);
  EXPECT_LE(total["minimum"].get<double>(), total["maximum"].get<double>());
  EXPECT_TRUE(rows[1].contains("unstable"));
}

// Read back, a real run's record writes the same JSON and CSV again.
TEST_F(Records, ARunsRecordReadBackIsWrittenAsBefore) {
  RunBenchmarkAll();
  // A second run of another kind goes to the same keeper, so the file now holds both and is read
  // only after that.
  workbench_.Runs.ValidateAllButtonClick();
  const std::string json = ReadFile("run.json");
  const InvocationRecord back = ReadInvocationRecord(json, "run.json");
  ASSERT_EQ(back.Runs.size(), 2u);
  // The writer ends the file with a line break that dump does not add.
  EXPECT_EQ(ToJson(back).dump(2) + "\n", json);
  EXPECT_EQ(ToCsv(back), ReadFile("run.csv"));
}

TEST_F(Records, ARedoneReRunStaysInTheRecordWithItsProbesAndReason) {
  // The probe before every sixth re-run runs twice as long as the others.
  probe_.emplace([](int call) { return int64_t{call % 12 == 4 ? 2000 : 1000}; });
  RunBenchmarkAll();
  const nlohmann::json document = nlohmann::json::parse(ReadFile("run.json"));
  const nlohmann::json& row = document["runs"][0]["contestants"][0];
  // Ten re-runs are kept, so more than ten in the list means that some were done again.
  ASSERT_GT(row["reruns1"].size(), 10u);
  int turned_down = 0;
  for (const nlohmann::json& rerun : row["reruns1"])
    if (!rerun["kept"].get<bool>()) {
      ++turned_down;
      EXPECT_EQ(rerun["discard_reason"], "slow phase");
      // The slow reading may be on either side of the re-run, so the larger of the two is checked.
      EXPECT_EQ(std::max(rerun["probe_before_ns"].get<int>(), rerun["probe_after_ns"].get<int>()), 2000);
      // A re-run that was turned down still records the time it took.
      EXPECT_GT(rerun["ticks"].get<int64_t>(), 0);
    }
  EXPECT_EQ(turned_down, row["redone1"].get<int>());
  EXPECT_GT(turned_down, 0);
  // Discarded times stay out of ticks1, which holds the ten kept ones however many were redone.
  EXPECT_EQ(row["ticks1"].size(), 10u);
  EXPECT_GT(document["runs"][0]["slow_phase_share"].get<double>(), 0);
  const std::vector<std::string> lines = LoadLines("run.csv");
  EXPECT_NE(lines[0].find(",redone1,redone2,budget_exhausted1,budget_exhausted2"), std::string::npos) << lines[0];
}

TEST_F(Records, TheCsvRecordHasAHeaderAndOneQuotedRowPerContestant) {
  RunBenchmarkAll();
  const std::vector<std::string> lines = LoadLines("run.csv");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("run,kind,name,index,alignment_digit,", 0), 0u) << lines[0];
  // Inside a quoted field a quote is doubled, so Fast,"quoted" one is written as "Fast,""quoted""
  // one".
  EXPECT_NE(lines[2].find(",\"Fast,\"\"quoted\"\" one\","), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(",\"IA32, in C\","), std::string::npos) << lines[2];
  EXPECT_NE(lines[0].find(",statistics.total.median,"), std::string::npos) << lines[0];
  // Every row has as many fields as the header (no comma inside a field is left unquoted).
  const auto fields = [](const std::string& line) {
    size_t count = 1;
    bool quoted = false;
    for (const char c : line) {
      // A doubled quote flips the state twice and leaves it as it was, so escaped quotes need no
      // case of their own.
      if (c == '"') quoted = !quoted;
      count += c == ',' && !quoted;
    }
    return count;
  };
  EXPECT_EQ(fields(lines[1]), fields(lines[0]));
  EXPECT_EQ(fields(lines[2]), fields(lines[0]));
}

TEST(ReRunTotals, PairTheSubBenchmarksReRunsOnTheScoresScale) {
  BenchmarkRecord record;
  record.Sub1.Ticks = {100000000, 200000000};  // 0.1 s and 0.2 s at 1e9 ticks per second
  record.Sub2.Ticks = {100000000, 400000000};
  // Ticks are paired by position and weighed like the scores: 0.1 s and 0.1 s give 500 + 75 = 575,
  // and 0.2 s and 0.4 s give 1000 + 300 = 1300. The expected values are written as the same
  // products because the doubles are compared exactly.
  EXPECT_EQ(ReRunTotals(record, 1000000000), (std::vector<double>{0.1 * 5000 + 0.1 * 750, 0.2 * 5000 + 0.4 * 750}));
  // The ticks are still there, but a failed benchmark must not contribute totals to a comparison.
  record.Failed = true;
  EXPECT_TRUE(ReRunTotals(record, 1000000000).empty());
}

TEST(CsvField, QuotesOnlyWhatMustBeQuoted) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A comma, a quote or a line break calls for quotes. The line break itself stays as it is inside
  // them, and an empty field stays empty.
  for (const Case& c : {Case{"plain", "plain"}, Case{"a,b", "\"a,b\""}, Case{"say \"hi\"", "\"say \"\"hi\"\"\""},
                        Case{"two\r\nlines", "\"two\r\nlines\""}, Case{"", ""}})
    EXPECT_EQ(CsvField(c.in), c.out) << c.in;
}

TEST(LoadComparedRuns, BadInputsNameTheFile) {
  // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/morvane-bad-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const auto write = [&](const char* name, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  struct Case {
    std::string path;
    const char* says;
  };
  // Opening a FIFO to read normally blocks until someone writes to it, and nobody does here. A
  // loader that opened it first would hang the test.
  const std::string fifo = (dir / "fifo.json").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = write("huge.txt", "");
  // One byte past the limit is the smallest size that must be refused.
  fs::resize_file(huge, kMaxReadBytes + 1);  // sparse: nothing is written
  // Each entry pairs an input with a fragment of the message it must raise. In the ragged file the
  // header counts as row 1, so the short line is row 2, with 4 fields against 5 names.
  const Case cases[] = {
      {(dir / "missing.json").string(), "No such file or directory"},
      {dir.string(), "It is a folder."},
      {fifo, "It is a FIFO, not a file."},  // refused at once, never waited on
      {"/dev/zero", "It is a device, not a file."},
      {huge, "It is larger than the 256 MiB this program reads."},
      {write("notes.txt", "just some notes\n"), "neither a JSON or CSV record nor a result file"},
      {write("open.csv", "run,kind,name,verdict,total\r\n1,benchmark,\"A,1\r\n"), "quoted CSV field is not closed"},
      {write("ragged.csv", "run,kind,name,verdict,total\r\n1,benchmark,A,Measured\r\n"), "CSV row 2 has 4 fields"},
      {write("narrow.csv", "run,kind,name,verdict\r\n1,benchmark,A,Measured\r\n"), "without the column \"total\""},
      {write("truncated.json", "{\"schema_version\": 1, \"runs\": ["), "not a valid JSON record"},
      {write("future.json", "{\"schema_version\": 2, \"context\": {}, \"runs\": []}"), "schema_version 2 is newer"},
      {write("foreign.json", "{\"schema_version\": 1}"), "not a record of this program"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    try {
      LoadComparedRuns(c.path, {}, warnings);
      // Reached only when the load raised nothing; without it a bad input that loads would go
      // unnoticed.
      ADD_FAILURE() << c.path;
    } catch (const RecordError& error) {
      EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
  fs::remove_all(dir);
}

// A record that goes to a pipe is written once, at the end, whole; one that
// goes to a file is there after every run.
TEST(RecordKeeper, WritesAStreamOnceAtTheEndAndAFileAfterEveryRun) {
  TemporaryCurrentDirectory current("morvane-stream");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  RecordingView view;
  Workbench workbench(view, ContestantRegistry({{"StringReplace_REF_PAS_1", StringReplaceRef, "portable", ""}}));
  workbench.FormCreate({});
  {
    // Opening the /proc path of the descriptor gives the keeper a second write end of the same
    // pipe, which works on Linux.
    RecordKeeper keeper(JsonAndCsv("/proc/self/fd/" + std::to_string(fds[1]), "run.csv"), CaptureRunContext({"-V"}));
    // If this end stayed open, the read loop below would never see the end of the stream and would
    // wait forever.
    close(fds[1]);  // the keeper holds a descriptor of its own
    KeepRecordsOf(workbench, keeper);
    workbench.Runs.ValidateAllButtonClick();
    // Checked between the two runs: the file is already written although the keeper has not
    // finished.
    EXPECT_NE(ReadFile("run.csv").find("StringReplace_REF_PAS_1"), std::string::npos);
    workbench.Runs.ValidateAllButtonClick();
    // Nobody reads the pipe yet, so the whole document has to fit into its buffer, 64 KiB by
    // default on Linux, or this call would block.
    keeper.Finish();
    // The handler refers to the keeper, which goes away at the end of this block while the
    // workbench lives on.
    workbench.Runs.OnRunFinished = nullptr;
  }
  std::string text;
  char buffer[4096];
  // Reading starts after the block, once the keeper and its write end are gone, so read returns 0
  // at the end of the document.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  const nlohmann::json document = nlohmann::json::parse(text);  // one document, not one per run
  EXPECT_EQ(document.at("runs").size(), 2u);
}

}  // namespace
}  // namespace morvane
