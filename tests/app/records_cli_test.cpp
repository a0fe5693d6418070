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

// Charts drawn without a screen (and without XDG_RUNTIME_DIR, as under a
// service or a fresh login): the files are written and listed, and Qt says
// nothing about what it lacks; asked for with QT_LOGGING_RULES, it does.
TEST_F(RecordsCommandLine, ChartsWithoutAScreenLeaveQtsOwnMessagesOffTheTerminal) {
  const std::string arguments = "--scaling --max-length 1024 --only '*WEP_IA32_18' --charts charts";
  const ProgramOutcome quiet = RunProgram(MORVANE_PLAIN_DELIVERABLE, arguments, dir_,
                                          "-u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u QT_LOGGING_RULES");
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_NE(quiet.out.find("charts/scaling-dense.svg\n"), std::string::npos) << quiet.out;
  EXPECT_TRUE(fs::exists(dir_ / "charts" / "scaling-dense.png"));
  for (const char* noise : {"QStandardPaths", "propagateSizeHints", "XDG_RUNTIME_DIR"})
    EXPECT_EQ(quiet.err.find(noise), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("timing dense: StringReplace_WEP_IA32_18"), std::string::npos)
      << "the program's own progress still shows: " << quiet.err;

  const ProgramOutcome asked =
      RunProgram(MORVANE_PLAIN_DELIVERABLE, arguments, dir_,
                 "-u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR QT_LOGGING_RULES=qt.*=true");
  EXPECT_NE(asked.err.find("XDG_RUNTIME_DIR"), std::string::npos) << asked.err;
}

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

TEST_F(RecordsCommandLine, CompareOfResultFilesJudgesOnTheThresholdAndFailsOnSlower) {
  const std::string header =
      "[22.12.2026 10:00:00] Running \"MorvaneBV\" benchmark version 2.0.2 with compiler settings: \"O2\".\r\n"
      "OS: \"Linux\". CPU :\"x / y\".\r\n";
  Write("old.txt", header + "A\t0\t50\t50\t100\r\nB\t0\t50\t50\t100\r\n\r\n");
  Write("new.txt", header + "A\t0\t50\t51\t101\r\nB\t0\t60\t50\t110\r\n\r\n");
  std::string output;
  EXPECT_EQ(Run("compare old.txt new.txt", output), 0) << output;
  EXPECT_NE(output.find("same (no samples)"), std::string::npos) << output;
  EXPECT_NE(output.find("slower (no samples)"), std::string::npos) << output;
  std::string failing;
  EXPECT_EQ(Run("compare old.txt new.txt --fail-on-slower 5", failing), 1) << failing;
  std::string tolerant;
  EXPECT_EQ(Run("compare old.txt new.txt --fail-on-slower 15", tolerant), 0) << tolerant;
}

}  // namespace
}  // namespace morvane
