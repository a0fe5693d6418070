// Runs over several contestants, on small tables of test contestants whose
// verdicts are known: what each run produced (records, Report, result files,
// batch output), not only that it finished.
#include "harness/run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "harness/registry.h"
#include "harness/workbench.h"
#include "platform/errors.h"
#include "platform/performance_counter.h"
#include "platform/text_file.h"
#include "support/file_size_limit.h"
#include "support/recording_view.h"
#include "support/temporary_folder.h"
#include "support/test_contestants.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

// The platform routine stumbles over the zero bytes of the hand-written table.
constexpr uint32_t kPlatformRoutineFailedCheck = 3;
// Check 2 is the first with two occurrences to replace.
constexpr uint32_t kFirstOccurrenceOnlyFailedCheck = 2;

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line);
  for (std::string cell; std::getline(stream, cell, '\t');) cells.push_back(cell);
  return cells;
}

double Total(const std::string& line) { return std::stod(Cells(line).back()); }

std::vector<std::string> PrintedLines(const std::string& printed) {
  std::vector<std::string> lines;
  std::stringstream stream(printed);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string WithCrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The block a run appends: its header, the system line, the Report as it was
// and an empty line.
void ExpectBlock(const std::vector<std::string>& block, const char* run_kind,
                 const std::vector<std::string>& report_lines) {
  ASSERT_EQ(block.size(), report_lines.size() + 3);
  const std::regex header("\\[[^ \\]]+ [^\\]]+\\] Running \"[^/\"]+\" " + std::string(run_kind) +
                          " version 2\\.0\\.2 with compiler settings: \"[^\"]+\"\\.");
  EXPECT_TRUE(std::regex_match(block[0], header)) << block[0];
  EXPECT_EQ(block[1], ResultSystemLine());
  EXPECT_EQ(std::vector<std::string>(block.begin() + 2, block.end() - 1), report_lines);
  EXPECT_EQ(block.back(), "");
}

// Each test runs in a fresh current directory, where the result files go.
class RunControl : public ::testing::Test {
 protected:
  // A created workbench over the given contestants whose benchmarks make only
  // four runs per re-run.
  std::unique_ptr<Workbench> Create(std::vector<TContestant> contestants,
                                    const std::vector<std::string>& parameters = {}) {
    auto workbench = std::make_unique<Workbench>(view_, ContestantRegistry(std::move(contestants)));
    workbench->FormCreate(parameters);
    workbench->Benchmark.NoOfRuns = 4;
    return workbench;
  }

  TemporaryCurrentDirectory here_{"morvane-run"};
  RecordingView view_;
};

TEST(BatchSwitches, AreDashOrSlashAndOneLetterInEitherCase) {
  struct Case { std::vector<std::string> parameters; bool c, b, v; };
  const Case cases[] = {
      {{"/c", "-V"}, true, false, true}, {{"-B", "-V"}, false, true, true}, {{"-v"}, false, false, true},
      {{"-x"}, false, false, false},     {{"B"}, false, false, false},      {{"--b"}, false, false, false},
      {{"-bv"}, false, false, false},    {{"/b"}, false, true, false},      {{}, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasSwitch(c.parameters, 'C'), c.c);
    EXPECT_EQ(HasSwitch(c.parameters, 'B'), c.b);
    EXPECT_EQ(HasSwitch(c.parameters, 'V'), c.v);
  }
}

TEST_F(RunControl, CreationSelectsContestantZeroNamesTheFilesAndPostsBatchModeOnlyWithParameters) {
  auto workbench = Create({Correct(), PlatformRoutine()});
  EXPECT_EQ(MorvaneFunction, CorrectReplace);
  EXPECT_TRUE(workbench->Window.Report.Lines().empty());
  EXPECT_TRUE(view_.posted.empty());
  const std::regex name("Morvane_2\\.0\\.2_(Validation|Benchmark|Results)_[A-Za-z0-9_]+\\.txt");
  for (const std::string& file : {workbench->Files.FValidationFileName, workbench->Files.FBenchmarkFileName, workbench->Files.FResultsFileName})
    EXPECT_TRUE(std::regex_match(file, name)) << file;
  EXPECT_EQ(workbench->Window.Caption.rfind(std::string(WindowState::kDesignCaption) + "   (", 0), 0u) << workbench->Window.Caption;
  auto with_parameters = Create({PlatformRoutine()}, {"-x"});
  EXPECT_EQ(view_.posted.size(), 1u);
}

TEST_F(RunControl, WithoutAFrequencyCreationStopsAndNoRunStarts) {
  const auto previous = SetPerformanceCounterSource(
      {SystemPerformanceCounter().Counter, [](int64_t&) { return false; }});
  Workbench workbench(view_, ContestantRegistry({PlatformRoutine()}));
  try {
    workbench.FormCreate({"-V"});
    ADD_FAILURE() << "creation went on without a frequency";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "QueryPerformanceFrequency failed");
  }
  SetPerformanceCounterSource(previous);
  EXPECT_FALSE(workbench.Ready());
  EXPECT_TRUE(view_.posted.empty());  // batch mode is not scheduled either
  EXPECT_TRUE(workbench.Files.FBenchmarkFileName.empty());
  EXPECT_THROW(workbench.Runs.BenchmarkAllButtonClick(), Exception);
  EXPECT_THROW(workbench.Runs.ValidateAllButtonClick(), Exception);
  EXPECT_TRUE(workbench.Window.Report.Lines().empty());
  EXPECT_TRUE(workbench.Runs.CompletedRuns().empty());
}

