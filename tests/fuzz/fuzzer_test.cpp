/*
 * Runs the whole fuzzer on registries with known contents and checks its exit code, its printed
 * summary and the cases it saves. Routines with planted faults show that failures are found and
 * shrunk, while a correct routine beside them must stay without failures. Saved files lead on to
 * the replay tests, which run a stored case against a contestant looked up by name. The runs use
 * fixed seeds and case budgets, so a failing test can be repeated.
 */
#include "fuzz/fuzzer.h"

#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "contestants/reference/reference.h"
#include "fuzz/fuzz_case.h"
#include "fuzz/shrinker.h"
#include "fuzz_test_support.h"
#include "planted_faults.h"
#include "platform/fault_guard.h"
#include "platform/runtime.h"

namespace morvane {
namespace {

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line ends as the fuzzer wrote them, so the parser sees the exact saved text.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct PlantedFault {
  // Serves both as the contestant's name in the registry and as the key to its summary line, so it
  // must be unique.
  const char* Name;
  TMorvaneFunction Routine;
  size_t SmallestSize;  // the total input length of the smallest failing case
  // How much longer the shrunk case may be. The shrinker is greedy: it removes
  // one run of characters at a time, so it can stop in a local minimum such as
  // "xyxyxx" with "xyxx", 3 bytes above "aaab" with "aab".
  size_t Slack;
  // Checks that the shrunk case still shows this fault's own trigger. A small case alone could be
  // failing for another reason.
  std::function<void(const FailureRecord&)> ExpectShape;
};

const std::vector<PlantedFault>& PlantedFaults() {
  // The two numbers in each row are SmallestSize and Slack. A source and a pattern of one byte
  // each make 2; "aaab" with "aab" makes 4 + 3 = 7; a source of 21 with a pattern of 1 makes 22. A
  // fault that needs only an empty source starts from 0.
  static const std::vector<PlantedFault> faults = {
      {"MissesMatchAtLastByte", planted::MissesMatchAtLastByte, 2, 2, [](const FailureRecord& record) {
         EXPECT_EQ(record.Failure, "wrong result");
         // The source ends with the pattern, folded when the case ignores case.
         const bool fold = record.Case.Flags & rfIgnoreCase;
         // Under rfIgnoreCase the source may end with the pattern in other letter case, so both
         // sides are folded before the comparison.
         auto text = [fold](const std::string& bytes) {
           return fold ? ToStdString(AnsiUpperCase(FromStdString(bytes))) : bytes;
         };
         const std::string source = text(record.Case.Source.Text), pattern = text(record.Case.Pattern.Text);
         ASSERT_FALSE(pattern.empty());
         // Guards the subtraction below, which would wrap for a shorter source. A failed ASSERT
         // leaves only this lambda, so the calling test goes on to the next fault.
         ASSERT_GE(source.size(), pattern.size());
         EXPECT_EQ(source.substr(source.size() - pattern.size()), pattern);
       }},
      {"MissesOneCasePair", planted::MissesOneCasePair, 2, 2, [](const FailureRecord& record) {
         // The two bytes looked for below, 0x9A and 0x8A, differ, so they can match each other
         // only when case is ignored.
         EXPECT_TRUE(record.Case.Flags & rfIgnoreCase);
         EXPECT_NE(record.Case.Source.Text.find('\x9A'), std::string::npos);
         EXPECT_NE(record.Case.Pattern.Text.find('\x8A'), std::string::npos);
       }},
      {"MissesSelfOverlappingMatch", planted::MissesSelfOverlappingMatch, 7, 3, [](const FailureRecord& record) {
         EXPECT_EQ(record.Failure, "wrong result");
         EXPECT_GE(record.Case.Pattern.Text.size(), 3u);
       }},
      {"ReadsPastTerminator", planted::ReadsPastTerminator, 3, 2, [](const FailureRecord& record) {
         EXPECT_NE(record.Failure.find("processor fault"), std::string::npos) << record.Failure;
         EXPECT_EQ(record.Case.Source.Placement, InputPlacement::kGuarded);
         // With 3 characters the terminator is the fourth byte and no padding follows, so the next
         // read hits the guard page. Other remainders leave readable padding that would hide the
         // fault.
         EXPECT_EQ(record.Case.Source.Text.size() % 4, 3u);
       }},
      {"WritesThroughNull", planted::WritesThroughNull, 0, 2, [](const FailureRecord& record) {
         EXPECT_NE(record.Failure.find("processor fault"), std::string::npos) << record.Failure;
         EXPECT_TRUE(record.Case.Source.Text.empty());
       }},
      {"IgnoresMatchesAt5Mod16", planted::IgnoresMatchesAt5Mod16, 22, 4, [](const FailureRecord& record) {
         EXPECT_EQ(record.Failure, "wrong result");
         // The length cannot shrink in steps here, since a source one byte shorter no longer
         // triggers the fault: 21 % 16 is 5, but 20 % 16 is 4.
         EXPECT_EQ(record.Case.Source.Text.size(), 21u);
       }},
  };
  return faults;
}

// Puts the correct routine in the same run as the faulty ones, so that damage spreading between
// contestants would show up as a failure of "Correct".
ContestantRegistry PlantedRegistry() {
  std::vector<TContestant> contestants = {{"Correct", StringReplaceRef, "portable", ""}};
  for (const PlantedFault& fault : PlantedFaults()) contestants.push_back({fault.Name, fault.Routine, "portable", ""});
  return ContestantRegistry(std::move(contestants));
}

// Failing cases are saved below the given folder, so the caller keeps it alive until it has read
// them.
FuzzOptions Budget(uint64_t cases, unsigned jobs, const TemporaryFolder& folder, uint64_t seed = 20261222) {
  FuzzOptions options;
  options.Cases = cases;
  options.Jobs = jobs;
  options.Seed = seed;
  options.FailureDirectory = folder.Path().string();
  return options;
}

TEST(Fuzzer, FindsEachPlantedFaultAndShrinksItsCaseWhileTheOthersRunOn) {
  InstallFaultGuard();
  const TemporaryFolder folder{"morvane-fuzz"};
  const FuzzRunResult run = RunFuzzerQuietly(PlantedRegistry(), Budget(3000, 3, folder));
  EXPECT_EQ(run.ExitCode, 1);

  const SummaryLine correct = FindSummary(run.Out, "Correct");
  ASSERT_TRUE(correct.Found) << run.Out;
  // The full budget is expected even though other contestants in the run fail, some of them with
  // processor faults.
  EXPECT_EQ(correct.Cases, 3000u);
  EXPECT_EQ(correct.Failures, 0u) << "the faults of its neighbours must not reach a correct contestant";
  EXPECT_EQ(correct.Saved, "-");

  for (const PlantedFault& fault : PlantedFaults()) {
    SCOPED_TRACE(fault.Name);
    const SummaryLine summary = FindSummary(run.Out, fault.Name);
    ASSERT_TRUE(summary.Found) << run.Out;
    EXPECT_EQ(summary.Cases, 3000u);
    // Stops here when nothing failed, because there would be no saved file to read.
    ASSERT_GT(summary.Failures, 0u);
    const FailureRecord record = ReadFailureRecord(ReadFile(summary.Saved));
    EXPECT_EQ(record.Contestant, fault.Name);
    // For MissesMatchAtLastByte the limit is 2 + 2 = 4 bytes over the three inputs.
    EXPECT_LE(CaseSize(record.Case), fault.SmallestSize + fault.Slack)
        << FailureRecordText(record);
    EXPECT_LE(record.Case.Source.Text.size(), 32u) << FailureRecordText(record);
    fault.ExpectShape(record);
    // The printed case is the saved one.
    EXPECT_NE(run.Out.find("  source hex: " + HexBytes(record.Case.Source.Text)), std::string::npos);
  }
}

TEST(Fuzzer, TheSameSeedAndCaseBudgetGiveTheSameOutputWithAnyNumberOfWorkers) {
  InstallFaultGuard();
  const ContestantRegistry registry({{"Correct", StringReplaceRef, "portable", ""},
                                     {"MissesMatchAtLastByte", planted::MissesMatchAtLastByte, "portable", ""},
                                     {"MissesSelfOverlappingMatch", planted::MissesSelfOverlappingMatch, "portable", ""}});
  // The runs share one folder because the output names the saved files, so a different path would
  // make equal runs print different text.
  const TemporaryFolder folder{"morvane-fuzz"};
  const FuzzRunResult first = RunFuzzerQuietly(registry, Budget(800, 1, folder, 77));
  const FuzzRunResult again = RunFuzzerQuietly(registry, Budget(800, 1, folder, 77));
  const FuzzRunResult parallel = RunFuzzerQuietly(registry, Budget(800, 5, folder, 77));
  const FuzzRunResult other_seed = RunFuzzerQuietly(registry, Budget(800, 5, folder, 78));
  // Makes sure the outputs compared below contain a found failure. Runs without one would say
  // little about whether shrinking is repeatable.
  ASSERT_NE(first.Out.find("MissesMatchAtLastByte failed on"), std::string::npos) << first.Out;
  EXPECT_EQ(again.Out, first.Out);
  // Compares one worker with five, so neither the order in which workers finish nor their number
  // may show in the output.
  EXPECT_EQ(parallel.Out, first.Out);
  EXPECT_EQ(parallel.ExitCode, first.ExitCode);
  EXPECT_NE(other_seed.Out, first.Out);
}

TEST(Fuzzer, TheBuiltInContestantsRunClean) {
  InstallFaultGuard();
  const TemporaryFolder folder{"morvane-fuzz"};
  const FuzzRunResult run = RunFuzzerQuietly(ContestantRegistry::BuiltIn(), Budget(400, 4, folder, 1));
  EXPECT_EQ(run.ExitCode, 0) << run.Out;
  for (const TContestant& contestant : ContestantRegistry::BuiltIn().All()) {
    const SummaryLine summary = FindSummary(run.Out, contestant.Name);
    ASSERT_TRUE(summary.Found) << contestant.Name;
    EXPECT_EQ(summary.Cases, 400u) << contestant.Name;
    EXPECT_EQ(summary.Failures, 0u) << contestant.Name;
  }
  // This contestant is judged by the platform model instead of the reference, and the output has
  // to say so.
  EXPECT_NE(run.Out.find("StringReplace_RTL_PAS_1 is compared with the model"), std::string::npos) << run.Out;
}

TEST(Fuzzer, OnlyRunsTheContestantsItsPatternsNameAndRefusesAPatternThatNamesNone) {
  const ContestantRegistry& built_in = ContestantRegistry::BuiltIn();
  const ContestantRegistry selected = SelectContestants(built_in, {"*QOV_SSE2*", "StringReplace_REF_PAS_1"});
  // The wildcard names two contestants and the exact name one.
  ASSERT_EQ(selected.Size(), 3u);
  EXPECT_EQ(selected[0].Name, "StringReplace_REF_PAS_1");  // registry order, not pattern order
  EXPECT_EQ(selected[1].Name, "StringReplace_QOV_SSE2_21");
  EXPECT_EQ(selected[2].Name, "StringReplace_QOV_SSE2_22");
  // An empty list of patterns means no restriction, not an empty selection.
  EXPECT_EQ(SelectContestants(built_in, {}).Size(), built_in.Size());
  try {
    // The first pattern does name contestants, so the refusal shows that every pattern is checked
    // on its own and a good one does not excuse a bad one.
    SelectContestants(built_in, {"*QOV*", "StringReplace_NOPE"});
    ADD_FAILURE() << "an unknown name was accepted";
  } catch (const FuzzUsageError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("StringReplace_NOPE"), std::string::npos) << message;
    EXPECT_NE(message.find("StringReplace_WEP_IA32_18"), std::string::npos) << "the names are listed: " << message;
  }
}

TEST(Fuzzer, AReplayedCaseFailsAgainUntilTheContestantIsMended) {
  InstallFaultGuard();
  const TemporaryFolder folder{"morvane-fuzz"};
  // The name is the link between the saved case and the routine. The second registry below uses
  // the same name for a correct routine, which is how the mending is played out.
  const ContestantRegistry faulty({{"Contestant", planted::MissesOneCasePair, "portable", ""}});
  const FuzzRunResult run = RunFuzzerQuietly(faulty, Budget(3000, 2, folder));
  ASSERT_EQ(run.ExitCode, 1) << run.Out;
  const std::string saved = FindSummary(run.Out, "Contestant").Saved;

  std::ostringstream out, log;
  // Replay returns 1 while the case still fails and 0 once it passes, the same codes as a fuzzing
  // run.
  EXPECT_EQ(ReplayFuzzCase(faulty, saved, out, log), 1);
  EXPECT_NE(out.str().find("It still fails."), std::string::npos) << out.str();
  const ContestantRegistry mended({{"Contestant", StringReplaceRef, "portable", ""}});
  std::ostringstream mended_out;
  EXPECT_EQ(ReplayFuzzCase(mended, saved, mended_out, log), 0);
  EXPECT_NE(mended_out.str().find("It passes now."), std::string::npos) << mended_out.str();
}

TEST(Fuzzer, AReplayOfAMissingOrMalformedFileOrOfAnUnknownContestantIsRefused) {
  const TemporaryFolder folder{"morvane-fuzz"};
  const ContestantRegistry registry({{"Contestant", StringReplaceRef, "portable", ""}});
  auto write = [&](const std::string& name, const std::string& text) {
    const std::string path = folder.PathOf(name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed on.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  FailureRecord valid;
  // The record is well formed apart from naming a contestant that the registry does not hold, so
  // it gets past parsing and is refused for the name alone.
  valid.Contestant = "Somebody";
  valid.Case = {MakeInput("ab", InputPlacement::kHeap), MakeInput("b", InputPlacement::kHeap), MakeInput("", InputPlacement::kNull), 1};
  const struct {
    const char* Name;
    std::string Path;
    const char* Message;
  } cases[] = {
      {"missing", folder.PathOf("absent.txt"), "cannot read"},
      {"not a saved case", write("other.txt", "hello\n"), "not a saved fuzz case"},
      {"unknown contestant", write("unknown.txt", FailureRecordText(valid)), "Somebody"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, log;
    try {
      ReplayFuzzCase(registry, c.Path, out, log);
      ADD_FAILURE() << c.Name << " was replayed";
    } catch (const FuzzUsageError& error) {
      // Each refusal must be a FuzzUsageError with its own message; another exception type would
      // escape the catch and fail the test.
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << c.Name << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace morvane
