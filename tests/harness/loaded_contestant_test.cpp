// Contestants loaded from shared libraries: the two examples, libraries that
// misbehave in their calls, and the choice of contestants by pattern.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "case_name.h"
#include "contestants/qov/qov.h"
#include "harness/contestant_library.h"
#include "harness/contestant_selection.h"
#include "harness/workbench.h"
#include "platform/errors.h"
#include "support/recording_view.h"
#include "support/temporary_folder.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

std::string TestLibrary(const std::string& name) { return std::string(MORVANE_TEST_LIBRARY_DIR) + "/" + name + ".so"; }

// A registry of the given built-ins followed by the contestants of the
// libraries, in that order.
ContestantRegistry RegistryOf(std::initializer_list<int> built_ins, std::initializer_list<std::string> libraries) {
  // The integers are positions in the built-in registry, so the tests below depend on its order: 1
  // is StringReplace_REF_PAS_1 and 16 is StringReplace_QOV_SSE2_22.
  ContestantRegistry registry;
  for (const int i : built_ins) registry.Append(ContestantRegistry::BuiltIn()[static_cast<size_t>(i)]);
  for (const std::string& library : libraries) LoadContestantLibrary(library, registry, 60);
  return registry;
}

// Each test runs in a fresh current directory, where the result files go.
class LoadedContestants : public ::testing::Test {
 protected:
  // Takes over the registry and returns a workbench that is ready for button clicks. Tests hold it
  // in a local variable, so it is destroyed before the fixture's view_ and temporary directory.
  // NoOfRuns is set after FormCreate so that nothing done there can replace it.
  std::unique_ptr<Workbench> Create(ContestantRegistry registry) {
    auto workbench = std::make_unique<Workbench>(view_, std::move(registry));
    workbench->FormCreate({});
    workbench->Benchmark.NoOfRuns = 4;
    return workbench;
  }
  // Spells out the expected report line, name, digit and verdict separated by tabs, without going
  // through ReportLine. A change of the format in ReportLine therefore still fails a test.
  static std::string Line(const std::string& name, char digit, const std::string& verdict) {
    return name + "\t" + digit + "\t" + verdict;
  }

  RecordingView view_;
  TemporaryCurrentDirectory current_{"morvane-loaded"};
};

TEST_F(LoadedContestants, BothExamplesPassEveryCheckAfterTheBuiltIns) {
  auto workbench = Create(RegistryOf({1}, {MORVANE_MINIMAL_CONTESTANT, MORVANE_MODERN_CONTESTANT}));
  workbench->Runs.ValidateAllButtonClick();
  const RunRecord& run = workbench->Runs.CompletedRuns().back();
  // Must hold before the loop indexes the validations. They stand in registry order, the built-in
  // first and then the libraries as they were listed.
  ASSERT_EQ(run.Validations.size(), 3u);
  const char* names[] = {"StringReplace_REF_PAS_1", "StringReplace_MIN_PAS_1", "StringReplace_MOD_SSE2_1"};
  for (size_t i = 0; i < 3; ++i) {
    const ValidationRecord& record = run.Validations[i];
    EXPECT_EQ(record.Name, names[i]);
    EXPECT_TRUE(record.Passed) << record.Name << " failed check " << record.FailedCheck << ": " << record.Error;
    EXPECT_EQ(workbench->Window.Report.Lines()[i], ReportLine(record));
  }
}

TEST_F(LoadedContestants, BenchmarkOfTheExamplesGivesScoresLikeABuiltIn) {
  auto workbench = Create(RegistryOf({0}, {MORVANE_MINIMAL_CONTESTANT, MORVANE_MODERN_CONTESTANT}));
  workbench->Runs.BenchmarkAllButtonClick();
  const RunRecord& run = workbench->Runs.CompletedRuns().back();
  ASSERT_EQ(run.Benchmarks.size(), 3u);
  for (const BenchmarkRecord& record : run.Benchmarks) {
    EXPECT_FALSE(record.Failed) << record.Name << ": " << record.Error;
    // The number of ticks follows NOOFRERUNS, not the NoOfRuns of 4 set in Create.
    EXPECT_EQ(record.Sub1.Ticks.size(), static_cast<size_t>(NOOFRERUNS));
    EXPECT_EQ(record.Sub2.Ticks.size(), static_cast<size_t>(NOOFRERUNS));
    EXPECT_GT(record.Sub2.Ticks.front(), 0);
    // The evidence of the child's re-runs comes back with the ticks.
    ASSERT_EQ(record.Sub1.Conditions.size(), static_cast<size_t>(NOOFRERUNS));
    ASSERT_EQ(record.Sub2.Conditions.size(), static_cast<size_t>(NOOFRERUNS));
    // Processor numbers start at 0, so 0 is a valid answer here, unlike for the ticks and totals,
    // which must be positive.
    EXPECT_GE(record.Sub2.Conditions.back().EndProcessor, 0);
    EXPECT_GT(record.Statistics.Total.Minimum, 0) << record.Name;
    EXPECT_GE(record.Statistics.Total.Maximum, record.Statistics.Total.Minimum);
  }
  // The last result of a loaded contestant reaches the window as a built-in's does.
  EXPECT_EQ(workbench->Benchmark.NoOfTicksArray, run.Benchmarks.back().Sub2.Ticks);
}

