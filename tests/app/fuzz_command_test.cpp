// --fuzz as the program runs it: the exit status for each kind of outcome and
// the messages for bad options.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Outcome {
  int ExitCode = -1;
  std::string Output;  // standard output and standard error together
};

Outcome RunProgram(const std::string& arguments) {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("fuzz-command-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                              MORVANE_PLAIN_DELIVERABLE + "' " + arguments + " 2>&1";
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return outcome;
  char buffer[4096];
  while (size_t read = fread(buffer, 1, sizeof(buffer), pipe)) outcome.Output.append(buffer, read);
  const int status = pclose(pipe);
  outcome.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::filesystem::remove_all(folder);
  return outcome;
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
