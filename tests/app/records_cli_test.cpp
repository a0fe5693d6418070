// The records' options and the compare sub-command of the real program.
#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temporary_folder.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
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

// The charts of a saved record are the charts its run drew; what cannot be
// drawn is said, with its own exit status.
TEST_F(RecordsCommandLine, ChartsFromASavedRecordAreTheChartsOfItsRun) {
  std::string run;
  ASSERT_EQ(Run("-B --rows --only '*WEP_IA32_18' --json run.json --charts live", run), 0) << run;
  std::string drawn;
  ASSERT_EQ(Run("--charts saved --from run.json", drawn), 0) << drawn;
  for (const char* chart : {"totals.svg", "totals.png", "rows.svg", "rows.png"}) {
    EXPECT_NE(drawn.find(std::string("saved/") + chart + "\n"), std::string::npos) << drawn;
    EXPECT_EQ(ReadBytes((dir_ / "saved" / chart).string()), ReadBytes((dir_ / "live" / chart).string())) << chart;
  }
  Write("empty.json", R"({"schema_version": 1, "runs": []})");
  const struct {
    const char* arguments;
    int exit_code;
    const char* says;
  } cases[] = {
      {"--from run.json", 2, "--from FILE needs --charts DIR"},
      {"--charts none --from empty.json", 1, "empty.json holds no Benchmark All, rows, scaling or counts to draw"},
      {"--charts none --from missing.json", 2, "missing.json"},
      {"--charts none --from live/totals.svg", 2, "not a JSON record"},
      {"-B --charts none --from run.json", 2, "--from runs on their own"},
  };
  for (const auto& c : cases) {
    std::string output;
    EXPECT_EQ(Run(c.arguments, output), c.exit_code) << c.arguments << ": " << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << c.arguments << ": " << output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "none" / "totals.png"));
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

// The last line a batch run prints: where its result file is.
std::string ResultFilePath(const std::string& out) {
  const std::string text = out.substr(0, out.size() - 1);
  return text.substr(text.rfind('\n') + 1);
}

