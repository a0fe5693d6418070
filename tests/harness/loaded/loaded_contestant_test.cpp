// Contestants loaded from shared libraries: the two examples, libraries that
// misbehave in their calls, and the choice of contestants by pattern.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/case_name.h"
#include "contestants/qov/qov.h"
#include "harness/loaded/contestant_library.h"
#include "harness/core/contestant_selection.h"
#include "harness/workbench/workbench.h"
#include "platform/errors.h"
#include "support/fake_probe.h"
#include "support/recording_view.h"
#include "support/temporary_folder.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

std::string TestLibrary(const std::string& name) { return std::string(MORVANE_TEST_LIBRARY_DIR) + "/" + name + ".so"; }

// A registry of the given built-ins followed by the contestants of the
// libraries, in that order.
ContestantRegistry RegistryOf(std::initializer_list<int> built_ins, std::initializer_list<std::string> libraries) {
  ContestantRegistry registry;
  for (const int i : built_ins) registry.Append(ContestantRegistry::BuiltIn()[static_cast<size_t>(i)]);
  for (const std::string& library : libraries) LoadContestantLibrary(library, registry, 60);
  return registry;
}

// Each test runs in a fresh current directory, where the result files go.
class LoadedContestants : public ::testing::Test {
 protected:
  std::unique_ptr<Workbench> Create(ContestantRegistry registry) {
    auto workbench = std::make_unique<Workbench>(view_, std::move(registry));
    workbench->FormCreate({});
    workbench->Benchmark.NoOfRuns = 4;
    return workbench;
  }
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
    EXPECT_EQ(record.Sub1.Ticks.size(), static_cast<size_t>(NOOFRERUNS));
    EXPECT_EQ(record.Sub2.Ticks.size(), static_cast<size_t>(NOOFRERUNS));
    EXPECT_GT(record.Sub2.Ticks.front(), 0);
    // The evidence of the child's re-runs comes back with the ticks.
    ASSERT_GE(record.Sub1.ReRuns.size(), static_cast<size_t>(NOOFRERUNS));
    ASSERT_GE(record.Sub2.ReRuns.size(), static_cast<size_t>(NOOFRERUNS));
    EXPECT_GE(record.Sub2.ReRuns.back().Conditions.EndProcessor, 0);
    EXPECT_GT(record.Sub2.ReRuns.back().ProbeAfterNanoseconds, 0);
    EXPECT_GT(record.Statistics.Total.Minimum, 0) << record.Name;
    EXPECT_GE(record.Statistics.Total.Maximum, record.Statistics.Total.Minimum);
  }
  // The last result of a loaded contestant reaches the window as a built-in's does.
  EXPECT_EQ(workbench->Benchmark.NoOfTicksArray, run.Benchmarks.back().Sub2.Ticks);
}

TEST_F(LoadedContestants, TheChildRunsTheGuardAndSendsBackEveryReRunItTook) {
  // The probe before every sixth re-run runs slow, in the child as here.
  const ScriptedProbe probe([](int call) { return int64_t{call % 12 == 4 ? 3000 : 1000}; });
  const CalmScheduler calm;  // no preemption of this busy machine's own adds to the slow phases
  auto workbench = Create(RegistryOf({}, {MORVANE_MINIMAL_CONTESTANT}));
  workbench->SelectContestant(0);
  const BenchmarkRecord record = workbench->BenchmarkSelected();
  ASSERT_FALSE(record.Failed) << record.Error;
  for (const SubBenchmarkRecord* sub : {&record.Sub1, &record.Sub2}) {
    EXPECT_GT(sub->Redone, 0);
    EXPECT_EQ(sub->ReRuns.size(), static_cast<size_t>(NOOFRERUNS + sub->Redone));
    EXPECT_EQ(sub->Ticks.size(), static_cast<size_t>(NOOFRERUNS));
    int turned_down = 0;
    for (const ReRunRecord& rerun : sub->ReRuns) {
      if (rerun.Kept) continue;
      ++turned_down;
      EXPECT_EQ(rerun.Discard, TDiscard::SlowPhase);
      EXPECT_EQ(rerun.ProbeBeforeNanoseconds, 3000);
    }
    EXPECT_EQ(turned_down, sub->Redone);
  }
  EXPECT_EQ(workbench->Benchmark.Calibration.Best(), 1000) << "the child's calibration comes back";
}

