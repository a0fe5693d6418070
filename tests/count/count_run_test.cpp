/*
 * Checks the steps around a counting run without starting a child process: the command line built
 * for a child, the options given to Valgrind, the reading of a child's report, and the reason
 * given when counting cannot run. The command passes a contestant by name and the report is
 * searched by name, so both must treat unusual names literally.
 */
#include "count/count_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "support/test_contestants.h"

namespace morvane {
namespace {

// A report line holds a verdict, the name and, for a failure, an optional reason, separated by
// tabs. The name must match as a whole: "My" does not find "My contestant".
TEST(ReadChildReport, FindsTheLineOfTheContestantAmongOthers) {
  const std::string report =
      "[ RUN      ] something a test framework printed\n"
      "counted\tStringReplace_RTL_PAS_1\n"
      "failed\tMy contestant\traised \"Invalid pointer\" at row 7\n"
      "failed\tQuiet\n"
      "counted\tStringReplace_RTL_PAS_1 and more\n";
  struct Case {
    const char* name;
    bool counted;
    const char* reason;
  };
  const Case cases[] = {{"StringReplace_RTL_PAS_1", true, ""},
                        {"My contestant", false, "raised \"Invalid pointer\" at row 7"},
                        {"Quiet", false, "failed without a reason"},
                        {"StringReplace_RTL_PAS", false, ""},
                        {"My", false, ""},
                        {"Absent", false, ""}};
  for (const Case& c : cases) {
    // Starts with text so that a stale reason would show: it must be cleared both for a counted
    // contestant and for an absent one.
    std::string reason = "left over";
    EXPECT_EQ(ReadChildReport(report, c.name, reason), c.counted) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

bool Contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The index handed to the child command, 20 or 22, does not appear in it. The rows option follows
// the plan's second value, and a limit of 60 seconds is passed on while one of 30 adds nothing.
TEST(ProgramCountChild, CountsOneContestantByItsLiteralNameAndLoadsALoadedOneAgain) {
  const CountChildCommand child = ProgramCountChild("/opt/MorvaneBV", {8, true}, 30);
  TContestant built_in = Correct();
  built_in.Name = "StringReplace_QOV_SSE2_22";
  EXPECT_EQ(child(built_in, 20), (std::vector<std::string>{"/opt/MorvaneBV", "--count", "--count-runs", "8", "--only",
                                                           "StringReplace_QOV_SSE2_22", "--rows"}));
  TContestant loaded = Correct();
  // The name is passed as a pattern, so the star, question mark, opening bracket and backslash
  // each need a backslash in front; the closing bracket stays as it is.
  loaded.Name = "odd*name?[x]\\";
  loaded.Origin = "/home/me/my lib.so";
  EXPECT_EQ(ProgramCountChild("/opt/MorvaneBV", {400, false}, 60)(loaded, 22),
            (std::vector<std::string>{"/opt/MorvaneBV", "--count", "--count-runs", "400", "--only",
                                      "odd\\*name\\?\\[x]\\\\", "--load", "/home/me/my lib.so", "--time-limit", "60"}));
}

// Fixed cache sizes keep the simulated misses independent of the machine's own caches. Valgrind
// replaces %p with the process id, which keeps the files of different children apart.
TEST(CallgrindOptions, CollectNothingUntilAskedAndSimulateTheFixedCaches) {
  const std::vector<std::string> options = CallgrindOptions("/tmp/x");
  for (const char* option : {"--tool=callgrind", "--collect-atstart=no", "--cache-sim=yes", "--I1=32768,8,64",
                             "--D1=32768,8,64", "--LL=8388608,16,64", "--callgrind-out-file=/tmp/x/callgrind.out.%p",
                             "--log-file=/tmp/x/valgrind.log.%p"})
    EXPECT_TRUE(Contains(options, option)) << option;
}

// Sets PATH while it lives.
class ScopedPath {
 public:
  // The old value is copied before setenv runs, because the pointer from getenv may not survive
  // the change.
  explicit ScopedPath(const char* path) : saved_(getenv("PATH") ? getenv("PATH") : "") { setenv("PATH", path, 1); }
  ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(WhyCountingCannotRun, NamesThePackageWhenValgrindIsNotOnThePath) {
  {
    // The inner block ends this object's life, so the checks below see the real PATH again.
    ScopedPath nowhere("/nonexistent-morvane-path");
    EXPECT_EQ(FindValgrind(), "");
    const std::string reason = WhyCountingCannotRun();
    EXPECT_NE(reason.find("install the Debian package valgrind"), std::string::npos) << reason;
  }
  if (FindValgrind().empty()) return;
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_NE(WhyCountingCannotRun().find("AddressSanitizer"), std::string::npos);
#else
  // An empty reason means that counting can run.
  EXPECT_EQ(WhyCountingCannotRun(), "");
#endif
}

}  // namespace
}  // namespace morvane
