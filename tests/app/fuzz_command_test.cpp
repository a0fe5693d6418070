// --fuzz as the program runs it: the exit status for each kind of outcome and
// the messages for bad options.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/program_run.h"

namespace {

struct Outcome {
  int ExitCode = -1;
  std::string Output;  // standard output and standard error together
};

Outcome RunProgram(const std::string& arguments) {
  const morvane::TemporaryFolder folder("fuzz-command");
  const morvane::ProgramOutcome outcome = morvane::RunProgram(MORVANE_PLAIN_DELIVERABLE, arguments, folder.Path());
  return {outcome.exit_code, outcome.out + outcome.err};
}

TEST(FuzzCommand, BadOptionsExitWithTwoAndSayWhatIsWrong) {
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
      {"--fuzz --replay absent.txt", "cannot read the saved case absent.txt"},
      {"--fuzz --sedd 3", "did you mean --seed?"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunProgram(c.Arguments);
    EXPECT_EQ(outcome.ExitCode, 2) << c.Arguments << "\n" << outcome.Output;
    EXPECT_NE(outcome.Output.find(c.Message), std::string::npos) << c.Arguments << "\n" << outcome.Output;
  }
}

TEST(FuzzCommand, ACleanRunExitsWithZeroAndPrintsItsSeed) {
  const Outcome outcome = RunProgram("--fuzz --cases 50 --seed 12 --jobs 2 --only '*REF*'");
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Output;
  EXPECT_NE(outcome.Output.find("with seed 12"), std::string::npos) << outcome.Output;
  EXPECT_NE(outcome.Output.find("StringReplace_REF_PAS_1"), std::string::npos) << outcome.Output;
  EXPECT_EQ(outcome.Output.find("StringReplace_QOV"), std::string::npos) << outcome.Output;
}

}  // namespace