TEST_F(RunControl, CAloneDeletesBothFilesAndLeavesTheWindowOpen) {
  auto workbench = Create({PlatformRoutine()}, {"-C"});
  SaveLines(workbench->Files.FValidationFileName, {"old"});
  SaveLines(workbench->Files.FBenchmarkFileName, {"old"});
  view_.RunPosted();
  EXPECT_FALSE(fs::exists(workbench->Files.FValidationFileName));
  EXPECT_FALSE(fs::exists(workbench->Files.FBenchmarkFileName));
  EXPECT_TRUE(view_.exit_codes.empty());
  EXPECT_TRUE(workbench->Window.Report.Lines().empty());
}

TEST_F(RunControl, ParametersThatAreNoSwitchRunNothing) {
  auto workbench = Create({PlatformRoutine()}, {"-x", "B", "--b"});
  SaveLines(workbench->Files.FValidationFileName, {"old"});
  view_.RunPosted();
  EXPECT_EQ(LoadLines(workbench->Files.FValidationFileName), std::vector<std::string>{"old"});
  EXPECT_TRUE(view_.exit_codes.empty());
  EXPECT_FALSE(view_.shown);
  EXPECT_TRUE(workbench->Runs.CompletedRuns().empty());
}

// Each contestant fails or passes where its flaw shows; the record says which
// check, the Report line and the file say the same.
TEST_F(RunControl, ValidateAllGivesEachContestantItsVerdictAndWritesTheReportAsOneBlock) {
  auto workbench = Create({PlatformRoutine(), Correct(), Wrong(), Throwing(), Faulting()});
  std::vector<const RunRecord*> told;
  workbench->Runs.OnRunFinished = [&told](const RunRecord& run) { told.push_back(&run); };
  workbench->Runs.ValidateAllButtonClick();

  ASSERT_EQ(workbench->Runs.CompletedRuns().size(), 1u);
  const RunRecord& run = workbench->Runs.CompletedRuns()[0];
  EXPECT_EQ(told, std::vector<const RunRecord*>{&run});
  EXPECT_EQ(run.Kind, TRunKind::Validation);
  EXPECT_TRUE(run.Benchmarks.empty());
  ASSERT_EQ(run.Validations.size(), 5u);
  struct Verdict {
    bool passed;
    uint32_t failed_check;
    const char* error;  // a part of the message of the exception that ended the run
  };
  const Verdict expected[] = {
      {false, kPlatformRoutineFailedCheck, ""}, {true, 0, ""}, {false, kFirstOccurrenceOnlyFailedCheck, ""},
      {false, 1, kContestantFailure},           {false, 1, "Access violation"},
  };
  for (size_t i = 0; i < run.Validations.size(); ++i) {
    const ValidationRecord& record = run.Validations[i];
    SCOPED_TRACE(record.Name);
    EXPECT_EQ(record.ContestantIndex, static_cast<int>(i));
    EXPECT_EQ(record.Name, workbench->Registry()[i].Name);
    EXPECT_EQ(record.Passed, expected[i].passed);
    EXPECT_EQ(record.FailedCheck, expected[i].failed_check);
    if (*expected[i].error) {
      EXPECT_NE(record.Error.find(expected[i].error), std::string::npos) << record.Error;
    } else {
      EXPECT_EQ(record.Error, "");
    }
    EXPECT_EQ(Cells(workbench->Window.Report[static_cast<int>(i)]),
              (std::vector<std::string>{record.Name, std::string(1, record.AlignmentDigit),
                                        expected[i].passed ? "Passed" : "Failed"}));
  }
  EXPECT_EQ(workbench->Window.Report.Count(), 5);
  EXPECT_EQ(workbench->Window.ValidateAllButtonCaption, "Validate All");
  EXPECT_EQ(run.ResultFilePath, fs::absolute(workbench->Files.FValidationFileName).string());
  ExpectBlock(LoadLines(run.ResultFilePath), "validation", workbench->Window.Report.Lines());
  EXPECT_FALSE(fs::exists(workbench->Files.FBenchmarkFileName));
}