struct Misbehaviour {
  const char* what;
  const char* library;
  const char* reason;     // in the record's error; null for a contestant that passes
  bool fails_benchmark;   // a wrong result is no failure of a benchmark
  // Long enough for the checks of a slow routine in a sanitized build.
  double time_limit = 120;
};

class MisbehavingContestant : public LoadedContestants, public ::testing::WithParamInterface<Misbehaviour> {};

// Whatever the loaded code does in its process, it fails alone: its neighbours'
// lines, the Report and the result file are those of a run without it, and its
// failure names the cause and the check it happened in.
TEST_P(MisbehavingContestant, FailsAndTheRunGoesOnUnchanged) {
  const Misbehaviour& bad = GetParam();
  // Built-in neighbours on both sides; only the loaded one runs under the
  // time limit.
  ContestantRegistry registry = RegistryOf({1}, {TestLibrary(bad.library)});
  registry.Append(ContestantRegistry::BuiltIn()[16]);
  auto workbench = Create(std::move(registry));
  workbench->Isolation.TimeLimitSeconds = bad.time_limit;
  const fs::path folder = fs::current_path();
  workbench->Runs.ValidateAllButtonClick();
  EXPECT_EQ(fs::current_path(), folder);
  const RunRecord& run = workbench->Runs.CompletedRuns().back();
  ASSERT_EQ(run.Validations.size(), 3u);
  const ValidationRecord& loaded = run.Validations[1];
  EXPECT_TRUE(run.Validations[0].Passed);
  EXPECT_EQ(loaded.Passed, bad.reason == nullptr) << loaded.Error;
  if (bad.reason) {
    EXPECT_NE(loaded.Error.find(bad.reason), std::string::npos) << loaded.Error;
    EXPECT_GT(loaded.FailedCheck, 0u) << "a failure names the check it happened in";
  }
  EXPECT_TRUE(run.Validations[2].Passed) << run.Validations[2].Error;
  const std::vector<std::string>& lines = workbench->Window.Report.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], ReportLine(run.Validations[0]));
  EXPECT_EQ(lines[1], Line(loaded.Name, loaded.AlignmentDigit, bad.reason ? "Failed" : "Passed"));
  EXPECT_EQ(lines[2], Line("StringReplace_QOV_SSE2_22", AlignmentDigit(StringReplace_QOV_SSE2_22), "Passed"));
  const std::string file = ReadBytes(workbench->Files.FValidationFileName);
  EXPECT_NE(file.find(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n\r\n"), std::string::npos) << file;
  EXPECT_EQ(workbench->Window.ValidateAllButtonCaption, "Validate All");
  EXPECT_EQ(workbench->Window.ValidateButtonCaption, "Validate");

  // The timed calls check each call as the next begins; the verdict is the validation's.
  workbench->SelectContestant(1);
  const BenchmarkRecord benchmark = workbench->BenchmarkSelected();
  EXPECT_EQ(benchmark.Failed, bad.fails_benchmark) << benchmark.Error;
  if (bad.fails_benchmark && bad.reason) {
    EXPECT_NE(benchmark.Error.find(bad.reason), std::string::npos) << benchmark.Error;
  }
}

const Misbehaviour kMisbehaviours[] = {
    {"null write", "misbehaving_null_write", "Access violation at address (nil) during its call", true},
    {"read far past the string", "misbehaving_read_far", "Access violation", true},
    {"illegal instruction", "misbehaving_illegal_instruction", "Illegal instruction", true},
    {"division by zero", "misbehaving_divide_by_zero", "Division by zero", true},
    {"loops forever", "misbehaving_loop_forever",
     "did not finish within the time limit of 2 s (--time-limit); it was stopped during its call", true, 2},
    {"foreign block", "misbehaving_foreign_block", "returned a string the host did not allocate", true},
    {"wrong result", "misbehaving_wrong_result", "", false},
    {"releases an input", "misbehaving_release_input", "released a string it did not own", true},
    {"resizes an input", "misbehaving_resize_input", "resized a string it did not own", true},
    {"releases a block twice", "misbehaving_double_release", "released a string it did not own", true},
    {"keeps a block it allocated", "misbehaving_keep_allocated", "kept 1 string reference(s)", true},
    {"holds too many references", "misbehaving_too_many_references", "holds more than 64 string references", true},
    {"returns an input unshared", "misbehaving_return_unshared_input", "returned a string the host did not allocate",
     true},
    {"calls exit", "hostile_exit_in_call", "called exit(0) during its call", true},
    {"calls underscore exit", "hostile_underscore_exit", "ended its process with _exit(3) during its call", true},
    {"aborts", "hostile_abort_in_call", "the process aborted during its call", true},
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's heap keeps room behind a block that no check of its own reads
    {"writes past its result", "hostile_heap_overrun", "damaged the heap: the process aborted", true},
#endif
    {"unmasks SSE exceptions", "hostile_unmask_sse", "left SSE exceptions unmasked (MXCSR 0x", true},
    {"writes to the record channel and exits", "hostile_record_channel", "wrote to the record channel", true},
    {"leaves a child process running", "hostile_fork_child", "left 1 child process running", true},
    {"prints", "hostile_print", "bytes to standard output or standard error", true},
    // The host clears the flag after every call, and the process keeps its own folder.
    {"returns with the direction flag set", "hostile_direction_flag", nullptr, false},
    {"changes the current folder", "hostile_chdir", nullptr, false},
};
INSTANTIATE_TEST_SUITE_P(Libraries, MisbehavingContestant, ::testing::ValuesIn(kMisbehaviours), NameOf<Misbehaviour>);

// What a routine prints is shown once beside it, not lost and not mixed into
// anything else; what its library prints while loading is shown when it is
// loaded.
TEST_F(LoadedContestants, WhatALibraryPrintsIsShownOnceBesideIt) {
  auto workbench = Create(RegistryOf({1}, {}));
  workbench->Isolation.TimeLimitSeconds = 120;
  ASSERT_EQ(setenv("MORVANE_TEST_CONSTRUCTOR", "print", 1), 0);
  const int loaded = workbench->LoadContestantLibrary(TestLibrary("hostile_print"));
  unsetenv("MORVANE_TEST_CONSTRUCTOR");
  ASSERT_EQ(loaded, 1);
  ASSERT_EQ(view_.notices.size(), 1u);
  EXPECT_NE(view_.notices[0].find("while it was loaded:\nconstructor of the hostile library"), std::string::npos)
      << view_.notices[0];
  workbench->SelectContestant(1);
  workbench->ValidateButtonClick();
  ASSERT_EQ(view_.notices.size(), 2u);
  const std::string& notice = view_.notices[1];
  EXPECT_EQ(notice.rfind("StringReplace_HOSTILE_PAS_PRINT wrote ", 0), 0u) << notice;
  EXPECT_NE(notice.find("during its validation, the first 1024:\n"), std::string::npos) << notice;
  EXPECT_NE(notice.find("and complains\n"), std::string::npos) << notice;
  EXPECT_LT(notice.size(), 1200u);
}

// A library whose constructor fails from its second load on: the contestant
// fails with a cause that says so, and the run, its Report and its file go on.
TEST_F(LoadedContestants, ALibraryThatFailsWhenLoadedAgainFailsOnlyItself) {
  struct Case {
    const char* constructor;
    const char* reason;
  };
  for (const Case& c : {Case{"segv", "Access violation at address (nil) while its library was loading"},
                        Case{"exit", "called exit(5) while its library was loading"},
                        Case{"_exit", "ended its process with _exit(6) while its library was loading"},
                        Case{"hang", "did not finish within the time limit of 2 s (--time-limit); it was stopped "
                                     "while its library was loading"}}) {
    auto workbench = Create(RegistryOf({1}, {TestLibrary("hostile_constructor")}));
    workbench->Isolation.TimeLimitSeconds = 2;
    ASSERT_EQ(setenv("MORVANE_TEST_CONSTRUCTOR", c.constructor, 1), 0);
    workbench->Runs.ValidateAllButtonClick();
    unsetenv("MORVANE_TEST_CONSTRUCTOR");
    const RunRecord& run = workbench->Runs.CompletedRuns().back();
    ASSERT_EQ(run.Validations.size(), 2u);
    EXPECT_TRUE(run.Validations[0].Passed);
    EXPECT_FALSE(run.Validations[1].Passed);
    EXPECT_EQ(run.Validations[1].Error, c.reason);
    EXPECT_EQ(workbench->Window.Report.Lines().size(), 2u);
    EXPECT_EQ(workbench->Window.ValidateButtonCaption, "Validate");
    EXPECT_NE(ReadBytes(workbench->Files.FValidationFileName).find(workbench->Window.Report.Lines()[1]),
              std::string::npos);
  }
}

TEST_F(LoadedContestants, ValidationOfTheWrongResultStopsAtTheFirstCheckThatSeesIt) {
  auto workbench = Create(RegistryOf({}, {TestLibrary("misbehaving_wrong_result")}));
  // The source comes back unchanged: check 1 expects just that, check 2 does not.
  EXPECT_EQ(workbench->ValidateSelected().FailedCheck, 2u);
}

TEST_F(LoadedContestants, ErrorTrapMessagesOfTheChildAreShownHere) {
  auto workbench = Create(RegistryOf({}, {TestLibrary("misbehaving_wrong_result")}));
  workbench->Window.ErrorTrapOn = true;
  workbench->ValidateButtonClick();
  ASSERT_EQ(view_.message_boxes.size(), 1u);
  EXPECT_EQ(view_.message_boxes[0].heading, "Validation Failure");
  EXPECT_EQ(view_.message_boxes[0].text.rfind("ValidateFunction: 2 ", 0), 0u) << view_.message_boxes[0].text;
}

TEST_F(LoadedContestants, ALoadedRoutineIsNeverCalledInThisProcess) {
  const ContestantRegistry registry = RegistryOf({}, {MORVANE_MINIMAL_CONTESTANT});
  ByteString result;
  EXPECT_THROW(registry[0].Routine("a"_bs, "a"_bs, "b"_bs, 1, result), Exception);
}

// The window's Load Contestant: appended after the others, taken by a run
// restricted to some contestants, and nothing changes for a refused library.
TEST_F(LoadedContestants, LoadingIntoTheWorkbenchAppendsAndJoinsARestrictedRun) {
  auto workbench = Create(RegistryOf({0, 1}, {}));
  workbench->Runs.RestrictTo({1});
  EXPECT_THROW(workbench->LoadContestantLibrary(TestLibrary("refused_taken_name")), Exception);
  EXPECT_EQ(workbench->Registry().Size(), 2u);
  EXPECT_EQ(workbench->Runs.ContestantsToRun(), (std::vector<int>{1}));
  EXPECT_EQ(workbench->LoadContestantLibrary(MORVANE_MINIMAL_CONTESTANT), 1);
  ASSERT_EQ(workbench->Registry().Size(), 3u);
  EXPECT_EQ(workbench->Registry()[2].Name, "StringReplace_MIN_PAS_1");
  EXPECT_EQ(workbench->Runs.ContestantsToRun(), (std::vector<int>{1, 2}));
  workbench->Runs.ValidateAllButtonClick();
  const RunRecord& run = workbench->Runs.CompletedRuns().back();
  ASSERT_EQ(run.Validations.size(), 2u);
  EXPECT_TRUE(run.Validations[1].Passed) << run.Validations[1].Error;
}

TEST_F(LoadedContestants, ANameWithoutASlashIsAFileOfTheCurrentFolder) {
  EXPECT_EQ(ContestantLibraryPath("libz.so.1"), (current_.Folder().Path() / "libz.so.1").string());
  EXPECT_EQ(ContestantLibraryPath("sub/../x.so"), (current_.Folder().Path() / "x.so").string());
  EXPECT_EQ(ContestantLibraryPath("/opt/x.so"), "/opt/x.so");
}

TEST(ContestantSelection, PatternsChooseTheMatchingContestantsInRegistryOrder) {
  const ContestantRegistry& built_in = ContestantRegistry::BuiltIn();
  EXPECT_EQ(ContestantsMatching(built_in, {"*WEP*"}), (std::vector<int>{17, 18, 19, 20}));
  EXPECT_EQ(ContestantsMatching(built_in, {"*_SSE2_2?", "StringReplace_REF_PAS_1", "*SSE2*"}),
            (std::vector<int>{1, 15, 16}));
}

TEST(ContestantSelection, APatternThatMatchesNothingListsTheNames) {
  try {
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
