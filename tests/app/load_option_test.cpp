// --load, --only and --time-limit, run through the real program the way a user
// starts it from a terminal without a screen.
#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temporary_folder.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../harness/case_name.h"
#include "platform/text_file.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

using Outcome = ProgramOutcome;


std::string TestLibrary(const std::string& name) { return std::string(MORVANE_TEST_LIBRARY_DIR) + "/" + name + ".so"; }

class LoadOption : public ::testing::Test {
 protected:
  // The program in dir_ without a screen; standard output and error apart.
  Outcome Run(const std::string& arguments) const { return RunProgram(MORVANE_PLAIN_DELIVERABLE, arguments, dir_); }
  // The lines the run printed, without the result file's path at the end.
  static std::vector<std::string> ReportLines(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(out.substr(start, end - start));
    if (!lines.empty()) lines.pop_back();
    return lines;
  }
  // The last line a batch run prints.
  static std::string ResultFilePath(const std::string& out) {
    const std::string text = out.substr(0, out.size() - 1);
    return text.substr(text.rfind('\n') + 1);
  }
  size_t FilesInFolder() const {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++count;
    return count;
  }

  const TemporaryFolder folder_{"morvane-load"};
  const fs::path& dir_ = folder_.Path();
};

std::string NameOfLine(const std::string& line) { return line.substr(0, line.find('\t')); }

TEST_F(LoadOption, ExamplesFollowTheBuiltInsInValidateAllAndItsResultFile) {
  const Outcome outcome = Run(std::string("--load '") + MORVANE_MINIMAL_CONTESTANT + "' -V --load '" +
                              MORVANE_MODERN_CONTESTANT + "'");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::vector<std::string> lines = ReportLines(outcome.out);
  ASSERT_EQ(lines.size(), 23u) << outcome.out;
  EXPECT_EQ(NameOfLine(lines[0]), "StringReplace_RTL_PAS_1");
  EXPECT_EQ(NameOfLine(lines[20]), "StringReplace_WEP_IA32_18");
  EXPECT_EQ(lines[21], "StringReplace_MIN_PAS_1\t0\tPassed");
  EXPECT_EQ(lines[22].substr(0, 25), "StringReplace_MOD_SSE2_1\t");
  EXPECT_EQ(lines[22].substr(26), "\tPassed");
  // The block of the result file holds the same lines, CR LF ended.
  std::string block;
  for (const std::string& line : lines) block += line + "\r\n";
  const std::string file = ReadBytes(ResultFilePath(outcome.out));
  EXPECT_NE(file.find(block + "\r\n"), std::string::npos);
}

TEST_F(LoadOption, OnlyRunsExactlyTheMatchingContestants) {
  const Outcome outcome = Run("-V --only '*WEP_IA32*' --only '*_RE?_*'");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  std::vector<std::string> names;
  for (const std::string& line : ReportLines(outcome.out)) names.push_back(NameOfLine(line));
  EXPECT_EQ(names, (std::vector<std::string>{"StringReplace_REF_PAS_1", "StringReplace_WEP_IA32_12",
                                             "StringReplace_WEP_IA32_17", "StringReplace_WEP_IA32_18"}));
}

