// --fuzz and --replay as the program runs them: the exit status for each kind
// of outcome, the messages for bad options and unreadable saved cases, and
// loaded libraries that do what no routine should.
#include <sched.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/fuzz_summary.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

std::string FuzzLibrary(const std::string& defect) {
  return std::string(MORVANE_FUZZ_LIBRARY_DIR) + "/fuzzed_" + defect + ".so";
}

// The first "failure: " line of a printed case, empty when there is none.
std::string FailureLine(const std::string& out) {
  const size_t at = out.find("  failure: ");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

// Runs in a folder of its own that outlives one run, so that a case saved by
// one run can be replayed by the next.
class FuzzCommand : public ::testing::Test {
 protected:
  morvane::ProgramOutcome Run(const std::string& arguments) const {
    return morvane::RunProgram(MORVANE_PLAIN_DELIVERABLE, arguments, folder_.Path());
  }
  const morvane::TemporaryFolder folder_{"fuzz-command"};
};

// What is no saved case is refused before a byte of it is read: a folder, a
// FIFO (which would block), a device (which would never end), a file larger
// than any saved case.
TEST_F(FuzzCommand, BadOptionsAndUnreadableSavedCasesExitWithTwoAndSayWhatIsWrong) {
  ASSERT_EQ(mkfifo(folder_.PathOf("fifo").c_str(), 0600), 0);
  fs::create_directory(folder_.Path() / "folder");
  { std::ofstream(folder_.PathOf("huge.txt")) << "Morvane fuzz case\n"; }
  fs::resize_file(folder_.Path() / "huge.txt", (32u << 20) + 1);
  const struct {
    const char* Arguments;
    const char* Message;
  } cases[] = {
      {"--fuzz --seconds ten", "--seconds takes a whole number"},
      {"--fuzz --seconds -5", "--seconds takes a whole number"},
      {"--fuzz --cases -1", "--cases takes a whole number"},
      {"--fuzz --seed 1x", "--seed takes a whole number"},
      {"--fuzz --jobs 0", "--jobs takes a whole number"},
      {"--fuzz --only 'StringReplace_NOPE*'", "StringReplace_QOV_SSE2_22"},
      {"--fuzz --sedd 3", "did you mean --seed?"},
      {"--fuzz --replay absent.txt", "cannot read the saved case absent.txt"},
      {"--replay folder", "folder is a folder, not a saved case"},
      {"--replay fifo", "fifo is a FIFO, not a saved case"},
      {"--replay /dev/zero", "/dev/zero is a device, not a saved case"},
      {"--replay huge.txt", "huge.txt holds 33554433 bytes, more than a saved case can (32 MiB)"},
  };
  for (const auto& c : cases) {
    const morvane::ProgramOutcome outcome = Run(c.Arguments);
    EXPECT_EQ(outcome.exit_code, 2) << c.Arguments << "\n" << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find(c.Message), std::string::npos) << c.Arguments << "\n" << outcome.err;
  }
}