// Every output path is checked when the program starts, so a run is never
// wasted on one that cannot be written, and a record never replaces a file
// the user did not name for it.
TEST_F(RecordsCommandLine, OutputsThatCannotBeWrittenAreRefusedAtStart) {
  const ProgramOutcome first = RunProgram(MORVANE_PLAIN_DELIVERABLE, "-V --only '*REF*'", dir_);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string result_file = ResultFilePath(first.out);
  const std::string blocks = ReadBytes(result_file);
  Write("notes.txt", "notes\n");
  ASSERT_EQ(mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
  struct Case {
    std::string arguments;
    const char* says;
  };
  const Case cases[] = {
      {"-V --json '" + result_file + "'", "names the result file"},
      {"-V --csv " + fs::path(result_file).filename().string(), "names the result file"},
      {"-V --json notes.txt --csv ./notes.txt", "--json and --csv name the same file"},
      {"-V --json /dev/full", "It is a device."},
      {"-V --json /proc/version", "It lies in /proc, /sys or /dev"},
      {"-V --json fifo.json", "It is a FIFO that nobody reads."},
      {"-V --csv " + std::string(100000, 'n'), "File name too long"},
      {"-B --charts notes.txt", "It is not a folder."},
  };
  for (const Case& c : cases) {
    const ProgramOutcome outcome = RunProgram(MORVANE_PLAIN_DELIVERABLE, "--only '*REF*' " + c.arguments, dir_);
    EXPECT_EQ(outcome.exit_code, 2) << c.arguments.substr(0, 80);
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err.substr(0, 2000);
    EXPECT_LT(outcome.err.size(), 1000u);
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(ReadBytes(result_file), blocks);
  EXPECT_EQ(ReadBytes((dir_ / "notes.txt").string()), "notes\n");
  EXPECT_TRUE(FolderHoldsOnly({"notes.txt", "fifo.json", fs::path(result_file).filename().c_str()}));

  // A folder that takes no new file: refused before a contestant runs.
  fs::remove(result_file);
  chmod(dir_.c_str(), 0555);
  const ProgramOutcome locked = RunProgram(MORVANE_PLAIN_DELIVERABLE, "-V --only '*REF*'", dir_);
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(locked.exit_code, 2);
  EXPECT_NE(locked.err.find("the result file cannot be written"), std::string::npos) << locked.err;
  EXPECT_EQ(locked.out, "");
}

// A result file that is a link is updated through it; a record sent to a
// pipe arrives there once, whole.
TEST_F(RecordsCommandLine, ALinkedResultFileAndAPipedRecordGetTheirContent) {
  const ProgramOutcome first = RunProgram(MORVANE_PLAIN_DELIVERABLE, "-V --only '*REF*'", dir_);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string result_file = ResultFilePath(first.out);
  fs::create_directory(dir_ / "kept");
  fs::rename(result_file, dir_ / "kept" / "results.txt");
  fs::create_symlink("kept/results.txt", result_file);
  const ProgramOutcome piped =
      RunProgram(MORVANE_PLAIN_DELIVERABLE, "-V --only '*REF*' --json /dev/fd/3 3>&1 1>/dev/null", dir_);
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_TRUE(fs::is_symlink(result_file));
  const std::string blocks = ReadBytes((dir_ / "kept" / "results.txt").string());
  const size_t first_block = blocks.find("] Running \"");
  ASSERT_NE(first_block, std::string::npos);
  EXPECT_NE(blocks.find("] Running \"", first_block + 1), std::string::npos) << "the second block went elsewhere";
  EXPECT_EQ(piped.out.front(), '{');
  EXPECT_EQ(piped.out.find("\"schema_version\"", piped.out.find("\"schema_version\"") + 1), std::string::npos)
      << "one document";
  EXPECT_NE(piped.out.find("\"StringReplace_REF_PAS_1\""), std::string::npos);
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

// A record of one timed total per contestant (without re-run samples) and,
// when counts are given, their exact count totals.
std::string Record(std::initializer_list<std::pair<const char*, int>> timed,
                   std::initializer_list<std::pair<const char*, double>> counted) {
  std::string text = R"({"schema_version": 1, "context": {"ticks_per_second": 1000000000}, "runs": [)";
  if (timed.size() > 0) {
    text += R"({"kind": "benchmark", "contestants": [)";
    bool first = true;
    for (const auto& [name, total] : timed) {
      text += std::string(first ? "" : ",") + R"({"name": ")" + name + R"(", "verdict": "Measured", "total": )" +
              std::to_string(total) + R"(, "ticks1": [], "ticks2": []})";
      first = false;
    }
    text += "]}";
  }
  text += "]";
  if (counted.size() > 0) {
    text += R"(, "counts": {"runs": 400, "contestants": [)";
    bool first = true;
    for (const auto& [name, total] : counted) {
      text += std::string(first ? "" : ",") + R"({"kind": "count", "name": ")" + name +
              R"(", "verdict": "Counted", "counts": {"total": {"exact_score": )" + std::to_string(total) + "}}}";
      first = false;
    }
    text += "]}";
  }
  return text + "}";
}

// A record of five repeats from one process on host: A's and B's totals in
// each, scaled by speed (the machine's slowdown in that process), and the
// probe's best time in it, which falls from run to run as it does in a process.
std::string RepeatsRecord(const char* host, double speed, double b_factor, int probe_best_ns) {
  std::string text = std::string(R"({"schema_version": 1, "context": {"ticks_per_second": 1000000000, )") +
                     R"("program": "MorvaneBV", "version": "2.0.2", "build_type": "optimised", "compiler": "g++", )" +
                     R"("memory_manager": "C library allocator", "cpu_name": "x", "host": ")" + host +
                     R"("}, "runs": [)";
  const int wobble[] = {0, 1, -1, 2, 0};
  for (int k = 0; k < 5; ++k) {
    const int a = static_cast<int>(std::lround((1000 + wobble[k]) * speed));
    const int b = static_cast<int>(std::lround((2000 - wobble[k]) * speed * b_factor));
    text += std::string(k ? "," : "") + R"({"kind": "benchmark", "guard": {"probe_best_ns": )" +
            std::to_string(probe_best_ns + 4 - k) +
            R"(}, "contestants": [{"name": "A", "verdict": "Measured", "total": )" + std::to_string(a) +
            R"(, "ticks1": [], "ticks2": []}, {"name": "B", "verdict": "Measured", "total": )" + std::to_string(b) +
            R"(, "ticks1": [], "ticks2": []}]})";
  }
  return text + "]}";
}