TEST_F(LoadOption, TheBreakdownsTakeOnlyTheMatchingBuiltInsAndRefuseLoadedOnes) {
  const Outcome outcome = Run("--scaling --shape dense --max-length 4096 --budget 0.05 --only '*WEP_IA32_1?'");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("StringReplace_WEP_IA32_12"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("StringReplace_WEP_IA32_18"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("StringReplace_WEP_PAS_12"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("StringReplace_RTL_PAS_1"), std::string::npos) << outcome.out;

  const Outcome loaded = Run(std::string("--rows --load '") + MORVANE_MINIMAL_CONTESTANT + "'");
  EXPECT_EQ(loaded.exit_code, 2);
  EXPECT_NE(loaded.err.find("--rows and --scaling time the built-in contestants only"), std::string::npos)
      << loaded.err;
  EXPECT_EQ(loaded.out, "");
}

TEST_F(LoadOption, APatternThatMatchesNothingIsRefusedWithTheNames) {
  const Outcome outcome = Run("-V --only '*WEP*' --only '*NOSUCH*'");
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_NE(outcome.err.find("\"*NOSUCH*\""), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("StringReplace_QOV_SSE2_22"), std::string::npos) << outcome.err;
  EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(LoadOption, ANameWithoutASlashIsTheFileOfTheCurrentFolder) {
  // libz.so.1 is also a system library (and the window's Qt has it loaded).
  Outcome outcome = Run("--load libz.so.1 -V");
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_NE(outcome.err.find("libz.so.1: no such file"), std::string::npos) << outcome.err;
  fs::copy_file(MORVANE_MINIMAL_CONTESTANT, dir_ / "libz.so.1");
  outcome = Run("--load libz.so.1 --only '*MIN*' -V");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(ReportLines(outcome.out), (std::vector<std::string>{"StringReplace_MIN_PAS_1\t0\tPassed"}));
}

TEST_F(LoadOption, ABenchmarkOfTheExamplesHasScoresLikeABuiltInsLine) {
  const Outcome outcome = Run(std::string("--load '") + MORVANE_MODERN_CONTESTANT + "' --only '*MOD*' -B");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::vector<std::string> lines = ReportLines(outcome.out);
  // Only the kept line: the warm-up of contestant 0 is not printed.
  ASSERT_EQ(lines.size(), 1u) << outcome.out;
  int digit_cell = 0, score1 = -1, score2 = -1, total = -1;
  char digit = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "StringReplace_MOD_SSE2_1\t%c\t%d\t%d\t%d%n", &digit, &score1, &score2, &total,
                        &digit_cell),
            4)
      << lines[0];
  EXPECT_EQ(static_cast<size_t>(digit_cell), lines[0].size());
  EXPECT_EQ(total, score1 + score2);
}

// The modern example against the reference in its validation and on the
// fuzzer's cases, guard pages included (its vector paths must not read past a
// string's end), with each instruction set it chooses from: MORVANE_MODERN_ISA
// caps it, so the narrower paths run on a processor that has the wider ones.
TEST_F(LoadOption, TheModernExamplePassesTheFuzzer) {
  for (const std::string isa : {"", "avx2", "sse2"}) {
    SCOPED_TRACE("MORVANE_MODERN_ISA=" + isa);
    const std::string env = std::string(kNoScreen) + " MORVANE_MODERN_ISA=" + isa;
    const std::string load = std::string(" --load '") + MORVANE_MODERN_CONTESTANT + "' --only '*MOD*'";
    const Outcome validated = RunProgram(MORVANE_PLAIN_DELIVERABLE, "-V" + load, dir_, env.c_str());
    EXPECT_EQ(validated.exit_code, 0) << validated.err;
    const std::vector<std::string> lines = ReportLines(validated.out);
    ASSERT_EQ(lines.size(), 1u) << validated.out;
    EXPECT_EQ(lines[0].substr(0, 25), "StringReplace_MOD_SSE2_1\t");
    EXPECT_EQ(lines[0].substr(26), "\tPassed");
    const Outcome fuzzed =
        RunProgram(MORVANE_PLAIN_DELIVERABLE, "--fuzz --cases 20000 --seed 5 --jobs 2" + load, dir_, env.c_str());
    EXPECT_EQ(fuzzed.exit_code, 0) << fuzzed.out << fuzzed.err;
    EXPECT_NE(fuzzed.out.find("StringReplace_MOD_SSE2_1"), std::string::npos) << fuzzed.out;
    EXPECT_NE(fuzzed.out.find(" 0 failures"), std::string::npos) << fuzzed.out;
  }
}

// A saved case of a loaded contestant replays in a process of its own: the
// wrong one still fails, a sound one given the same case passes, and one that
// faults on it fails with its fault, which is not fatal.
TEST_F(LoadOption, ASavedCaseOfALoadedContestantReplaysInAProcessOfItsOwn) {
  ASSERT_EQ(Run("--fuzz --cases 100 --seed 5 --load '" + TestLibrary("misbehaving_wrong_result") + "' --only '*BAD*'")
                .exit_code,
            1);
  std::vector<fs::path> saved;
  for (const auto& entry : fs::directory_iterator(dir_ / "fuzz-failures")) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u);
  const std::string text = ReadBytes(saved[0].string());
  const auto as = [&](const std::string& name) {
    std::string copy = text;
    const std::string wrong = "StringReplace_BAD_PAS_WRONG_RESULT";
    copy.replace(copy.find(wrong), wrong.size(), name);
    const fs::path path = dir_ / (name + ".txt");
    std::ofstream(path, std::ios::binary) << copy;
    return path.string();
  };
  struct Case {
    std::string file, library;
    int exit_code;
    const char* says;
    const char* verdict;
  };
  const Case cases[] = {
      {saved[0].string(), TestLibrary("misbehaving_wrong_result"), 1, "  actual: \"a\"\n", "\nIt still fails.\n"},
      {as("StringReplace_MIN_PAS_1"), MORVANE_MINIMAL_CONTESTANT, 0, "  actual: \"\"\n", "\nIt passes now.\n"},
      {as("StringReplace_BAD_PAS_NULL_WRITE"), TestLibrary("misbehaving_null_write"), 1,
       "\n  failure: Access violation at address (nil) during its call\n", "\nIt still fails.\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run("--fuzz --replay '" + c.file + "' --load '" + c.library + "'");
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.file << "\n" << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find(c.says), std::string::npos) << c.file << "\n" << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with(c.verdict)) << c.file << "\n" << outcome.out;
  }
}