// One library and what the host must say about it. The reason is searched for as a substring, so
// an empty one matches whatever the error holds.
struct Misbehaviour {
  const char* what;
  const char* library;
  const char* reason;     // in the record's error
  bool fails_benchmark;   // a wrong result is no failure of a benchmark
};

class MisbehavingContestant : public LoadedContestants, public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(MisbehavingContestant, FailsAndTheRunGoesOnUnchanged) {
  const Misbehaviour& bad = GetParam();
  // Built-in neighbours on both sides: only the loaded one runs under the
  // short time limit, which a sanitized build's checks alone would overrun.
  ContestantRegistry registry = RegistryOf({1}, {TestLibrary(bad.library)});
  // Puts the loaded contestant at index 1 of three. The validation after it shows that its crash
  // or time-out does not stop the run.
  registry.Append(ContestantRegistry::BuiltIn()[16]);
  auto workbench = Create(std::move(registry));
  workbench->Isolation.TimeLimitSeconds = 2;
  workbench->Runs.ValidateAllButtonClick();
  const RunRecord& run = workbench->Runs.CompletedRuns().back();
  ASSERT_EQ(run.Validations.size(), 3u);
  EXPECT_TRUE(run.Validations[0].Passed);
  EXPECT_FALSE(run.Validations[1].Passed);
  // The error is printed on failure because the reason is only part of it.
  EXPECT_NE(run.Validations[1].Error.find(bad.reason), std::string::npos) << run.Validations[1].Error;
  EXPECT_TRUE(run.Validations[2].Passed) << run.Validations[2].Error;
  const std::vector<std::string>& lines = workbench->Window.Report.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], ReportLine(run.Validations[0]));
  EXPECT_EQ(lines[1], Line(run.Validations[1].Name, run.Validations[1].AlignmentDigit, "Failed"));
  // The digit is computed from the built-in routine in this process, so the line is checked
  // without relying on the record.
  EXPECT_EQ(lines[2], Line("StringReplace_QOV_SSE2_22", AlignmentDigit(StringReplace_QOV_SSE2_22), "Passed"));

  // The timed calls check each call as the next begins; the verdict is the validation's.
  workbench->SelectContestant(1);
  workbench->BenchmarkButtonClick();
  EXPECT_EQ(workbench->LastBenchmark->Failed, bad.fails_benchmark) << workbench->LastBenchmark->Error;
  if (bad.fails_benchmark) {
    EXPECT_NE(workbench->LastBenchmark->Error.find(bad.reason), std::string::npos) << workbench->LastBenchmark->Error;
  }
}

// The text "within 2 s" repeats the TimeLimitSeconds set in the test above, so the two must change
// together. "(nil)" is how glibc prints a null pointer. The far read names no address, and the
// wrong result has no reason because only its validation fails, not its benchmark.
const Misbehaviour kMisbehaviours[] = {
    {"null write", "misbehaving_null_write", "Access violation at address (nil) during its call", true},
    {"read far past the string", "misbehaving_read_far", "Access violation", true},
    {"illegal instruction", "misbehaving_illegal_instruction", "Illegal instruction", true},
    {"division by zero", "misbehaving_divide_by_zero", "Division by zero", true},
    {"loops forever", "misbehaving_loop_forever", "did not finish within 2 s", true},
    {"foreign block", "misbehaving_foreign_block", "returned a string the host did not allocate", true},
    {"wrong result", "misbehaving_wrong_result", "", false},
    {"releases an input", "misbehaving_release_input", "released a string it did not own", true},
    {"resizes an input", "misbehaving_resize_input", "resized a string it did not own", true},
    {"releases a block twice", "misbehaving_double_release", "released a string it did not own", true},
    {"keeps a block it allocated", "misbehaving_keep_allocated", "kept 1 string reference(s)", true},
    {"holds too many references", "misbehaving_too_many_references", "holds more than 64 string references", true},
    {"returns an input unshared", "misbehaving_return_unshared_input", "returned a string the host did not allocate",
     true},
};
INSTANTIATE_TEST_SUITE_P(Libraries, MisbehavingContestant, ::testing::ValuesIn(kMisbehaviours), NameOf<Misbehaviour>);

TEST_F(LoadedContestants, ValidationOfTheWrongResultStopsAtTheFirstCheckThatSeesIt) {
  auto workbench = Create(RegistryOf({}, {TestLibrary("misbehaving_wrong_result")}));
  // Nothing needs selecting, as the library's contestant is the only one in the registry.
  workbench->ValidateButtonClick();
  // The source comes back unchanged: check 1 expects just that, check 2 does not.
  EXPECT_EQ(workbench->LastValidation->FailedCheck, 2u);
}