// Paced contestants have scores above zero even over four runs per re-run,
// and the slower one sorts below the faster although it ran first; failure
// lines end the Report.
TEST_F(RunControl, BenchmarkAllScoresEachContestantAndLeavesTheReportSortedByTotal) {
  auto workbench = Create({PlatformRoutine(), Throwing(), SlowPaced(), Faulting(), Paced()});
  workbench->Runs.BenchmarkAllButtonClick();

  ASSERT_EQ(workbench->Runs.CompletedRuns().size(), 1u);
  const RunRecord& run = workbench->Runs.CompletedRuns()[0];
  EXPECT_EQ(run.Kind, TRunKind::Benchmark);
  EXPECT_TRUE(run.Validations.empty());
  ASSERT_EQ(run.Benchmarks.size(), 5u);
  std::map<std::string, std::string> line_of;
  for (size_t i = 0; i < run.Benchmarks.size(); ++i) {
    const BenchmarkRecord& record = run.Benchmarks[i];
    SCOPED_TRACE(record.Name);
    EXPECT_EQ(record.ContestantIndex, static_cast<int>(i));
    const bool should_fail = i == 1 || i == 3;
    EXPECT_EQ(record.Failed, should_fail) << record.Error;
    if (!should_fail) {
      EXPECT_EQ(record.Sub1.Ticks.size(), static_cast<size_t>(NOOFRERUNS));
      EXPECT_EQ(record.Sub2.Ticks.size(), static_cast<size_t>(NOOFRERUNS));
    }
    line_of[record.Name] = ReportLine(record);
  }
  EXPECT_EQ(run.Benchmarks[1].Error, kContestantFailure);
  EXPECT_NE(run.Benchmarks[3].Error.find("Access violation"), std::string::npos) << run.Benchmarks[3].Error;
  for (const BenchmarkRecord* paced : {&run.Benchmarks[2], &run.Benchmarks[4]}) {
    EXPECT_GT(paced->Sub1.Score, 0) << paced->Name;
    EXPECT_GT(paced->Sub2.Score, 0) << paced->Name;
  }
  EXPECT_LT(run.Benchmarks[4].Total(), run.Benchmarks[2].Total());

  // One line per contestant, formatted from its record: the warm-up line of
  // contestant 0 is gone.
  const std::vector<std::string>& lines = workbench->Window.Report.Lines();
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string& line : lines) {
    const std::string name = Cells(line)[0];
    ASSERT_EQ(line_of.count(name), 1u) << line;
    EXPECT_EQ(line, line_of[name]);
    line_of.erase(name);
  }
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_LE(Total(lines[i]), Total(lines[i + 1])) << lines[i];
  const std::vector<std::string> paced_line = Cells(lines[1]);
  EXPECT_EQ(paced_line[0], Paced().Name);
  EXPECT_EQ(Cells(lines[2])[0], SlowPaced().Name);
  EXPECT_EQ(std::stoll(paced_line[2]) + std::stoll(paced_line[3]), std::stoll(paced_line[4]));
  EXPECT_EQ(Cells(lines[3])[2], "Failed");
  EXPECT_EQ(Cells(lines[4])[2], "Failed");

  EXPECT_EQ(workbench->Window.BenchmarkAllButtonCaption, "Benchmark All");
  EXPECT_EQ(run.ResultFilePath, fs::absolute(workbench->Files.FBenchmarkFileName).string());
  ExpectBlock(LoadLines(run.ResultFilePath), "benchmark", lines);
  EXPECT_FALSE(fs::exists(workbench->Files.FValidationFileName));
}