// The fuzzer takes loaded contestants too, each in processes of its own: a
// sound one runs clean, a wrong one is caught and shrunk, one that faults on
// every case fails each case without taking the run down.
TEST_F(LoadOption, TheFuzzerTakesLoadedContestantsEachInAProcessOfItsOwn) {
  const Outcome outcome = Run(std::string("--fuzz --cases 200 --seed 5 --jobs 2 --load '") + MORVANE_MINIMAL_CONTESTANT +
                              "' --load '" + TestLibrary("misbehaving_wrong_result") + "' --load '" +
                              TestLibrary("misbehaving_null_write") + "' --only '*MIN*' --only '*BAD*'");
  EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
  const auto line_of = [&](const std::string& name) {
    const size_t at = outcome.out.find("\n" + name);
    return at == std::string::npos ? std::string() : outcome.out.substr(at + 1, outcome.out.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(line_of("StringReplace_MIN_PAS_1 ").find(" 0 failures"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("StringReplace_BAD_PAS_WRONG_RESULT failed on"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("  source: \"a\""), std::string::npos) << "shrunk to one character: " << outcome.out;
  EXPECT_NE(line_of("StringReplace_BAD_PAS_NULL_WRITE").find("failed on 200 of 200 cases"), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("  failure: Access violation at address (nil) during its call\n"), std::string::npos)
      << outcome.out;
  // A wrong result alone fails the run as well; the sound one alone passes.
  EXPECT_EQ(Run("--fuzz --cases 100 --seed 5 --load '" + TestLibrary("misbehaving_wrong_result") + "' --only '*BAD*'")
                .exit_code,
            1);
  EXPECT_EQ(Run(std::string("--fuzz --cases 100 --seed 5 --load '") + MORVANE_MINIMAL_CONTESTANT + "' --only '*MIN*'")
                .exit_code,
            0);
}

struct BadLibrary {
  const char* what;
  const char* library;
  const char* reason;
};

class BadLibraryOption : public LoadOption, public ::testing::WithParamInterface<BadLibrary> {};

TEST_P(BadLibraryOption, IsRefusedBeforeAnythingRuns) {
  const std::string library = TestLibrary(GetParam().library);
  const Outcome outcome = Run("-V --load '" + library + "'");
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_NE(outcome.err.find(library + ": "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(GetParam().reason), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(FilesInFolder(), 0u);  // no result file touched
}

const BadLibrary kBadLibraries[] = {
    {"not a shared object", "refused_text_file", "not a shared object that can be loaded"},
    {"no entry function", "refused_no_entry", "exports no function morvane_contestants"},
    {"another interface version", "refused_other_abi", "built for contestant interface version 2"},
    {"no contestants", "refused_no_contestants", "offers no contestants"},
    {"a null routine", "refused_null_routine", "contestant 2 (\"StringReplace_OK_PAS_1\") has a null routine"},
    {"an empty name", "refused_empty_name", "contestant 2 has an empty name"},
    {"a name over 63 characters", "refused_long_name", "contestant 2 has a name longer than 63 characters"},
    {"a tab in a name", "refused_tab_in_name", "contestant 2 has a name that holds a tab"},
    {"a line end in a name", "refused_line_end_in_name", "contestant 2 has a name that holds a line end"},
    {"a non-printable byte in a name", "refused_non_printable_name", "holds the non-printable byte 0x7F"},
    {"a name that is taken", "refused_taken_name", "named \"StringReplace_REF_PAS_1\", the name of another contestant"},
    {"a name like a block header", "refused_header_name",
     "contestant 2 has a name that begins with \"[\" (\"[1] Running \"x\" benchmark version 1\"); names are 1 to 63 "
     "printable ASCII characters without tabs, and do not begin with \"[\""},
};
INSTANTIATE_TEST_SUITE_P(Libraries, BadLibraryOption, ::testing::ValuesIn(kBadLibraries), NameOf<BadLibrary>);

// A path that is no library says what it is; a library whose constructor
// fails says so and which library it was. Nothing runs, no file is written.
TEST_F(LoadOption, WhatCannotBeLoadedIsNamedAndSaysWhy) {
  const std::string fifo = (dir_ / "pipe.so").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string library;
    std::string environment;
    std::string reason;
  };
  const std::string hostile = TestLibrary("hostile_constructor");
  const Case cases[] = {
      {dir_.string(), "", ": is a directory, not a library"},
      {fifo, "", ": is a FIFO, not a library"},
      {"/dev/zero", "", ": is a device, not a library"},
      {(dir_ / "missing.so").string(), "", ": no such file"},
      {hostile, "MORVANE_TEST_CONSTRUCTOR=segv", ": Access violation at address (nil) while its library was loading"},
      {hostile, "MORVANE_TEST_CONSTRUCTOR=exit", ": called exit(5) while its library was loading"},
      {hostile, "MORVANE_TEST_CONSTRUCTOR=_exit", ": ended its process with _exit(6) while its library was loading"},
      {hostile, "MORVANE_TEST_CONSTRUCTOR=hang",
       ": did not finish within the time limit of 1 s (--time-limit); it was stopped while its library was loading"},
  };
  for (const Case& c : cases) {
    const std::string environment = std::string(kNoScreen) + " " + c.environment;
    const Outcome outcome =
        RunProgram(MORVANE_PLAIN_DELIVERABLE, "-V --time-limit 1 --load '" + c.library + "'", dir_, environment.c_str());
    EXPECT_EQ(outcome.exit_code, 2) << c.library << " " << c.environment;
    EXPECT_NE(outcome.err.find(c.library + c.reason + "\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(FilesInFolder(), 1u);  // the FIFO alone
}

// Hostile routines in one batch run: standard output holds the Report lines
// and the path, each hostile one fails alone, the block holds every line, and
// what one printed is shown once on standard error.
TEST_F(LoadOption, HostileContestantsFailAloneAndTheirOutputStaysApart) {
  std::string loads;
  for (const char* hostile : {"hostile_print", "hostile_exit_in_call", "hostile_record_channel", "hostile_fork_child"})
    loads += " --load '" + TestLibrary(hostile) + "'";
  for (const char* run : {"-V", "-B"}) {
    const Outcome outcome = Run(std::string(run) + " --only '*REF*' --only '*HOSTILE*'" + loads);
    ASSERT_EQ(outcome.exit_code, 0) << run << outcome.err;
    const std::vector<std::string> lines = ReportLines(outcome.out);
    ASSERT_EQ(lines.size(), 5u) << outcome.out;
    size_t failed = 0;
    for (const std::string& line : lines) {
      const bool hostile = NameOfLine(line).find("HOSTILE") != std::string::npos;
      EXPECT_EQ(line.find("\tFailed") != std::string::npos, hostile) << line;
      failed += hostile;
    }
    EXPECT_EQ(failed, 4u);
    std::string block;
    for (const std::string& line : lines) block += line + "\r\n";
    EXPECT_NE(ReadBytes(ResultFilePath(outcome.out)).find(block + "\r\n"), std::string::npos);
    const std::string notice = "StringReplace_HOSTILE_PAS_PRINT wrote ";
    const size_t shown = outcome.err.find(notice);
    EXPECT_NE(shown, std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find(notice, shown + 1), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("\nand complains\n"), std::string::npos) << outcome.err;
  }
}

bool ProcessIsGone(pid_t pid) {
  // A killed process may linger as a zombie until init reaps it.
  const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t state = stat.rfind(") ");
  return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
}

// A host stopped by a signal while a loaded contestant runs (one that hangs
// in its call after starting a child of its own in a session apart) leaves no
// process behind.
TEST_F(LoadOption, AHostStoppedBySignalLeavesNoProcessBehind) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGKILL}) {
    const std::string pid_file = (dir_ / ("pids-" + std::to_string(signal_number))).string();
    const std::string library = TestLibrary("hostile_fork_child");
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
      setenv("MORVANE_TEST_HANG", "1", 1);
      setenv("MORVANE_TEST_PID_FILE", pid_file.c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      signal(SIGINT, SIG_DFL);
      execl(MORVANE_PLAIN_DELIVERABLE, MORVANE_PLAIN_DELIVERABLE, "-V", "--only", "*HOSTILE*", "--load",
            library.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int worker = 0, grandchild = 0;
    for (int i = 0; i < 600 && std::sscanf(ReadBytes(pid_file).c_str(), "%d %d", &worker, &grandchild) != 2; ++i)
      usleep(50000);
    ASSERT_GT(grandchild, 0) << "the hostile routine did not run";
    kill(host, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i, usleep(50000)) gone = ProcessIsGone(worker) && ProcessIsGone(grandchild);
    EXPECT_TRUE(gone) << "signal " << signal_number << ": " << worker << " or " << grandchild << " still runs";
  }
}

// Twice under one path, or under a second path (a link) to the same file.
TEST_F(LoadOption, TheSameLibraryTwiceIsRefusedAsAlreadyLoaded) {
  const fs::path link = dir_ / "again.so";
  fs::create_symlink(MORVANE_MINIMAL_CONTESTANT, link);
  for (const std::string& second : {std::string(MORVANE_MINIMAL_CONTESTANT), link.string()}) {
    SCOPED_TRACE(second);
    const Outcome outcome = Run(std::string("--load '") + MORVANE_MINIMAL_CONTESTANT + "' --load '" + second + "' -V");
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_NE(outcome.err.find(second + ": already loaded"), std::string::npos) << outcome.err;
  }
}

}  // namespace

}  // namespace morvane
