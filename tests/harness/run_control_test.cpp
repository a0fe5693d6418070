#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "support/file_size_limit.h"
#include "harness/registry.h"
#include "harness/workbench.h"
#include "platform/errors.h"
#include "platform/performance_counter.h"
#include "platform/text_file.h"
#include "support/recording_view.h"
#include "sysinfo/veltrose_cpuid.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int CountHeaders(const std::vector<std::string>& lines) {
  int headers = 0;
  for (const std::string& line : lines) headers += line.rfind("[", 0) == 0 && line.find("] Running \"") != std::string::npos;
  return headers;
}

std::string LastCell(const std::string& line) { return line.substr(line.rfind('\t') + 1); }

// Each test runs in a fresh current directory, where the result files go.
class RunControl : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morvane-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  // A created workbench whose benchmarks make only a few runs per re-run.
  std::unique_ptr<Workbench> Create(const std::vector<std::string>& parameters = {}) {
    auto workbench = std::make_unique<Workbench>(view_);
    workbench->FormCreate(parameters);
    workbench->Benchmark.NoOfRuns = 4;
    return workbench;
  }

  RecordingView view_;
  fs::path dir_, previous_;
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
  auto workbench = Create();
  EXPECT_EQ(MorvaneFunction, ContestantRegistry::BuiltIn().All()[0].Routine);
  EXPECT_TRUE(workbench->Window.Report.Lines().empty());
  EXPECT_TRUE(view_.posted.empty());
  const std::regex name("Morvane_2\\.0\\.2_(Validation|Benchmark|Results)_[A-Za-z0-9_]+\\.txt");
  for (const std::string& file : {workbench->Files.FValidationFileName, workbench->Files.FBenchmarkFileName, workbench->Files.FResultsFileName})
    EXPECT_TRUE(std::regex_match(file, name)) << file;
  EXPECT_EQ(workbench->Window.Caption.rfind(std::string(WindowState::kDesignCaption) + "   (", 0), 0u) << workbench->Window.Caption;
  auto with_parameters = Create({"-x"});
  EXPECT_EQ(view_.posted.size(), 1u);
}

TEST_F(RunControl, WithoutAFrequencyCreationStopsAndNoRunStarts) {
  const auto previous = SetPerformanceCounterSource(
      {SystemPerformanceCounter().Counter, [](int64_t&) { return false; }});
  Workbench workbench(view_);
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
}

TEST_F(RunControl, CAloneDeletesBothFilesAndLeavesTheWindowOpen) {
  auto workbench = Create({"-C"});
  SaveLines(workbench->Files.FValidationFileName, {"old"});
  SaveLines(workbench->Files.FBenchmarkFileName, {"old"});
  view_.RunPosted();
  EXPECT_FALSE(fs::exists(workbench->Files.FValidationFileName));
  EXPECT_FALSE(fs::exists(workbench->Files.FBenchmarkFileName));
  EXPECT_TRUE(view_.exit_codes.empty());
  EXPECT_TRUE(workbench->Window.Report.Lines().empty());
}

TEST_F(RunControl, ParametersThatAreNoSwitchRunNothing) {
  auto workbench = Create({"-x", "B", "--b"});
  SaveLines(workbench->Files.FValidationFileName, {"old"});
  view_.RunPosted();
  EXPECT_TRUE(fs::exists(workbench->Files.FValidationFileName));
  EXPECT_TRUE(view_.exit_codes.empty());
  EXPECT_FALSE(view_.shown);
}

TEST_F(RunControl, BenchmarkSwitchWinsOverValidateAndEndsTheProcess) {
  auto workbench = Create({"-B", "-V"});
  std::ostringstream out;
  workbench->Runs.BatchOutput = &out;
  view_.RunPosted();
  EXPECT_TRUE(view_.shown);
  EXPECT_EQ(view_.enabled_changes, (std::vector<bool>{false, true}));
  EXPECT_EQ(view_.exit_codes, std::vector<int>{0});
  EXPECT_TRUE(fs::exists(workbench->Files.FBenchmarkFileName));
  EXPECT_FALSE(fs::exists(workbench->Files.FValidationFileName));
  // Progress: every Report line as it arrived (warm-up included), then the file.
  const std::string printed = out.str();
  EXPECT_NE(printed.find(ContestantRegistry::BuiltIn().All().back().Name), std::string::npos);
  EXPECT_NE(printed.find(fs::absolute(workbench->Files.FBenchmarkFileName).string()), std::string::npos);
}

TEST_F(RunControl, BenchmarkAllLeavesOneSortedLinePerContestantAndAppendsABlock) {
  auto workbench = Create();
  workbench->Runs.BenchmarkAllButtonClick();
  const auto& lines = workbench->Window.Report.Lines();
  ASSERT_EQ(lines.size(), ContestantRegistry::BuiltIn().All().size());
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_LE(std::stod(LastCell(lines[i])), std::stod(LastCell(lines[i + 1]))) << lines[i];
  int contestant_zero_lines = 0;
  for (const std::string& line : lines) contestant_zero_lines += line.rfind("StringReplace_RTL_PAS_1\t", 0) == 0;
  EXPECT_EQ(contestant_zero_lines, 1);  // the warm-up line is gone
  EXPECT_EQ(workbench->Window.BenchmarkAllButtonCaption, "Benchmark All");
  const auto file = LoadLines(workbench->Files.FBenchmarkFileName);
  ASSERT_EQ(file.size(), lines.size() + 3);
  EXPECT_EQ(CountHeaders(file), 1);
  EXPECT_EQ(file.back(), "");
}