TEST_F(RunControl, ValidateAllAfterBenchmarkAllWritesBothKindsOfLinesIntoTheNewBlock) {
  auto workbench = Create({PlatformRoutine(), Wrong()});
  workbench->Runs.BenchmarkAllButtonClick();
  const std::vector<std::string> benchmark_lines = workbench->Window.Report.Lines();
  workbench->Runs.ValidateAllButtonClick();

  const std::vector<std::string>& lines = workbench->Window.Report.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), benchmark_lines);
  const RunRecord& validation = workbench->Runs.CompletedRuns().at(1);
  ASSERT_EQ(validation.Validations.size(), 2u);
  EXPECT_EQ(lines[2], ReportLine(validation.Validations[0]));
  EXPECT_EQ(lines[3], ReportLine(validation.Validations[1]));
  EXPECT_EQ(validation.Validations[0].FailedCheck, kPlatformRoutineFailedCheck);
  EXPECT_EQ(validation.Validations[1].FailedCheck, kFirstOccurrenceOnlyFailedCheck);
  ExpectBlock(LoadLines(workbench->Files.FValidationFileName), "validation", lines);
  ExpectBlock(LoadLines(workbench->Files.FBenchmarkFileName), "benchmark", benchmark_lines);
}

// A file that already holds two blocks keeps them byte for byte and gets the
// new block below them, for either kind of run.
TEST_F(RunControl, AFileWithTwoBlocksKeepsThemByteForByteAndGetsAThird) {
  struct Case {
    const char* run_kind;
    void (morvane::RunControl::*run)();
    std::string ResultFiles::*file_name;
  };
  const Case cases[] = {
      {"validation", &morvane::RunControl::ValidateAllButtonClick, &ResultFiles::FValidationFileName},
      {"benchmark", &morvane::RunControl::BenchmarkAllButtonClick, &ResultFiles::FBenchmarkFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run_kind);
    auto workbench = Create({PlatformRoutine(), Wrong()});
    const std::string file = workbench->Files.*c.file_name;
    const std::string earlier = std::string("[1/2/03 4:05:06] Running \"x\" ") + c.run_kind +
                                " version 2.0.2 with compiler settings: \"R- Q- O+\".\r\n"
                                "OS: \"o\". CPU :\"c / d\".\r\nA\t0\tPassed\r\n\r\n";
    WriteBytes(file, earlier + earlier);
    workbench->Window.Report.Add("line\t0\tPassed");  // lines from before the run belong to the block
    (workbench->Runs.*c.run)();

    const std::string bytes = ReadBytes(file);
    ASSERT_GT(bytes.size(), 2 * earlier.size());
    EXPECT_EQ(bytes.substr(0, 2 * earlier.size()), earlier + earlier);
    const std::vector<std::string> all_lines = LoadLines(file);
    const std::vector<std::string> block(all_lines.begin() + 8, all_lines.end());
    ExpectBlock(block, c.run_kind, workbench->Window.Report.Lines());
    EXPECT_EQ(bytes, earlier + earlier + WithCrLf(block));
  }
}

// "/c -V": both files of this version go first, then Validate All writes a
// validation file of one block; progress is every Report line as it arrives,
// then the file's path.
TEST_F(RunControl, BatchValidationDeletesTheOldFilesPrintsItsProgressAndEndsTheProcess) {
  auto workbench = Create({PlatformRoutine(), Wrong(), Throwing()}, {"/c", "-V"});
  SaveLines(workbench->Files.FValidationFileName, {"[old] Running \"x\" validation", "old"});
  SaveLines(workbench->Files.FBenchmarkFileName, {"old"});
  std::ostringstream out;
  workbench->Runs.BatchOutput = &out;
  view_.RunPosted();

  EXPECT_EQ(view_.exit_codes, std::vector<int>{0});
  EXPECT_TRUE(view_.shown);
  EXPECT_EQ(view_.enabled_changes, (std::vector<bool>{false, true}));
  EXPECT_FALSE(fs::exists(workbench->Files.FBenchmarkFileName));
  const std::vector<std::string>& lines = workbench->Window.Report.Lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_EQ(Cells(line).back(), "Failed") << line;
  ExpectBlock(LoadLines(workbench->Files.FValidationFileName), "validation", lines);
  std::vector<std::string> progress = lines;
  progress.push_back(fs::absolute(workbench->Files.FValidationFileName).string());
  EXPECT_EQ(PrintedLines(out.str()), progress);
}