TEST_F(FuzzCommand, ACleanRunExitsWithZeroAndPrintsItsSeed) {
  const morvane::ProgramOutcome outcome = Run("--fuzz --cases 50 --seed 12 --jobs 2 --only '*REF*'");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
  EXPECT_NE(outcome.out.find("with seed 12"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("StringReplace_REF_PAS_1"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("StringReplace_QOV"), std::string::npos) << outcome.out;
}

// Whatever the loaded routine does in its process, the contestant fails with
// what it did, tied to its case, which is saved where the run says and
// replays from the file alone; the built-in fuzzed beside it is untouched.
TEST_F(FuzzCommand, AHostileLibraryFailsOnlyItsOwnCasesWithWhatItDid) {
  const struct {
    const char* Defect;
    const char* Options;
    const char* Cause;
    unsigned long long Cases;  // that the contestant gets through
  } cases[] = {
      {"calls_exit", "", "called exit(0) during its call", 200},
      {"calls_underscore_exit", "", "during its call", 200},
      {"damages_heap", "", "damaged the heap: the process aborted after its call", 200},
      // After a call that overran its limit the contestant is not fuzzed on.
      {"loops_forever", "--time-limit 1", "its call did not return within 1 s (the time limit, see --time-limit)", 1},
      // Its chdir is its process's own: the host saves where it said it would.
      {"changes_folder", "", "wrong result", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Defect);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps a margin around each block and checks
    // no neighbour on free: the damage goes unseen.
    if (std::string(c.Defect) == "damages_heap") continue;
#endif
    const morvane::ProgramOutcome run = Run("--fuzz --cases 200 --seed 3 --jobs 2 --only '*REF*' --only '*FUZZ*' --load '" +
                                            FuzzLibrary(c.Defect) + "' " + c.Options);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    const morvane::SummaryLine reference = morvane::FindSummary(run.out, "StringReplace_REF_PAS_1");
    EXPECT_EQ(reference.Cases, 200u) << run.out;
    EXPECT_EQ(reference.Failures, 0u) << run.out;
    const morvane::SummaryLine hostile = morvane::FindSummary(run.out, "StringReplace_FUZZ_PAS_" + [&] {
      std::string upper = c.Defect;
      for (char& character : upper) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
      return upper;
    }());
    ASSERT_TRUE(hostile.Found) << run.out;
    EXPECT_EQ(hostile.Cases, c.Cases) << run.out;
    EXPECT_GT(hostile.Failures, 0u) << run.out;
    EXPECT_NE(FailureLine(run.out).find(c.Cause), std::string::npos) << run.out;
    EXPECT_EQ(fs::path(hostile.Saved).parent_path(), folder_.Path() / "fuzz-failures");
    ASSERT_TRUE(fs::is_regular_file(hostile.Saved)) << hostile.Saved;

    const morvane::ProgramOutcome replay = Run("--replay '" + hostile.Saved + "' " + c.Options);
    EXPECT_EQ(replay.exit_code, 1) << replay.out << replay.err;
    EXPECT_NE(FailureLine(replay.out).find(c.Cause), std::string::npos) << replay.out;
    EXPECT_TRUE(replay.out.ends_with("It still fails.\n")) << replay.out;
  }
}

// A saved case is read with either line end.
TEST_F(FuzzCommand, ReplayReadsASavedCaseWithCrLfLineEnds) {
  const morvane::ProgramOutcome run =
      Run("--fuzz --cases 300 --seed 3 --load '" + FuzzLibrary("misses_case_pair") + "' --only '*FUZZ*'");
  const std::string saved = morvane::FindSummary(run.out, "StringReplace_FUZZ_PAS_MISSES_CASE_PAIR").Saved;
  ASSERT_TRUE(fs::is_regular_file(saved)) << run.out << run.err;
  std::string crlf;
  for (const char character : morvane::ReadBytes(saved))
    crlf += character == '\n' ? std::string("\r\n") : std::string(1, character);
  morvane::WriteBytes(folder_.PathOf("crlf.txt"), crlf);
  const morvane::ProgramOutcome replayed = Run("--replay crlf.txt");
  EXPECT_EQ(replayed.exit_code, 1) << replayed.out << replayed.err;
  EXPECT_TRUE(replayed.out.ends_with("It still fails.\n")) << replayed.out;
}

// --seconds is one budget for the whole run, built-in and loaded contestants
// fuzzed at once, and --jobs is shared out among them.
TEST_F(FuzzCommand, BuiltInAndLoadedContestantsShareTheBudgetAndTheJobs) {
  const auto start = std::chrono::steady_clock::now();
  const morvane::ProgramOutcome run = Run(std::string("--fuzz --seconds 2 --seed 4 --jobs 6 --only '*REF*' --only '*MIN*' ") +
                                          "--only '*MOD*' --load '" + MORVANE_MINIMAL_CONTESTANT + "' --load '" +
                                          MORVANE_MODERN_CONTESTANT + "'");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Fuzzing 3 contestants with seed 4"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("StringReplace_MIN_PAS_1 from " + fs::path(MORVANE_MINIMAL_CONTESTANT).string() + " in 2 processes"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("fuzz: 1 built-in contestant in 2 threads"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" cases/s, 0 failures"), std::string::npos) << "progress: " << run.err;
  EXPECT_LT(seconds, 5.0) << "three budgets of 2 s, one after the other";
  for (const char* name : {"StringReplace_REF_PAS_1", "StringReplace_MIN_PAS_1", "StringReplace_MOD_SSE2_1"})
    EXPECT_GT(morvane::FindSummary(run.out, name).Cases, 0u) << name << "\n" << run.out;
}

// Without --jobs, the fuzzer takes as many processes as the processors it may
// run on (as taskset leaves them), not the machine's count.
TEST_F(FuzzCommand, TheDefaultJobsAreTheProcessorsThisProcessMayRunOn) {
  cpu_set_t allowed, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);  // the program started below inherits it
  const morvane::ProgramOutcome run =
      Run(std::string("--fuzz --cases 20 --seed 1 --load '") + MORVANE_MINIMAL_CONTESTANT + "' --only '*MIN*'");
  sched_setaffinity(0, sizeof(allowed), &allowed);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.err.find(" in 1 process of its own at a time"), std::string::npos) << run.err;
}

}  // namespace
