// The planted faults again, each in a loaded library: found, shrunk with each
// attempt in a process of its own, saved with the library's path, and
// replayed from the saved file alone, faults included.
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/fuzz_case.h"
#include "fuzz/fuzzer.h"
#include "fuzz_test_support.h"
#include "harness/loaded/contestant_library.h"
#include "platform/fault_guard.h"

namespace morvane {
namespace {

// The path is built as plain text, so "misses_case_pair" gives the library folder followed by
// "/fuzzed_misses_case_pair.so". The tests compare this exact text with the path in the saved
// record and in the replay's log, so another spelling of the same path would fail them.
std::string LibraryPath(const std::string& defect) {
  return std::string(MORVANE_FUZZ_LIBRARY_DIR) + "/fuzzed_" + defect + ".so";
}

// Loads the library of one planted fault, which must offer exactly one contestant. EXPECT_EQ
// records a wrong count and goes on, because ASSERT_EQ cannot be used in a function that returns a
// value; for an empty result at(0) then throws, which ends the test instead of reading outside the
// vector.
TContestant Load(const std::string& defect) {
  const std::vector<TContestant> loaded = ReadContestantLibrary(LibraryPath(defect), ContestantRegistry(), 10).Contestants;
  EXPECT_EQ(loaded.size(), 1u);
  return loaded.at(0);
}

// The options hold just the folder's path, so the TemporaryFolder has to outlive both the run and
// the reading of its saved cases. The default seed keeps runs repeatable and is expected as text
// in a heading further down.
FuzzOptions Budget(uint64_t cases, unsigned jobs, const TemporaryFolder& folder, uint64_t seed = 20261222) {
  FuzzOptions options;
  options.Cases = cases;
  options.Jobs = jobs;
  options.Seed = seed;
  options.CallLimitSeconds = 10;
  options.FailureDirectory = folder.Path().string();
  return options;
}

// A fault's address depends on the heap of the process that took it, and each
// attempt and replay has a process of its own.
std::string WithoutAddresses(const std::string& text) {
  // "at address 0x7f10" becomes "at address 0x...", while "(nil)" has no 0x and stays, so a null
  // address is still compared.
  return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "0x...");
}

struct LoadedPlant {
  const char* Defect;
  const char* Failure;  // a part of the failure line
  std::function<void(const FuzzCase&)> ExpectShape;
};

// ExpectShape checks what has to survive the shrinking for the fault to show. In the last entry 21
// is 16 + 5: the remainder 5 alone is not enough, a whole block of 16 has to stay as well.
const LoadedPlant kPlants[] = {
    {"misses_match_at_last_byte", "wrong result", [](const FuzzCase& c) { EXPECT_FALSE(c.Pattern.Text.empty()); }},
    {"misses_case_pair", "wrong result", [](const FuzzCase& c) { EXPECT_TRUE(c.Flags & rfIgnoreCase); }},
    {"skips_self_overlap", "wrong result", [](const FuzzCase& c) { EXPECT_GE(c.Pattern.Text.size(), 3u); }},
    {"reads_past_terminator", "Access violation",
     [](const FuzzCase& c) {
       EXPECT_EQ(c.Source.Placement, InputPlacement::kGuarded);
       // Three characters and the terminator fill a group of 4 bytes, so the next byte can lie
       // beyond the readable memory. With another remainder the byte after the terminator is still
       // in the same group.
       EXPECT_EQ(c.Source.Text.size() % 4, 3u);
     }},
    {"writes_through_null", "Access violation at address (nil) during its call",
     [](const FuzzCase& c) { EXPECT_TRUE(c.Source.Text.empty()); }},
    {"faults_at_5_mod_16", "Access violation at address (nil) during its call",
     [](const FuzzCase& c) { EXPECT_EQ(c.Source.Text.size(), 21u); }},
};

TEST(LoadedFuzzing, EachPlantedFaultIsFoundShrunkSavedAndReplayedFromItsFileAlone) {
  InstallFaultGuard();
  for (const LoadedPlant& plant : kPlants) {
    SCOPED_TRACE(plant.Defect);
    const TemporaryFolder folder{"morvane-fuzz"};
    const TContestant contestant = Load(plant.Defect);
    const FuzzRunResult run = RunFuzzerQuietly(ContestantRegistry({contestant}), Budget(3000, 3, folder));
    EXPECT_EQ(run.ExitCode, 1) << run.Out;
    const SummaryLine summary = FindSummary(run.Out, contestant.Name);
    ASSERT_TRUE(summary.Found) << run.Out;
    EXPECT_EQ(summary.Cases, 3000u) << "a fault ends only its own case";
    // An assertion, because without a failure there is no saved file for the next step to read.
    ASSERT_GT(summary.Failures, 0u) << run.Out;

    const FailureRecord record = ReadFailureRecord(ReadBytes(summary.Saved));
    EXPECT_EQ(record.Contestant, contestant.Name);
    EXPECT_EQ(record.Library, LibraryPath(plant.Defect));
    EXPECT_NE(record.Failure.find(plant.Failure), std::string::npos) << record.Failure;
    // The longest source among the expected shapes has 21 characters, so 32 leaves some room and
    // still shows that the case was shrunk.
    EXPECT_LE(record.Case.Source.Text.size(), 32u) << FailureRecordText(record);
    plant.ExpectShape(record.Case);

    // Nothing loaded: the replay finds the library through the saved case.
    std::ostringstream replayed, log;
    // The result 1 means that the case failed again, so here it is the wanted outcome, as it is
    // for the fuzzing run above.
    EXPECT_EQ(ReplayFuzzCase(ContestantRegistry(), summary.Saved, replayed, log, 10), 1);
    EXPECT_EQ(log.str(), "replay: " + contestant.Name + " is not built in; using " + LibraryPath(plant.Defect) +
                             ", the library the case names\n");
    // Both sides are masked: the replay takes the fault afresh, so even a correct replay may
    // report another address than the record.
    EXPECT_NE(WithoutAddresses(replayed.str()).find("failure: " + WithoutAddresses(record.Failure)), std::string::npos)
        << replayed.str();
    EXPECT_NE(replayed.str().find("It still fails."), std::string::npos) << replayed.str();
  }
}

// The same 600 cases from seed 5 run once in one process and once in five. The summary count and
// the shrunk case must agree, so neither may depend on which process meets a failure first.
TEST(LoadedFuzzing, TheFirstFailingCaseOfAFaultingContestantIsTheSameWithAnyNumberOfProcesses) {
  InstallFaultGuard();
  const TContestant contestant = Load("reads_past_terminator");
  const TemporaryFolder folder{"morvane-fuzz"};
  const FuzzRunResult alone = RunFuzzerQuietly(ContestantRegistry({contestant}), Budget(600, 1, folder, 5));
  const FuzzRunResult many = RunFuzzerQuietly(ContestantRegistry({contestant}), Budget(600, 5, folder, 5));
  // The fault's address differs from process to process; the rest may not.
  const auto first_line = [](const std::string& out) { return out.substr(0, out.find(":\n")); };
  // Without ":\n" in the output first_line returns all of it, and two runs that found nothing
  // could pass as equal. This check rules that out before the comparison.
  ASSERT_NE(alone.Out.find("failed on"), std::string::npos) << alone.Out;
  EXPECT_EQ(first_line(many.Out), first_line(alone.Out));
  const SummaryLine one = FindSummary(alone.Out, contestant.Name), five = FindSummary(many.Out, contestant.Name);
  EXPECT_EQ(five.Failures, one.Failures);
  // Just the Case parts are compared, because the Failure text of a record holds an address that
  // may differ between the runs.
  EXPECT_EQ(ReadFailureRecord(ReadBytes(five.Saved)).Case, ReadFailureRecord(ReadBytes(one.Saved)).Case);
}

TEST(LoadedFuzzing, BuiltInAndLoadedContestantsShareOneRunAndItsHeading) {
  InstallFaultGuard();
  const TContestant loaded = Load("writes_through_null");
  const TemporaryFolder folder{"morvane-fuzz"};
  // One registry holds a contestant that is expected to pass and one that faults, so a fault that
  // leaked out of its own case would show up in the other's counts.
  const ContestantRegistry registry({ContestantRegistry::BuiltIn()[1], loaded});
  const FuzzRunResult run = RunFuzzerQuietly(registry, Budget(400, 4, folder));
  EXPECT_NE(run.Out.find("Fuzzing 2 contestants with seed 20261222"), std::string::npos) << run.Out;
  const SummaryLine reference = FindSummary(run.Out, ContestantRegistry::BuiltIn()[1].Name);
  ASSERT_TRUE(reference.Found) << run.Out;
  EXPECT_EQ(reference.Cases, 400u);
  EXPECT_EQ(reference.Failures, 0u) << "the loaded contestant's faults must not reach a built-in";
  const SummaryLine faulty = FindSummary(run.Out, loaded.Name);
  EXPECT_EQ(faulty.Cases, 400u);
  EXPECT_GT(faulty.Failures, 0u);
}

TEST(LoadedFuzzing, ALibraryThatIsGoneIsNamedWithTheLoadItNeeds) {
  InstallFaultGuard();
  const TemporaryFolder folder{"morvane-fuzz"};
  const std::string copy = folder.PathOf("copy.so");
  // The test deletes its library later, so it works on a copy and leaves the built one for the
  // final replay and the other tests.
  std::filesystem::copy_file(LibraryPath("misses_case_pair"), copy);
  const std::vector<TContestant> loaded = ReadContestantLibrary(copy, ContestantRegistry(), 10).Contestants;
  const FuzzRunResult run = RunFuzzerQuietly(ContestantRegistry(loaded), Budget(3000, 2, folder));
  const std::string saved = FindSummary(run.Out, loaded.at(0).Name).Saved;
  // Everything below depends on the record naming the copy; with the original's path the removal
  // would not affect the replay.
  ASSERT_EQ(ReadFailureRecord(ReadBytes(saved)).Library, copy);
  // A --load that lacks the contestant: the case's own library is used, and
  // the replay says so.
  std::ostringstream other_out, other_log;
  EXPECT_EQ(ReplayFuzzCase(ContestantRegistry({Load("skips_self_overlap")}), saved, other_out, other_log, 10), 1);
  EXPECT_EQ(other_log.str(), "replay: no library given with --load offers " + loaded.at(0).Name + "; using " + copy +
                                 ", the library the case names\n");
  // From here the saved case names a path that no longer exists, and the next replay must refuse
  // with a message instead of running.
  std::filesystem::remove(copy);
  std::ostringstream out, log;
  try {
    ReplayFuzzCase(ContestantRegistry(), saved, out, log, 10);
    ADD_FAILURE() << "replayed without its library";
  } catch (const FuzzUsageError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(copy + ", which is not there any more"), std::string::npos) << message;
    EXPECT_NE(message.find("--load"), std::string::npos) << message;
  }
  // Given with --load, from wherever it is now, it replays.
  std::ostringstream replayed;
  // This library lies at another path than the recorded one, so the contestant is found by its
  // name and the dead path does not matter.
  EXPECT_EQ(ReplayFuzzCase(ContestantRegistry({Load("misses_case_pair")}), saved, replayed, log, 10), 1);
  // The same log was passed to the refused replay, so this also shows that the refusal wrote
  // nothing to it.
  EXPECT_EQ(log.str(), "") << "the library given with --load offers it";
  EXPECT_NE(replayed.str().find("It still fails."), std::string::npos) << replayed.str();
}

}  // namespace
}  // namespace morvane