TEST_F(RunControl, BenchmarkSwitchWinsOverValidateAndEndsTheProcess) {
  auto workbench = Create({PlatformRoutine(), Paced()}, {"-B", "-V"});
  std::ostringstream out;
  workbench->Runs.BatchOutput = &out;
  view_.RunPosted();
  EXPECT_TRUE(view_.shown);
  EXPECT_EQ(view_.enabled_changes, (std::vector<bool>{false, true}));
  EXPECT_EQ(view_.exit_codes, std::vector<int>{0});
  EXPECT_FALSE(fs::exists(workbench->Files.FValidationFileName));
  ASSERT_EQ(workbench->Runs.CompletedRuns().size(), 1u);
  const RunRecord& run = workbench->Runs.CompletedRuns()[0];
  EXPECT_EQ(run.Kind, TRunKind::Benchmark);
  ASSERT_EQ(run.Benchmarks.size(), 2u);
  // Progress: every contestant's line as it arrived (the warm-up's line is
  // not kept, so not printed), then the file.
  const std::vector<std::string> printed = PrintedLines(out.str());
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_EQ(printed[0], ReportLine(run.Benchmarks[0]));
  EXPECT_EQ(printed[1], ReportLine(run.Benchmarks[1]));
  EXPECT_EQ(printed[2], fs::absolute(workbench->Files.FBenchmarkFileName).string());
  EXPECT_EQ(std::count_if(view_.notices.begin(), view_.notices.end(),
                          [](const std::string& notice) { return notice.rfind("Warm-up", 0) == 0; }),
            1);
  ExpectBlock(LoadLines(workbench->Files.FBenchmarkFileName), "benchmark", workbench->Window.Report.Lines());
}

// A full disk, simulated with the file-size limit, in the middle of writing
// the new block.
TEST_F(RunControl, AFailedWriteKeepsTheOldFileAndTheReportAndIsReported) {
  auto workbench = Create({PlatformRoutine(), Wrong()}, {"-V"});
  const std::string old_block = "old block\r\n";
  WriteBytes(workbench->Files.FValidationFileName, old_block);
  {
    const FileSizeLimit full_disk(old_block.size() + 20);
    view_.RunPosted();
  }
  EXPECT_EQ(ReadBytes(workbench->Files.FValidationFileName), old_block);
  EXPECT_EQ(workbench->Window.Report.Lines().size(), 2u);
  ASSERT_EQ(view_.errors.size(), 1u);
  EXPECT_NE(view_.errors[0].find(workbench->Files.FValidationFileName), std::string::npos) << view_.errors[0];
  EXPECT_EQ(view_.exit_codes, std::vector<int>{1});
  EXPECT_TRUE(workbench->Runs.CompletedRuns().empty());
}

// Each pass benchmarks every contestant and then contestant 1, 2 or 3 once more.
TEST_F(RunControl, BenchTestAddsThreePassesOfAllContestantsPlusOne) {
  auto workbench = Create({PlatformRoutine(), Correct(), Wrong(), Throwing()});
  workbench->Runs.BenchTestButtonClick();
  std::map<std::string, int> lines_of;
  for (const std::string& line : workbench->Window.Report.Lines()) ++lines_of[Cells(line)[0]];
  EXPECT_EQ(lines_of, (std::map<std::string, int>{
                          {PlatformRoutine().Name, 3}, {Correct().Name, 4}, {Wrong().Name, 4}, {Throwing().Name, 4}}));
  EXPECT_EQ(workbench->Window.BenchTestButtonCaption, "Bench Test");
  EXPECT_TRUE(workbench->Runs.CompletedRuns().empty());  // no file, no run record
  EXPECT_FALSE(fs::exists(workbench->Files.FBenchmarkFileName));
}

