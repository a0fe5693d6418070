// Every benchmark's results are checked against the reference after the
// timing: a wrong one keeps its scores and Report line, is said on batch
// mode's standard error, and has no place in the ranking of repeats.
#include "harness/benchmark_verification.h"

#include <gtest/gtest.h>

#include "case_name.h"

#include "contestants/reference/reference.h"
#include "harness/repeats.h"
#include "harness/workbench.h"
#include "platform/random.h"
#include "platform/string_replace.h"
#include "support/recording_view.h"
#include "support/temporary_folder.h"
#include "support/test_contestants.h"

namespace morvane {

namespace {

// Compares as if the ignore-case flag were never set.
void IgnoresIgnoreCase(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                       TReplaceFlags Flags, ByteString& Result) {
  StringReplaceRef(S, OldPattern, NewPattern, static_cast<TReplaceFlags>(Flags & ~rfIgnoreCase), Result);
}

// Right on every row but the last, under one flag value only.
void WrongOnTheLastRow(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                       TReplaceFlags Flags, ByteString& Result) {
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
  if (Flags == rfReplaceAll && NewPattern == "dfgh"_bs) Result = "wrong"_bs;
}

// The platform routine's results under another routine's name.
void ZeroTerminatedLikeThePlatformRoutine(const ByteString& S, const ByteString& OldPattern,
                                          const ByteString& NewPattern, TReplaceFlags Flags, ByteString& Result) {
  StringReplace(S, OldPattern, NewPattern, Flags, Result);
}

struct Verdict {
  const char* what;
  TMorvaneFunction Routine;
  int WrongRow, WrongFlags;
};
void PrintTo(const Verdict& verdict, std::ostream* out) { *out << verdict.what; }

class Verification : public ::testing::TestWithParam<Verdict> {};

TEST_P(Verification, NamesTheFirstWrongRowAndItsFlags) {
  TestSets tests;
  RandSeed = 0;  // rows 42 and 43 as at the program's start
  tests.FillBenchmarkTestSetArray();
  MorvaneFunction = GetParam().Routine;
  BenchmarkRecord record;
  VerifyBenchmarkResults(tests, record);
  EXPECT_EQ(record.WrongRow, GetParam().WrongRow);
  EXPECT_EQ(record.WrongFlags, GetParam().WrongFlags);
  EXPECT_EQ(record.Verified(), GetParam().WrongRow < 0);
}

const Verdict kVerdicts[] = {
    {"reference", StringReplaceRef, -1, -1},
    {"first match only", FirstOccurrenceOnlyReplace, 7, 1},  // "aa", "a": the first row with two matches
    {"ignores ignore case", IgnoresIgnoreCase, 2, 2},         // "A", "a"
    // Row 42 starts with a zero byte: only the platform routine itself, the
    // speed baseline, stops there by design.
    {"platform routine", StringReplace, -1, -1},
    {"zero-terminated like the platform routine", ZeroTerminatedLikeThePlatformRoutine, 42, 0},
    {"wrong on the last row", WrongOnTheLastRow, 53, 1},
};
INSTANTIATE_TEST_SUITE_P(Contestants, Verification, ::testing::ValuesIn(kVerdicts), NameOf<Verdict>);

class VerifiedBenchmark : public ::testing::Test {
 protected:
  std::unique_ptr<Workbench> Create(std::vector<TContestant> contestants, std::vector<std::string> parameters) {
    auto workbench = std::make_unique<Workbench>(view_, ContestantRegistry(std::move(contestants)));
    workbench->FormCreate(std::move(parameters));
    workbench->Benchmark.NoOfRuns = 4;
    return workbench;
  }
  RecordingView view_;
  TemporaryCurrentDirectory here_{"morvane-verified"};
};

TEST_F(VerifiedBenchmark, AWrongResultKeepsItsLineAndIsSaidInBatchMode) {
  auto workbench = Create({Correct(), Wrong()}, {"-B"});
  view_.RunPosted();
  const RunRecord& run = workbench->Runs.CompletedRuns().back();
  ASSERT_EQ(run.Benchmarks.size(), 2u);
  EXPECT_TRUE(run.Benchmarks[0].Verified());
  const BenchmarkRecord& wrong = run.Benchmarks[1];
  EXPECT_FALSE(wrong.Failed);
  EXPECT_FALSE(wrong.Verified());
  EXPECT_EQ(wrong.WrongRow, 7);
  EXPECT_EQ(std::count(workbench->Window.Report.Lines().begin(), workbench->Window.Report.Lines().end(),
                       ReportLine(wrong)),
            1);
  EXPECT_EQ(std::count(view_.notices.begin(), view_.notices.end(),
                       "StringReplace_TEST_FirstOnly_1: wrong result on row 7 (flags 1)"),
            1);
}

TEST(RepeatRanking, AWrongResultHasNoPlaceHoweverFastItIs) {
  const auto record = [](int index, int64_t total, int wrong_row) {
    BenchmarkRecord benchmark;
    benchmark.ContestantIndex = index;
    benchmark.Name = "StringReplace_TEST_" + std::to_string(index);
    benchmark.Sub1.Score = static_cast<int32_t>(total);
    benchmark.WrongRow = wrong_row;
    benchmark.WrongFlags = wrong_row < 0 ? -1 : 2;
    return benchmark;
  };
  std::vector<RunRecord> runs(3);
  for (RunRecord& run : runs) run.Benchmarks = {record(0, 300, -1), record(1, 100, 2), record(2, 200, -1)};
  runs[1].Benchmarks[2].WrongRow = 5;  // wrong once of three
  const std::vector<RepeatStanding> standings = RankRepeats(runs);
  ASSERT_EQ(standings.size(), 3u);
  EXPECT_EQ(standings[0].ContestantIndex, 2);
  EXPECT_EQ(standings[0].Results, 2u);
  EXPECT_EQ(standings[0].WrongResults, 1u);
  EXPECT_EQ(standings[1].ContestantIndex, 0);
  EXPECT_EQ(standings[2].ContestantIndex, 1);
  EXPECT_EQ(standings[2].Results, 0u);
  EXPECT_EQ(standings[2].WrongResults, 3u);
  const std::vector<std::string> lines = RepeatSummaryLines(standings, runs.size());
  EXPECT_NE(lines.back().find("wrong result in 3 of 3"), std::string::npos) << lines.back();
  EXPECT_EQ(lines.back().find("100"), std::string::npos) << lines.back();
}

}  // namespace

}  // namespace morvane