TEST_F(RecordsCommandLine, CompareTakesTheTotalsAtOneMachineSpeedWhenOneBuildOnOneMachineTimedBoth) {
  // The new process ran 4 % slower throughout, its probe with it; B is 10 %
  // slower besides.
  Write("old.json", RepeatsRecord("here", 1.0, 1.0, 1000));
  Write("new.json", RepeatsRecord("here", 1.04, 1.10, 1040));
  Write("elsewhere.json", RepeatsRecord("there", 1.04, 1.10, 1040));
  struct Case {
    const char* options;
    const char* summary;
    const char* note;
  } const cases[] = {
      {"old.json new.json", "2 compared over 5 and 5 runs: 0 faster, 1 slower, 1 same",
       "the probe found the machine 4.0 % slower in the new runs"},
      {"old.json new.json --as-measured", "2 compared over 5 and 5 runs: 0 faster, 2 slower, 0 same", nullptr},
      {"old.json elsewhere.json", "2 compared over 5 and 5 runs: 0 faster, 2 slower, 0 same",
       "compared as measured, without allowing for the machine's speed in each run: the runs were timed by different "
       "builds or machines"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Run(std::string("compare ") + c.options, output), 0) << output;
    EXPECT_NE(output.find(c.summary), std::string::npos) << c.options << "\n" << output;
    if (c.note)
      EXPECT_NE(output.find(c.note), std::string::npos) << c.options << "\n" << output;
    else
      EXPECT_EQ(output.find("probe"), std::string::npos) << c.options << "\n" << output;
  }
  // The slower B keeps its own change once the machine's is taken out.
  std::string output;
  Run("compare old.json new.json", output);
  EXPECT_NE(output.find("slower (+10.0 %"), std::string::npos) << output;
}

TEST_F(RecordsCommandLine, CompareGatesOnTheCountedChangeWhenBothRecordsHoldCounts) {
  // The timed totals moved by 50 %, the counts by 0.1 % and 4 %.
  Write("old.json", Record({{"A", 100}, {"B", 100}}, {{"A", 200}, {"B", 300}}));
  Write("new.json", Record({{"A", 150}, {"B", 150}}, {{"A", 200.2}, {"B", 312}}));
  std::string output;
  EXPECT_EQ(Run("compare old.json new.json --fail-on-slower 5", output), 0) << output;
  EXPECT_NE(output.find("Counted (count totals"), std::string::npos) << output;
  // Each counted change beside its timed change.
  EXPECT_NE(output.find("A               200.00      200.20    +0.10%   +50.00%  same"), std::string::npos) << output;
  EXPECT_NE(output.find("B               300.00      312.00    +4.00%   +50.00%  slower"), std::string::npos) << output;
  std::string failing;
  EXPECT_EQ(Run("compare old.json new.json --fail-on-slower 3", failing), 1) << failing;
  EXPECT_NE(failing.find("B counts more than 3 % more"), std::string::npos) << failing;
  EXPECT_EQ(failing.find("A counts more"), std::string::npos) << failing;

  // Records of --count alone have no timed runs; one side without counts compares the timed totals.
  Write("counted_old.json", Record({}, {{"A", 200}}));
  Write("counted_new.json", Record({}, {{"A", 220}}));
  std::string counted;
  EXPECT_EQ(Run("compare counted_old.json counted_new.json --fail-on-slower 5", counted), 1) << counted;
  EXPECT_NE(counted.find("+10.00%"), std::string::npos) << counted;
  Write("timed_new.json", Record({{"A", 150}, {"B", 150}}, {}));
  std::string timed_only;
  // A single timed run a side gets no verdict, so the gate cannot fail on it.
  EXPECT_EQ(Run("compare old.json timed_new.json --fail-on-slower 5", timed_only), 0) << timed_only;
  EXPECT_NE(timed_only.find("only old.json holds counts"), std::string::npos) << timed_only;
  EXPECT_NE(timed_only.find("--fail-on-slower judges only contestants with 3 or more runs"), std::string::npos)
      << timed_only;
}

}  // namespace
}  // namespace morvane
