// The real programs, started the way a user starts them from a terminal
// without a screen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "harness/workbench.h"
#include "platform/text_file.h"
#include "sysinfo/veltrose_cpuid.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

// env(1) arguments: no screen at all, or a display that does not answer.
constexpr const char* kNoScreen = "-u DISPLAY -u WAYLAND_DISPLAY";
constexpr const char* kDeadDisplay = "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:55";

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs program with the arguments in directory, in the environment changed
// by env_arguments, and collects standard output and standard error.
Outcome RunProgram(const std::string& program, const std::string& arguments, const fs::path& directory,
                   const char* env_arguments = kNoScreen) {
  char err_path[] = "/tmp/morvane-stderr-XXXXXX";
  const int err_file = mkstemp(err_path);
  if (err_file < 0) return {-1, "", ""};
  close(err_file);
  // A window that opens by mistake ends with the time-out instead of waiting.
  const std::string command = "cd '" + directory.string() + "' && timeout 600 env " + env_arguments + " '" + program +
                              "' " + arguments + " 2>'" + err_path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "", ""};
  std::string out;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  std::string err = ReadFile(err_path);
  fs::remove(err_path);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

// Display :55 must be one that nothing serves.
bool Display55IsServed() { return fs::exists("/tmp/.X11-unix/X55"); }

class BatchMode : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morvane-batch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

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

  fs::path dir_;
};

// "/c -V": both result files of this version go first, then Validate All
// writes a validation file of exactly one block.
TEST_P(BatchMode, ValidateAllWritesOneBlockWithALinePerContestant) {
  GetCPUInfo();
  GetVeltroseTarget();
  const std::string suffix = "_" + CPUString() + ".txt";
  SaveLines((dir_ / ("Morvane_2.0.2_Validation" + suffix)).string(), {"[old] Running \"x\" validation", "old"});
  SaveLines((dir_ / ("Morvane_2.0.2_Benchmark" + suffix)).string(), {"old"});
  const Outcome outcome = RunProgram(GetParam(), "/c -V", dir_);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_FALSE(fs::exists(dir_ / ("Morvane_2.0.2_Benchmark" + suffix)));
  const fs::path file = OnlyFile("Validation");
  EXPECT_EQ(file.filename().string(), "Morvane_2.0.2_Validation" + suffix);
  const auto lines = LoadLines(file.string());
  ASSERT_EQ(lines.size(), 21u + 3);
  int passed = 0;
  for (size_t i = 2; i < 23; ++i) passed += lines[i].size() > 7 && lines[i].substr(lines[i].size() - 7) == "\tPassed";
  EXPECT_EQ(passed, 20);
  EXPECT_EQ(lines[2].rfind("StringReplace_RTL_PAS_1\t", 0), 0u);
  EXPECT_EQ(lines[2].substr(lines[2].size() - 7), "\tFailed");
  // Progress on stdout: the 21 lines, then the file's path.
  EXPECT_NE(outcome.out.find("StringReplace_WEP_IA32_18\t"), std::string::npos);
  EXPECT_NE(outcome.out.find(file.string()), std::string::npos);
}

// Without a batch switch the window is refused with a message that says why,
// and the program does not abort.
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
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The whole benchmark, as the main job runs it: optimised build only.
TEST_F(BatchMode, BenchmarkAllEndToEnd) {
  const Outcome outcome = RunProgram(MORVANE_PLAIN_DELIVERABLE, "-C -B", dir_);
  ASSERT_EQ(outcome.exit_code, 0);
  const fs::path file = OnlyFile("Benchmark");
  const auto lines = LoadLines(file.string());
  ASSERT_EQ(lines.size(), 21u + 3);
  for (size_t i = 2; i < 23; ++i) EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), 4) << lines[i];
  // Standard output: the block's 21 Report lines as they arrived (the warm-up's
  // is not kept), then the file's path.
  std::vector<std::string> printed = Lines(outcome.out);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.back(), file.string());
  printed.pop_back();
  std::vector<std::string> kept(lines.begin() + 2, lines.begin() + 23);
  std::sort(printed.begin(), printed.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(printed, kept);
}
#endif

}  // namespace

}  // namespace morvane
