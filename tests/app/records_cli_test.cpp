// The records' options and the compare sub-command of the real program.
#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temporary_folder.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace morvane {
namespace {

namespace fs = std::filesystem;

class RecordsCommandLine : public ::testing::Test {
 protected:
  // Runs the program in the test's folder without a screen; standard output
  // and standard error together.
  int Run(const std::string& arguments, std::string& output) {
    const ProgramOutcome outcome = RunProgram(MORVANE_PLAIN_DELIVERABLE, arguments, dir_);
    output += outcome.out + outcome.err;
    return outcome.exit_code;
  }
  void Write(const char* name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  bool FolderHoldsOnly(std::initializer_list<const char*> names) const {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      ++count;
      if (std::find(names.begin(), names.end(), entry.path().filename().string()) == names.end()) return false;
    }
    return count == names.size();
  }

  const TemporaryFolder folder_{"morvane-records-cli"};
  const fs::path& dir_ = folder_.Path();
};

TEST_F(RecordsCommandLine, BadRecordPathsStopBeforeAnythingRuns) {
  for (const char* arguments : {"-V --json /no/such/folder/run.json", "-V --csv /no/such/folder/run.csv",
                                "-V --json -", "-B --json"}) {
    std::string output;
    EXPECT_EQ(Run(arguments, output), 2) << arguments;
    EXPECT_FALSE(output.empty()) << arguments;
    EXPECT_TRUE(FolderHoldsOnly({})) << arguments << ": a file was written";
  }
}

TEST_F(RecordsCommandLine, CompareRefusesBadInputsNamingTheFile) {
  Write("notes.txt", "notes\n");
  Write("truncated.json", "{\"schema_version\": 1, \"runs\": [");
  Write("future.json", "{\"schema_version\": 9}");
  struct Case {
    const char* arguments;
    const char* says;
  };
  for (const Case& c : {Case{"compare missing.json notes.txt", "missing.json"},
                        Case{"compare notes.txt notes.txt", "notes.txt"},
                        Case{"compare truncated.json truncated.json", "truncated.json"},
                        Case{"compare future.json future.json", "future.json"},
                        Case{"compare notes.txt", "two files"},
                        Case{"compare notes.txt notes.txt --treshold 5", "--threshold"}}) {
    std::string output;
    EXPECT_EQ(Run(c.arguments, output), 2) << c.arguments;
    EXPECT_NE(output.find(c.says), std::string::npos) << c.arguments << ": " << output;
  }
}

TEST_F(RecordsCommandLine, CompareJudgesOnlyOverRepeatsAndNamesWhatFailsTheGate) {
  const std::string header =
      "[22.12.2026 10:00:00] Running \"MorvaneBV\" benchmark version 2.0.2 with compiler settings: \"O2\".\r\n"
      "OS: \"Linux\". CPU :\"x / y\".\r\n";
  std::string old_blocks, new_blocks;
  for (int k = 0; k < 5; ++k) {
    old_blocks += header + "A\t0\t50\t" + std::to_string(50 + k) + "\t" + std::to_string(100 + k) + "\r\nB\t0\t50\t" +
                  std::to_string(50 + k) + "\t" + std::to_string(100 + k) + "\r\n\r\n";
    new_blocks += header + "A\t0\t50\t" + std::to_string(51 + k) + "\t" + std::to_string(101 + k) + "\r\nB\t0\t60\t" +
                  std::to_string(50 + k) + "\t" + std::to_string(110 + k) + "\r\n\r\n";
  }
  Write("old.txt", old_blocks);
  Write("new.txt", new_blocks);
  // The last block alone: a ratio, no verdict, and a gate that cannot fail.
  std::string single;
  EXPECT_EQ(Run("compare old.txt new.txt --fail-on-slower 5", single), 0) << single;
  EXPECT_NE(single.find("needs repeats"), std::string::npos) << single;
  EXPECT_NE(single.find("2 compared over 1 and 1 run: 0 faster, 0 slower, 0 same; 2 without a verdict"),
            std::string::npos)
      << single;
  EXPECT_NE(single.find("--fail-on-slower judges only contestants with 3 or more runs"), std::string::npos) << single;
  // The five blocks as repeats: B is 10 % slower in every one.
  std::string repeated;
  EXPECT_EQ(Run("compare old.txt new.txt --blocks 5", repeated), 0) << repeated;
  EXPECT_NE(repeated.find("slower (+9.8 %, 95 % interval"), std::string::npos) << repeated;
  EXPECT_NE(repeated.find("2 compared over 5 and 5 runs: 0 faster, 1 slower, 1 same"), std::string::npos) << repeated;
  std::string failing;
  EXPECT_EQ(Run("compare old.txt new.txt --blocks 5 --fail-on-slower 5", failing), 1) << failing;
  EXPECT_NE(failing.find("compare: slower by more than 5 %: B (+9.8 %)"), std::string::npos) << failing;
  std::string tolerant;
  EXPECT_EQ(Run("compare old.txt new.txt --blocks 5 --fail-on-slower 15", tolerant), 0) << tolerant;
  std::string both;
  EXPECT_EQ(Run("compare old.txt new.txt --blocks 5 --block 2", both), 2) << both;
}

}  // namespace
}  // namespace morvane