TEST_F(LoadedContestants, ErrorTrapMessagesOfTheChildAreShownHere) {
  auto workbench = Create(RegistryOf({}, {TestLibrary("misbehaving_wrong_result")}));
  workbench->Window.ErrorTrapOn = true;
  workbench->ValidateButtonClick();
  ASSERT_EQ(view_.message_boxes.size(), 1u);
  EXPECT_EQ(view_.message_boxes[0].heading, "Validation Failure");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // 2 is the number of the failed check, and the text after it is left open.
  EXPECT_EQ(view_.message_boxes[0].text.rfind("ValidateFunction: 2 ", 0), 0u) << view_.message_boxes[0].text;
}

TEST_F(LoadedContestants, ALoadedRoutineIsNeverCalledInThisProcess) {
  const ContestantRegistry registry = RegistryOf({}, {MORVANE_MINIMAL_CONTESTANT});
  ByteString result;
  // The arguments are an ordinary replacement of "a" by "b", so the exception comes from calling
  // the entry at all and not from its input.
  EXPECT_THROW(registry[0].Routine("a"_bs, "a"_bs, "b"_bs, 1, result), Exception);
}

// The window's Load Contestant: appended after the others, taken by a run
// restricted to some contestants, and nothing changes for a refused library.
TEST_F(LoadedContestants, LoadingIntoTheWorkbenchAppendsAndJoinsARestrictedRun) {
  auto workbench = Create(RegistryOf({0, 1}, {}));
  workbench->Runs.RestrictTo({1});
  // After the refused load both the registry size and the restriction to index 1 must be as
  // before.
  EXPECT_THROW(workbench->LoadContestantLibrary(TestLibrary("refused_taken_name")), Exception);
  EXPECT_EQ(workbench->Registry().Size(), 2u);
  EXPECT_EQ(workbench->Runs.ContestantsToRun(), (std::vector<int>{1}));
  // The new contestant lands at index 2 while the call returns 1, so the result is not its index.
  // The registry grows by one entry, from 2 to 3.
  EXPECT_EQ(workbench->LoadContestantLibrary(MORVANE_MINIMAL_CONTESTANT), 1);
  ASSERT_EQ(workbench->Registry().Size(), 3u);
  EXPECT_EQ(workbench->Registry()[2].Name, "StringReplace_MIN_PAS_1");
  EXPECT_EQ(workbench->Runs.ContestantsToRun(), (std::vector<int>{1, 2}));
  workbench->Runs.ValidateAllButtonClick();
  const RunRecord& run = workbench->Runs.CompletedRuns().back();
  // The registry holds three contestants but the restricted run covers two, so Validations[1]
  // belongs to registry index 2, the loaded one.
  ASSERT_EQ(run.Validations.size(), 2u);
  EXPECT_TRUE(run.Validations[1].Passed) << run.Validations[1].Error;
}

TEST_F(LoadedContestants, ANameWithoutASlashIsAFileOfTheCurrentFolder) {
  // The dynamic loader searches the system's library folders for a name without a slash, so a bare
  // "libz.so.1" could load another file than the one in the current folder. The test creates none
  // of these files, so the path is worked out without needing them to exist.
  EXPECT_EQ(ContestantLibraryPath("libz.so.1"), (current_.Folder().Path() / "libz.so.1").string());
  EXPECT_EQ(ContestantLibraryPath("sub/../x.so"), (current_.Folder().Path() / "x.so").string());
  EXPECT_EQ(ContestantLibraryPath("/opt/x.so"), "/opt/x.so");
}

TEST(ContestantSelection, PatternsChooseTheMatchingContestantsInRegistryOrder) {
  const ContestantRegistry& built_in = ContestantRegistry::BuiltIn();
  EXPECT_EQ(ContestantsMatching(built_in, {"*WEP*"}), (std::vector<int>{17, 18, 19, 20}));
  // What "*_SSE2_2?" matches is also matched by "*SSE2*", yet each index appears once. Index 1
  // comes first although its pattern is second, because the registry's order decides.
  EXPECT_EQ(ContestantsMatching(built_in, {"*_SSE2_2?", "StringReplace_REF_PAS_1", "*SSE2*"}),
            (std::vector<int>{1, 15, 16}));
}

TEST(ContestantSelection, APatternThatMatchesNothingListsTheNames) {
  try {
    // The first pattern does match, so a single pattern without a match is enough to raise. The
    // exception is caught by hand because its text is examined: it must quote the failing pattern
    // and list the names to choose from.
    ContestantsMatching(ContestantRegistry::BuiltIn(), {"*WEP*", "*NONE*"});
    FAIL() << "no exception";
  } catch (const Exception& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("\"*NONE*\""), std::string::npos) << message;
    EXPECT_NE(message.find("StringReplace_RTL_PAS_1"), std::string::npos) << message;
    EXPECT_NE(message.find("StringReplace_WEP_IA32_18"), std::string::npos) << message;
  }
}

}  // namespace

}  // namespace morvane