TEST_F(RunControl, ValidateAllAfterBenchmarkAllWritesBothKindsOfLinesIntoTheNewBlock) {
  auto workbench = Create();
  workbench->Runs.BenchmarkAllButtonClick();
  workbench->Runs.ValidateAllButtonClick();
  const size_t n = ContestantRegistry::BuiltIn().All().size();
  ASSERT_EQ(workbench->Window.Report.Lines().size(), 2 * n);
  const auto file = LoadLines(workbench->Files.FValidationFileName);
  ASSERT_EQ(file.size(), 2 * n + 3);
  EXPECT_NE(file[0].find("\" validation version 2.0.2 with compiler settings: \""), std::string::npos) << file[0];
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(file[2 + i], workbench->Window.Report[static_cast<int>(i)]);
    const std::string verdict = LastCell(file[2 + n + i]);
    EXPECT_TRUE(verdict == "Passed" || verdict == "Failed") << file[2 + n + i];
  }
  EXPECT_EQ(LastCell(file[2 + n]), "Failed");  // the platform routine
  EXPECT_EQ(workbench->Window.ValidateAllButtonCaption, "Validate All");
}

TEST_F(RunControl, AFileWithTwoBlocksKeepsThemByteForByteAndGetsAThird) {
  auto workbench = Create();
  const std::string earlier = "[1/2/03 4:05:06] Running \"x\" validation version 2.0.2 with compiler settings: \"R- Q- O+\".\r\n"
                              "OS: \"o\". CPU :\"c / d\".\r\nA\t0\tPassed\r\n\r\n";
  { std::ofstream(workbench->Files.FValidationFileName, std::ios::binary) << earlier << earlier; }
  workbench->Window.Report.Add("line\t0\tPassed");
  workbench->Runs.ValidateAllButtonClick();
  const std::string bytes = ReadBytes(workbench->Files.FValidationFileName);
  EXPECT_EQ(bytes.substr(0, 2 * earlier.size()), earlier + earlier);
  EXPECT_EQ(CountHeaders(LoadLines(workbench->Files.FValidationFileName)), 3);
}

TEST(ResultFileNames, CarryTheTargetAloneOrTargetVendorFamilyAndModel) {
  const TCPU saved_cpu = CPU;
  const TVeltroseTarget saved_target = VeltroseTarget;
  CPU.Vendor = cvIntel;
  CPU.EffFamily = 15;
  CPU.EffModel = 4;
  VeltroseTarget = vtgBlendedSSE2;
  EXPECT_EQ(CPUString(), "Blended_SSE2_Intel_F15_M4");
  VeltroseTarget = vtgP4N;
  EXPECT_EQ(CPUString(), "Northwood");
  RecordingView view;
  Workbench workbench(view);
  workbench.FormCreate({});
  EXPECT_EQ(workbench.Files.FBenchmarkFileName, "Morvane_2.0.2_Benchmark_Northwood.txt");
  EXPECT_EQ(workbench.Files.FValidationFileName, "Morvane_2.0.2_Validation_Northwood.txt");
  EXPECT_EQ(workbench.Files.FResultsFileName, "Morvane_2.0.2_Results_Northwood.txt");
  CPU = saved_cpu;
  VeltroseTarget = saved_target;
}

TEST_F(RunControl, HeaderAndSystemLinesFollowTheirFormats) {
  const std::regex header(
      "\\[[^ \\]]+ [^\\]]+\\] Running \"[^/\"]+\" benchmark version 2\\.0\\.2 with compiler settings: \"[^\"]+\"\\.");
  EXPECT_TRUE(std::regex_match(ResultHeaderLine("benchmark"), header)) << ResultHeaderLine("benchmark");
  const std::regex system("OS: \"[^\"]+\"\\. CPU :\"[^\"]+ / [^\"]+\"\\.");
  EXPECT_TRUE(std::regex_match(ResultSystemLine(), system)) << ResultSystemLine();
}

// A full disk, simulated with the file-size limit, in the middle of writing
// the new block.
TEST_F(RunControl, AFailedWriteKeepsTheOldFileAndTheReportAndIsReported) {
  auto workbench = Create({"-V"});
  const std::string old_block = "old block\r\n";
  { std::ofstream(workbench->Files.FValidationFileName, std::ios::binary) << old_block; }
  {
    const FileSizeLimit full_disk(200);
    view_.RunPosted();
  }
  EXPECT_EQ(ReadBytes(workbench->Files.FValidationFileName), old_block);
  EXPECT_EQ(workbench->Window.Report.Lines().size(), ContestantRegistry::BuiltIn().All().size());
  ASSERT_EQ(view_.errors.size(), 1u);
  EXPECT_NE(view_.errors[0].find(workbench->Files.FValidationFileName), std::string::npos) << view_.errors[0];
  EXPECT_EQ(view_.exit_codes, std::vector<int>{1});
}

TEST_F(RunControl, BenchTestAddsThreePassesOfAllContestantsPlusOne) {
  auto workbench = Create();
  workbench->Runs.BenchTestButtonClick();
  EXPECT_EQ(workbench->Window.Report.Lines().size(), 3 * (ContestantRegistry::BuiltIn().All().size() + 1));
  EXPECT_EQ(workbench->Window.BenchTestButtonCaption, "Bench Test");
}

TEST_F(RunControl, SpreadTestBenchmarksTheSelectedContestantTwentyTimes) {
  auto workbench = Create();
  workbench->SelectContestant(1);
  workbench->Runs.SpreadTestButtonClick();
  ASSERT_EQ(workbench->Window.Report.Lines().size(), 20u);
  for (const std::string& line : workbench->Window.Report.Lines())
    EXPECT_EQ(line.rfind(std::string(ContestantRegistry::BuiltIn().All()[1].Name) + "\t", 0), 0u) << line;
  workbench->ClearButtonClick();
  EXPECT_TRUE(workbench->Window.Report.Lines().empty());
}

}  // namespace

}  // namespace morvane
