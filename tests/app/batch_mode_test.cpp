// The real programs, started the way a user starts them from a terminal
// without a screen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness/core/registry.h"
#include "harness/workbench/result_files.h"
#include "platform/text_file.h"
#include "support/program_run.h"
#include "support/temporary_folder.h"
#include "sysinfo/veltrose_cpuid.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

using Outcome = ProgramOutcome;

// Display :55 must be one that nothing serves.
bool Display55IsServed() { return fs::exists("/tmp/.X11-unix/X55"); }

class BatchMode : public ::testing::TestWithParam<const char*> {
 protected:
  // The one file of the folder whose name holds "_kind_".
  fs::path OnlyFile(const std::string& kind) const {
    fs::path found;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename().string().find("_" + kind + "_") != std::string::npos) {
        found = entry.path();
        ++count;
      }
    EXPECT_EQ(count, 1) << kind;
    return found;
  }

  TemporaryFolder folder_{"morvane-batch"};
  const fs::path& dir_ = folder_.Path();
};

TEST_P(BatchMode, WithoutAScreenTheWindowIsRefusedWithANonZeroStatus) {
  if (Display55IsServed()) GTEST_SKIP() << "display :55 answers here";
  const struct {
    const char* screen;
    const char* names;
  } cases[] = {{kNoScreen, "DISPLAY"},
               {"-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen", "DISPLAY"},  // a platform is no screen
               {kDeadDisplay, "display :55 does not answer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    const Outcome outcome = RunProgram(GetParam(), "", dir_, c.screen);
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_NE(outcome.err.find(c.names), std::string::npos) << outcome.err;
  }
}

// "-C" alone deletes this version's two result files, says there is no window
// to open, and ends; a display that does not answer is no display.
TEST_P(BatchMode, CAloneWithoutAScreenDeletesTheResultFilesAndEnds) {
  if (Display55IsServed()) GTEST_SKIP() << "display :55 answers here";
  GetCPUInfo();
  GetVeltroseTarget();
  const std::string suffix = "_" + CPUString() + ".txt";
  for (const char* screen : {kNoScreen, kDeadDisplay}) {
    SCOPED_TRACE(screen);
    SaveLines((dir_ / ("Morvane_2.0.2_Validation" + suffix)).string(), {"old"});
    SaveLines((dir_ / ("Morvane_2.0.2_Benchmark" + suffix)).string(), {"old"});
    SaveLines((dir_ / "Morvane_1.0.0_Benchmark_Other.txt").string(), {"kept"});
    const Outcome outcome = RunProgram(GetParam(), "-C", dir_, screen);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_FALSE(fs::exists(dir_ / ("Morvane_2.0.2_Validation" + suffix)));
    EXPECT_FALSE(fs::exists(dir_ / ("Morvane_2.0.2_Benchmark" + suffix)));
    EXPECT_TRUE(fs::exists(dir_ / "Morvane_1.0.0_Benchmark_Other.txt"));
    EXPECT_NE(outcome.err.find("no window to open"), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
  }
}

// With a batch switch, a display that does not answer leaves batch mode to run
// as without a screen.
TEST_F(BatchMode, ADisplayThatDoesNotAnswerRunsBatchModeWithoutTheWindow) {
  if (Display55IsServed()) GTEST_SKIP() << "display :55 answers here";
  const Outcome outcome = RunProgram(MORVANE_PLAIN_DELIVERABLE, "-V", dir_, kDeadDisplay);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("display :55 does not answer"), std::string::npos) << outcome.err;
  const auto lines = LoadLines(OnlyFile("Validation").string());
  EXPECT_EQ(lines.size(), 21u + 3);
}

// A reader that goes away after the first line (as "| head -n 1" does) costs
// the printed lines, not the run: the file gets its whole block and the exit
// status says that output was lost.
TEST_F(BatchMode, OutputClosedAfterTheFirstLineStillWritesTheFile) {
  const std::string command = "cd '" + dir_.string() + "' && timeout 600 env " + kNoScreen + " '" +
                              MORVANE_PLAIN_DELIVERABLE + "' --only '*REF*' --only '*WEP_IA32_18' -V 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 256> first{};
  ASSERT_NE(fgets(first.data(), first.size(), pipe), nullptr);
  const int status = pclose(pipe);  // closes our end before the program's next line
  EXPECT_EQ(std::string(first.data()).rfind("StringReplace_REF_PAS_1\t", 0), 0u) << first.data();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const std::vector<std::string> lines = LoadLines(OnlyFile("Validation").string());
  ASSERT_EQ(lines.size(), 2u + 2 + 1);
  EXPECT_EQ(lines[2].rfind("StringReplace_REF_PAS_1\t", 0), 0u);
  EXPECT_EQ(lines[3].rfind("StringReplace_WEP_IA32_18\t", 0), 0u);
}

TEST_P(BatchMode, HelpAndVersionAnswerAndExit) {
  const Outcome help = RunProgram(GetParam(), "--help", dir_);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("-B"), std::string::npos);
  const Outcome version = RunProgram(GetParam(), "--version", dir_);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_NE(version.out.find("2.0.2"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, BatchMode, ::testing::ValuesIn(MORVANE_DELIVERABLES));

#ifdef MORVANE_MIMALLOC_DELIVERABLE
TEST(Deliverables, OnlyTheSecondHasItsStringBlocksFromMimalloc) {
  const fs::path here = fs::temp_directory_path();
  EXPECT_NE(RunProgram(MORVANE_MIMALLOC_DELIVERABLE, "--version", here).out.find("memory manager: mimalloc"), std::string::npos);
  EXPECT_NE(RunProgram(MORVANE_PLAIN_DELIVERABLE, "--version", here).out.find("memory manager: C library allocator"),
            std::string::npos);
}
#endif

// Bad measurement options end the program with status 2 before anything runs:
// with -C beside them, a run that started would delete the result file.
TEST_F(BatchMode, BadMeasurementOptionsExitTwoAndTouchNoFile) {
  GetCPUInfo();
  GetVeltroseTarget();
  const fs::path file = dir_ / ("Morvane_2.0.2_Benchmark_" + CPUString() + ".txt");
  SaveLines(file.string(), {"[old] Running \"x\" benchmark", "old"});
  const std::string before = LoadLines(file.string())[1];
  for (const char* arguments : {"-C -B --cpu", "-C -B --cpu x", "-C --cpu -1 -B", "-C -B --cpu 100000",
                                "-C -B --repeat 0", "-C --repeat 1001 -B", "-C -B --repeat -3", "-C -B --repeat two"}) {
    const Outcome outcome = RunProgram(MORVANE_PLAIN_DELIVERABLE, arguments, dir_);
    EXPECT_EQ(outcome.exit_code, 2) << arguments;
    EXPECT_EQ(outcome.out, "") << arguments;
    ASSERT_TRUE(fs::exists(file)) << arguments;
    EXPECT_EQ(LoadLines(file.string()), (std::vector<std::string>{"[old] Running \"x\" benchmark", before})) << arguments;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

#ifdef MORVANE_FULL_BENCHMARK
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line);
  for (std::string cell; std::getline(stream, cell, '\t');) cells.push_back(cell);
  return cells;
}

// The whole program over every contestant, as the main job runs it: the
// optimised build only, and the only run here over all 21 contestants. "-C"
// removes both earlier files first, so the benchmark file holds one block.
TEST_F(BatchMode, BenchmarkAllEndToEnd) {
  GetCPUInfo();
  GetVeltroseTarget();
  const std::string suffix = "_" + CPUString() + ".txt";
  SaveLines((dir_ / ("Morvane_2.0.2_Validation" + suffix)).string(), {"old"});
  SaveLines((dir_ / ("Morvane_2.0.2_Benchmark" + suffix)).string(), {"[old] Running \"x\" benchmark", "old"});

  const Outcome outcome = RunProgram(MORVANE_PLAIN_DELIVERABLE, "-C -B", dir_);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_FALSE(fs::exists(dir_ / ("Morvane_2.0.2_Validation" + suffix)));
  const fs::path file = OnlyFile("Benchmark");
  EXPECT_EQ(file.filename().string(), "Morvane_2.0.2_Benchmark" + suffix);
  const std::vector<std::string> lines = LoadLines(file.string());
  const size_t contestants = ContestantRegistry::BuiltIn().Size();
  ASSERT_EQ(lines.size(), contestants + 3);
  EXPECT_NE(lines[0].find("] Running \"MorvaneBV\" benchmark version 2.0.2 with compiler settings: \""),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("OS: \"", 0), 0u) << lines[1];
  EXPECT_EQ(lines.back(), "");
  const std::vector<std::string> report(lines.begin() + 2, lines.end() - 1);

  // Every contestant once, with two scores above zero and their sum, sorted
  // by total.
  std::map<std::string, int> lines_of;
  for (const std::string& line : report) {
    const std::vector<std::string> cells = Cells(line);
    ASSERT_EQ(cells.size(), 5u) << line;
    ++lines_of[cells[0]];
    EXPECT_GT(std::stoll(cells[2]), 0) << line;
    EXPECT_GT(std::stoll(cells[3]), 0) << line;
    EXPECT_EQ(std::stoll(cells[2]) + std::stoll(cells[3]), std::stoll(cells[4])) << line;
  }
  for (const TContestant& contestant : ContestantRegistry::BuiltIn().All())
    EXPECT_EQ(lines_of[contestant.Name], 1) << contestant.Name;
  EXPECT_EQ(lines_of.size(), contestants);
  for (size_t i = 0; i + 1 < report.size(); ++i)
    EXPECT_LE(std::stoll(Cells(report[i]).back()), std::stoll(Cells(report[i + 1]).back())) << report[i];

  // Standard output: the Report's lines as they arrived (each before its
  // re-sort; the warm-up's line is not kept, so not printed), then the file's
  // path.
  std::vector<std::string> printed;
  std::stringstream out(outcome.out);
  for (std::string line; std::getline(out, line);) printed.push_back(line);
  ASSERT_EQ(printed.size(), contestants + 1) << outcome.out;
  EXPECT_EQ(printed.back(), file.string());
  std::vector<std::string> arrived(printed.begin(), printed.end() - 1), report_in_any_order = report;
  std::sort(arrived.begin(), arrived.end());
  std::sort(report_in_any_order.begin(), report_in_any_order.end());
  EXPECT_EQ(arrived, report_in_any_order);
}
#endif

}  // namespace

}  // namespace morvane