TEST_F(RunControl, SpreadTestBenchmarksTheSelectedContestantTwentyTimes) {
  auto workbench = Create({PlatformRoutine(), Correct()});
  workbench->SelectContestant(1);
  workbench->Runs.SpreadTestButtonClick();
  ASSERT_EQ(workbench->Window.Report.Lines().size(), 20u);
  for (const std::string& line : workbench->Window.Report.Lines()) {
    const std::vector<std::string> cells = Cells(line);
    ASSERT_EQ(cells.size(), 5u) << line;
    EXPECT_EQ(cells[0], Correct().Name);
  }
  workbench->ClearButtonClick();
  EXPECT_TRUE(workbench->Window.Report.Lines().empty());
}

// The four runs over several contestants, as the tests of their progress
// and of Stop drive them.
struct RunUnderTest {
  const char* what;
  void (morvane::RunControl::*run)();
  const char* progress_name;
  std::vector<std::string> plan;  // the contestants in the order they run
  bool warm_up;                   // Benchmark All's warm-up comes first, not counted
  std::string ResultFiles::*file_name;  // null: the run writes no file
};

void PrintTo(const RunUnderTest& run, std::ostream* out) { *out << run.what; }

std::vector<RunUnderTest> RunsUnderTest() {
  const std::string p = PlatformRoutine().Name, c = Correct().Name, w = Wrong().Name, t = Throwing().Name;
  return {
      {"Validate All", &morvane::RunControl::ValidateAllButtonClick, "Validate All", {p, c, w, t}, false,
       &ResultFiles::FValidationFileName},
      {"Benchmark All", &morvane::RunControl::BenchmarkAllButtonClick, "Benchmark All", {p, c, w, t}, true,
       &ResultFiles::FBenchmarkFileName},
      // Each pass ends with contestant 1, 2, 3 once more.
      {"Bench Test", &morvane::RunControl::BenchTestButtonClick, "Bench Test",
       {p, c, w, t, c, p, c, w, t, w, p, c, w, t, t}, false, nullptr},
      // Contestant 1 selected below.
      {"Spread Test", &morvane::RunControl::SpreadTestButtonClick, "Spread Test", std::vector<std::string>(20, c),
       false, nullptr},
  };
}

class RunProgressAndStop : public RunControl, public ::testing::WithParamInterface<RunUnderTest> {
 protected:
  std::unique_ptr<Workbench> CreateForRun() {
    auto workbench = Create({PlatformRoutine(), Correct(), Wrong(), Throwing()});
    workbench->SelectContestant(1);
    return workbench;
  }
};

// Told before every contestant and once at the end, never while one runs:
// at each report the Report holds exactly the lines of the contestants done.
TEST_P(RunProgressAndStop, TheViewHearsOfEveryContestantBeforeItRunsAndOfTheEnd) {
  const RunUnderTest& test = GetParam();
  auto workbench = CreateForRun();
  std::vector<int> lines_when_told;
  view_.on_progress = [&](const RunProgress&) { lines_when_told.push_back(workbench->Window.Report.Count()); };
  (workbench->Runs.*test.run)();

  const std::vector<RunProgress>& told = view_.progresses;
  const size_t first = test.warm_up ? 1 : 0;
  ASSERT_EQ(told.size(), first + test.plan.size() + 1);
  if (test.warm_up) {
    EXPECT_EQ(told[0].Current, PlatformRoutine().Name + " (warm-up)");
    EXPECT_EQ(told[0].Done, 0);
  }
  for (size_t i = 0; i < test.plan.size(); ++i) {
    const RunProgress& progress = told[first + i];
    SCOPED_TRACE(i);
    EXPECT_EQ(progress.Run, test.progress_name);
    EXPECT_EQ(progress.Done, static_cast<int>(i));
    EXPECT_EQ(progress.Total, static_cast<int>(test.plan.size()));
    EXPECT_EQ(progress.Current, test.plan[i]);
    EXPECT_FALSE(progress.Over);
    EXPECT_EQ(lines_when_told[first + i], static_cast<int>(i));
    // Once one contestant has run there is something to estimate from.
    if (i > 0) {
      EXPECT_GE(progress.SecondsLeft, 0);
    }
  }
  EXPECT_LT(told[0].SecondsLeft, 0) << "nothing has run yet";
  const RunProgress& end = told.back();
  EXPECT_TRUE(end.Over);
  EXPECT_EQ(end.Done, static_cast<int>(test.plan.size()));
  EXPECT_EQ(end.Current, "");
  for (size_t i = 1; i < told.size(); ++i) EXPECT_GE(told[i].ElapsedSeconds, told[i - 1].ElapsedSeconds);
  EXPECT_FALSE(workbench->Runs.Stopped());

  // A second run knows how long each contestant took in the first.
  view_.progresses.clear();
  (workbench->Runs.*test.run)();
  ASSERT_FALSE(view_.progresses.empty());
  EXPECT_GT(view_.progresses[first].SecondsLeft, 0);
}

