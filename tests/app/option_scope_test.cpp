// An option given with a run that would ignore it is refused, naming the runs
// it belongs to; every option still goes with each run it serves.
#include "app/option_scope.h"

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temporary_folder.h"

namespace morvane {
namespace {

// One command line and the start of the message expected for it.
struct Scoped {
  std::vector<std::string> Parameters;
  const char* Refusal;  // null when the command line may run
};

TEST(OptionScope, RefusesAnOptionOnlyWhereNoRunOfTheCommandTakesIt) {
  // The refused lines pin both halves of the message, the run that was asked for and the runs the
  // option belongs to. The accepted ones combine many options per run, so a scope that is too
  // narrow shows up as an unexpected refusal.
  const Scoped cases[] = {
      {{"-V", "--seconds", "5"}, "--seconds does not apply to -V; it goes with --fuzz"},
      {{"-B", "--threshold", "3"}, "--threshold does not apply to -B; it goes with compare"},
      {{"compare", "a.json", "b.json", "--jobs", "2"}, "--jobs does not apply to compare; it goes with --fuzz"},
      {{"--rows", "--fail-on-invalid"}, "--fail-on-invalid does not apply to --rows; it goes with -V"},
      {{"-B", "-V", "--fail-on-invalid"}, "--fail-on-invalid does not apply to -B; it goes with -V"},
      {{"--fuzz", "--json", "f.json"},
       "--json does not apply to --fuzz; it goes with the window, -V, -B, --rows, --scaling, history or --count"},
      {{"--seed", "3"}, "--seed does not apply to the window; it goes with -B or --fuzz"},
      {{"-B", "--scaling", "--seconds", "1"}, "--seconds does not apply to -B and --scaling; it goes with --fuzz"},
      {{"--fuzz", "-V"}, "--fuzz and --replay run on their own, without -B, -V, --rows, --scaling or --count"},
      {{"--count", "--fuzz"}, "--fuzz and --replay run on their own"},
      {{"-B", "--count-runs", "8"}, "--count-runs does not apply to -B; it goes with --count"},
      {{"--count", "--rows", "--count-runs", "8", "--only", "*REF*", "--json", "c.json", "--charts", "out"}, nullptr},
      {{"--replay", "case.txt", "--rows"}, "--fuzz and --replay run on their own"},
      {{"-V", "--fail-on-invalid", "--only", "*REF*", "--load", "x.so", "--time-limit", "5", "--json", "v.json"}, nullptr},
      {{"-B", "--repeat", "3", "--seed", "1", "--cpu", "2", "--charts", "out", "--csv", "b.csv", "--rows"}, nullptr},
      {{"--scaling", "--shape", "dense", "--budget", "1", "--max-length", "4096", "--cpu", "1"}, nullptr},
      {{"--fuzz", "--seconds", "5", "--cases", "9", "--jobs", "2", "--seed", "4", "--only", "*", "--load", "x.so"},
       nullptr},
      {{"compare", "a.json", "b.json", "--block", "2", "--threshold", "1", "--fail-on-slower", "5"}, nullptr},
      {{"--load", "x.so", "--time-limit", "9", "--cpu", "1", "--json", "w.json"}, nullptr},  // the window
      {{"history", "show", "3", "--json", "-", "--history", "h.sqlite"}, nullptr},
      {{"history", "trend", "NAME", "--charts", "out"}, nullptr},
      {{"compare", "@-1", "@0", "--history", "h.sqlite"}, nullptr},
      {{"compare", "NAME", "--since", "2026-12-22"}, nullptr},
      {{"-B", "--no-history"}, nullptr},
      {{"-V", "--since", "2026-12-22"}, "--since does not apply to -V; it goes with compare"},
      {{"history", "--cpu", "2"}, "--cpu does not apply to history; it goes with the window, -B, --rows or --scaling"},
      {{"--fuzz", "--no-history"}, "--no-history does not apply to --fuzz"},
      {{"--charts", "out", "--from", "run.json"}, nullptr},
      {{"-B", "--charts", "out", "--from", "run.json"}, "--from runs on their own, without -B, -V"},
      {{"--from", "run.json", "--only", "*REF*"}, "--only does not apply to --from; it goes with"},
      {{"-V", "--frobnicate", "--help"}, nullptr},  // unknown and everywhere-options are for others to judge
  };
  for (const Scoped& c : cases) {
    // Serves only the failure messages, which would otherwise not show which command line went
    // wrong.
    std::string joined;
    for (const std::string& parameter : c.Parameters) joined += parameter + " ";
    try {
      CheckOptionsApply(CommandLine(c.Parameters));
      // Reached only when the check returned without throwing, so a case that expects a refusal
      // fails here.
      EXPECT_EQ(c.Refusal, nullptr) << joined << "ran";
    } catch (const UsageError& error) {
      // ASSERT rather than EXPECT, because the next line hands Refusal to rfind, which must not
      // get a null pointer. A failure here ends the whole test, leaving the later cases unchecked.
      ASSERT_NE(c.Refusal, nullptr) << joined << "was refused: " << error.what();
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // An entry may therefore stop early, as "--fuzz and --replay run on their own" does, but it
      // cannot begin in the middle of the message.
      EXPECT_EQ(std::string(error.what()).rfind(c.Refusal, 0), 0u) << joined << ": " << error.what();
    }
  }
}

// Walks the program's own option table, so a newly added option is covered without an edit here.
// Each is tried with a range of runs and must be refused at least once.
TEST(OptionScope, EveryOptionBelongsToSomeRunsOnly) {
  // An option without a scope (a new one, or one scoped under a misspelt
  // name) would be taken silently by every run: each must be refused by one.
  for (const LongOption& option : KnownLongOptions()) {
    const std::string name = option.Name;
    // These are left out because they choose a run themselves or, like help and version, are not
    // tied to one.
    if (name == "help" || name == "version" || name == "fuzz" || name == "replay" || name == "rows" ||
        name == "scaling" || name == "count")
      continue;
    // Built afresh for each option, since the loop below appends to these lists. The empty list at
    // the end stands for the window, the run started without a command.
    std::vector<std::string> everywhere[] = {{"-V"}, {"-B"},     {"--rows"}, {"--scaling"}, {"--fuzz"}, {"compare", "a", "b"},
                                             {"history"}, {"--count"}, {}};
    int refused = 0;
    for (std::vector<std::string>& parameters : everywhere) {
      parameters.push_back("--" + name);
      // The value is a filler that completes the option; for --seconds with -V the list becomes -V
      // --seconds 1.
      if (option.Argument) parameters.push_back("1");
      try {
        CheckOptionsApply(CommandLine(parameters));
      } catch (const UsageError&) {
        // A UsageError of whatever wording counts here; the exact messages are the business of the
        // table test above.
        ++refused;
      }
    }
    // One refusal is enough: how many runs take an option differs, and the test asks only that it
    // is not accepted by all those tried.
    EXPECT_GT(refused, 0) << "--" << name << " is taken by every run";
  }
}

// Runs the built program, to show that the scope check is really wired into its start and not
// merely correct when called directly.
TEST(OptionScope, TheProgramRefusesBeforeAnythingRunsAndHelpSaysWhatNeedsNoScreen) {
  const TemporaryFolder folder("morvane-option-scope");
  const ProgramOutcome refused = RunProgram(MORVANE_PLAIN_DELIVERABLE, "-V --seconds 5", folder.Path());
  EXPECT_EQ(refused.exit_code, 2);
  // Empty standard output is the sign that the refusal came before the run printed results; the
  // message itself goes to standard error.
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("--seconds does not apply to -V; it goes with --fuzz"), std::string::npos) << refused.err;
  // The same --seconds 5 that was refused beside -V is let through here, so a request for help
  // succeeds whatever run options stand next to it.
  const ProgramOutcome help = RunProgram(MORVANE_PLAIN_DELIVERABLE, "--help --seconds 5", folder.Path());
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("-C, -B, -V, --rows, --scaling, --fuzz, compare and history need no screen"), std::string::npos)
      << help.out;
}

}  // namespace
}  // namespace morvane