// A stop asked for while the view has the word (the window's Stop) ends the
// run before its next contestant: the Report keeps the lines of the
// contestants done, the result file is as it was, the view is told, and
// the next run is not stopped by it.
TEST_P(RunProgressAndStop, AStopEndsTheRunBeforeItsNextContestantAndAppendsNothing) {
  const RunUnderTest& test = GetParam();
  constexpr int kDone = 2;
  auto workbench = CreateForRun();
  const std::string earlier = "an earlier block\r\n";
  std::string file;
  if (test.file_name) {
    file = workbench->Files.*test.file_name;
    WriteBytes(file, earlier);
  }
  view_.on_progress = [&](const RunProgress& progress) {
    if (progress.Done == kDone && !progress.Over) workbench->Runs.RequestStop();
  };
  (workbench->Runs.*test.run)();

  EXPECT_TRUE(workbench->Runs.Stopped());
  EXPECT_EQ(workbench->Window.Report.Count(), kDone);
  EXPECT_TRUE(workbench->Runs.CompletedRuns().empty());
  if (test.file_name) {
    EXPECT_EQ(ReadBytes(file), earlier);
  }
  ASSERT_FALSE(view_.progresses.empty());
  EXPECT_TRUE(view_.progresses.back().Over);
  EXPECT_EQ(view_.progresses.back().Done, kDone);
  ASSERT_FALSE(view_.notices.empty());
  const std::string& notice = view_.notices.back();
  const std::string stopped =
      std::string(test.progress_name) + " stopped after 2 of " + std::to_string(test.plan.size()) + " ";
  EXPECT_EQ(notice.rfind(stopped, 0), 0u) << notice;
  if (test.file_name) {
    EXPECT_NE(notice.find("its block was not appended to " + file), std::string::npos) << notice;
  }
  const WindowState& w = workbench->Window;
  for (const auto& [caption, idle] : {std::pair{w.ValidateAllButtonCaption, "Validate All"},
                                      std::pair{w.BenchmarkAllButtonCaption, "Benchmark All"},
                                      std::pair{w.BenchTestButtonCaption, "Bench Test"},
                                      std::pair{w.BenchmarkButtonCaption, "Benchmark"}})
    EXPECT_EQ(caption, idle);

  view_.on_progress = nullptr;
  workbench->Window.Report.Clear();
  (workbench->Runs.*test.run)();
  EXPECT_FALSE(workbench->Runs.Stopped());
  EXPECT_EQ(workbench->Window.Report.Count(), static_cast<int>(test.plan.size()));
}

INSTANTIATE_TEST_SUITE_P(Runs, RunProgressAndStop, ::testing::ValuesIn(RunsUnderTest()),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           std::erase(name, ' ');
                           return name;
                         });

// Stopped in the window during batch mode: the run did not finish, so the
// process ends with 1, and no path is printed for a block that was not written.
TEST_F(RunControl, ABatchRunThatIsStoppedEndsWithOneAndPrintsNoPath) {
  auto workbench = Create({PlatformRoutine(), Correct(), Wrong()}, {"-V"});
  std::ostringstream out;
  workbench->Runs.BatchOutput = &out;
  view_.on_progress = [&](const RunProgress& progress) {
    if (progress.Done == 1) workbench->Runs.RequestStop();
  };
  view_.RunPosted();
  EXPECT_EQ(view_.exit_codes, std::vector<int>{1});
  EXPECT_EQ(PrintedLines(out.str()), std::vector<std::string>{workbench->Window.Report[0]});
  EXPECT_FALSE(fs::exists(workbench->Files.FValidationFileName));
}

}  // namespace

}  // namespace morvane
