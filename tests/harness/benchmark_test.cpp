/*
 * Checks the benchmark from its table of test rows up to the button that writes the report line. A
 * scripted counter replaces the real one, so a re-run takes as many ticks as the test says and the
 * scores can be worked out by hand. The contestants are plain functions put into MorvaneFunction;
 * they record what they see in the globals of this file, which have to be reset between
 * sub-benchmarks. The fixture saves the counter source, the random seed and the selected function
 * before it changes them, and restores them afterwards.
 */
#include "harness/benchmark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "case_name.h"
#include "harness/registry.h"
#include "harness/workbench.h"
#include "platform/errors.h"
#include "platform/performance_counter.h"
#include "platform/random.h"
#include "platform/runtime.h"
#include "support/fake_probe.h"
#include "support/recording_view.h"
#include "support/test_contestants.h"

namespace morvane {

namespace {

// A re-run goes NOOFRUNS times over its half of the rows: those before the split here, the others
// in the next constant. Widening the first factor makes the multiplication itself 64 bits wide.
constexpr int64_t kCallsPerReRun1 = int64_t{NOOFRUNS} * BENCHMARKTESTNOSPLIT;
constexpr int64_t kCallsPerReRun2 = int64_t{NOOFRUNS} * (BENCHMARKTESTNOMAX - BENCHMARKTESTNOSPLIT);

// Every contestant call of the tests below goes through plain function
// pointers, so what they observe lives here.
int64_t calls = 0;

// Leaves Result alone and just counts, so the tests can tell how many calls lie between two reads
// of the counter. Its real running time does not matter to the scripted clock.
void DoNothing(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString&) { ++calls; }

// A counter whose re-run durations are scripted: read 2k is a re-run's start,
// read 2k + 1 its end, duration[k % 10] ticks later. Each read also notes how
// many contestant calls had been made by then.
struct FakeCounter {
  // Used in a circle, one entry for each re-run, and must not be empty when an end is read, since
  // its size is the divisor. A negative entry makes the clock run backwards.
  std::vector<int64_t> durations;
  // Reads are numbered from 0, so -1 matches none of them.
  int fail_at_read = -1;
  int reads = 0;
  int64_t now = 1000000;
  std::vector<int64_t> calls_at_read;

  // Also sets reads back to 0. A benchmark that failed in the middle of a re-run leaves an odd
  // number of reads behind, and the next start would then be taken for an end.
  void Restart(std::vector<int64_t> new_durations) {
    *this = FakeCounter();
    durations = std::move(new_durations);
  }
};
FakeCounter* fake = nullptr;

bool FakeCount(int64_t& ticks) {
  const int read = fake->reads++;
  // A failing read is counted but not noted in calls_at_read, and it leaves ticks unwritten.
  if (read == fake->fail_at_read) return false;
  fake->calls_at_read.push_back(calls);
  // With a duration of 100000000, read 0 gives 1000000, read 1 gives 101000000 and read 2, the
  // start of the next re-run, gives 101001000.
  if (read % 2 == 0) {
    ticks = fake->now;
  } else {
    fake->now += fake->durations[static_cast<size_t>(read / 2) % fake->durations.size()];
    ticks = fake->now;
    fake->now += 1000;  // the time between re-runs is not counted
  }
  return true;
}
bool FakeFrequency(int64_t&) { return false; }

// Notes the button caption at every repaint.
class CaptionView : public RecordingView {
 public:
  void Repaint() override {
    RecordingView::Repaint();
    // The pointer is null until SetUp sets it, so a repaint before that is passed on but leaves no
    // caption.
    if (workbench) captions.push_back(workbench->Window.BenchmarkButtonCaption);
  }
  Workbench* workbench = nullptr;
  std::vector<std::string> captions;
};

class Benchmark : public ::testing::Test {
 protected:
  // The seed is set to 0 before the table is filled, which gives every test the same random rows.
  // The array is preset with -1, which no timing in the score tests yields, so entries that were
  // not written are noticed. At 1000000000 ticks per second a duration of 100000000 is 0.1 s.
  void SetUp() override {
    view_.workbench = &workbench_;
    saved_seed_ = RandSeed;
    RandSeed = 0;
    workbench_.Tests.FillBenchmarkTestSetArray();
    workbench_.Benchmark.NoOfTicksArray.assign(NOOFRERUNS, -1);
    workbench_.Benchmark.Frequency = 1000000000;
    // Must be set before the benchmark reads the counter, because FakeCount goes through this
    // pointer without checking it.
    fake = &counter_;
    counter_.durations = {100000000};
    saved_counter_ = SetPerformanceCounterSource({FakeCount, FakeFrequency});
    saved_function_ = MorvaneFunction;
    calls = 0;
    // The selection determines the name in the report line. Tests that put another function into
    // MorvaneFunction afterwards still get this name, but with the other function's alignment
    // digit.
    SelectByName("StringReplace_REF_PAS_1");
  }
  void TearDown() override {
    // The source goes back first; after that nothing calls FakeCount, and the pointer it uses can
    // be cleared.
    SetPerformanceCounterSource(saved_counter_);
    fake = nullptr;
    MorvaneFunction = saved_function_;
    RandSeed = saved_seed_;
  }

  void SelectByName(const std::string& name) {
    // Setting the index alone is not enough: the click handler has to run for the selection to
    // take effect.
    workbench_.Window.FunctionSelectionItemIndex = BuiltInIndex(name);
    workbench_.FunctionSelectionRadioGroupClick();
  }

  // A calm machine: the guard keeps the first ten re-runs, as the timing's
  // own rules say (what it does on a busy one is in rerun_guard_test.cpp).
  ScriptedProbe calm_probe_;
  CalmScheduler calm_scheduler_;
  CaptionView view_;
  Workbench workbench_{view_};
  FakeCounter counter_;
  uint32_t saved_seed_ = 0;
  PerformanceCounterSource saved_counter_{};
  TMorvaneFunction saved_function_ = nullptr;
};

std::string Hex(const ByteString& s) {
  std::string text;
  // Room for the longest piece: a blank, two digits and the terminating zero.
  char digits[4];
  for (int32_t i = 0; i < s.Length(); ++i) {
    std::snprintf(digits, sizeof(digits), i ? " %02X" : "%02X", s.Bytes()[i]);
    text += digits;
  }
  return text;
}

// Pins down the parts of the table that can be stated without repeating the code that fills it:
// lengths, null texts, repeated contents and the random bytes that follow from seed 0.
TEST_F(Benchmark, TheRowsThatCanBeCheckedByEye) {
  const std::vector<TTestSet>& rows = workbench_.Tests.BenchmarkTestSetArray;
  ASSERT_EQ(rows.size(), 54u);
  for (const TTestSet& row : rows) {
    EXPECT_TRUE(row.DestinationString.IsEmpty());
    EXPECT_EQ(row.ReplaceFlags, 0);
  }

  // An empty string has a null pointer for its text, so a contestant is also called with three
  // null texts.
  EXPECT_EQ(rows[0].SourceString.Data(), nullptr);
  EXPECT_EQ(rows[0].SearchString.Data(), nullptr);
  EXPECT_EQ(rows[0].ReplaceString.Data(), nullptr);

  const TTestSet& row42 = rows[42];
  ASSERT_EQ(row42.SourceString.Length(), 1000);
  EXPECT_EQ(row42.SourceString.Bytes()[0], 0);
  EXPECT_EQ(Hex(row42.SearchString), "53 72 39 2F B0 FD A0 B0 89");
  // Pos counts from 1, so the nine bytes of the search string start at index 200 of the source.
  EXPECT_EQ(Pos(row42.SearchString, row42.SourceString), 201);
  EXPECT_EQ(ToStdString(row42.ReplaceString), "YY");
  EXPECT_EQ(std::count(row42.SourceString.Bytes(), row42.SourceString.Bytes() + 1000, 255), 0);  // codes 0 to 254

  const std::string born = "BornToBeReplaced";
  EXPECT_EQ(ToStdString(rows[43].SourceString), std::string(2654, 'b') + born + std::string(1198, 'b') + born);
  // 2654 + 16 + 1198 + 16 = 3884, with 16 characters for each "BornToBeReplaced".
  EXPECT_EQ(rows[43].SourceString.Length(), 3884);
  EXPECT_EQ(ToStdString(rows[43].SearchString), born);
  EXPECT_EQ(ToStdString(rows[43].ReplaceString), "!!");

  EXPECT_EQ(rows[44].SourceString.Length(), 116);  // A44
  EXPECT_EQ(rows[46].SearchString, rows[44].SourceString);
  EXPECT_EQ(rows[45].SourceString.Length(), 7 + 116 + 12);
  EXPECT_EQ(rows[50].SourceString.Length(), 164);  // R50
  EXPECT_EQ(rows[52].SourceString.Length(), 246);
  EXPECT_EQ(rows[53].SourceString, rows[52].SourceString);
  // Row 53 searches for row 52's search string without its first 15 characters, in the same
  // source.
  EXPECT_EQ(rows[53].SearchString, Copy(rows[52].SearchString, 16, MaxInt));
  EXPECT_EQ(Hex(rows[53].SearchString), "29 28 37 36 A4 A4 23 32 31 A7 66 67 48 4A 4B E6 3B 6E 62 56 43 78");
}

// The generator's later users continue its sequence where this set left it.
TEST_F(Benchmark, FillingDrawsExactlyItsRowsFromTheGenerator) {
  RandSeed = 0;
  // 1004 draws are expected. The range 2 is not the one used for the codes of row 42; the
  // comparison relies on a draw moving the seed on in the same way whatever its range.
  for (int i = 0; i < 1000 + 1 + 2 + 1; ++i) Random(2);  // row 42, m, two runs of "b", the "!"s
  const uint32_t expected = RandSeed;
  RandSeed = 0;
  workbench_.Tests.FillBenchmarkTestSetArray();
  EXPECT_EQ(RandSeed, expected);
}

// The harness's part of the run: which rows and flags reach the contestant,
// into which variable, and where the counter is read.
const std::vector<TTestSet>* observed_rows = nullptr;
int observed_first_row = 0, observed_row_count = 0;
int64_t mismatches = 0;
const ByteString* result_variable = nullptr;

// Stands in the contestant's place and works out from the call number alone which arguments must
// arrive. Errors are counted instead of reported one by one, as a wrong loop would otherwise give
// a message for a great many calls.
void CheckCall(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags,
               ByteString& Result) {
  const int64_t call = calls++;
  // With 27 rows, calls 0 to 26 are run 1 and call 27 starts run 2 at the first row again. After
  // NOOFRUNS runs the number returns to 1 for the next re-run.
  const int run = static_cast<int>(call / observed_row_count % NOOFRUNS) + 1;
  const TTestSet& row = (*observed_rows)[static_cast<size_t>(observed_first_row + call % observed_row_count)];
  // Runs 1, 2, 3, 4: ignore case; both; replace all; none.
  constexpr TReplaceFlags kExpectedFlags[4] = {2, 3, 1, 0};
  // The first call must find an empty variable, and later calls must get that same variable again.
  const bool same_variable = call == 0 ? Result.IsEmpty() : &Result == result_variable;
  // Result was last assigned the previous row's source, and the assignment shares the text instead
  // of copying it. Equal pointers therefore show that the harness did not clear the variable
  // between two calls.
  const bool keeps_last_result =
      call == 0 ||
      Result.Data() == (*observed_rows)[static_cast<size_t>(observed_first_row + (call - 1) % observed_row_count)]
                           .SourceString.Data();
  // Pointers are compared, not contents, so a row that was copied on its way to the contestant
  // counts as a mismatch too.
  if (S.Data() != row.SourceString.Data() || OldPattern.Data() != row.SearchString.Data() ||
      NewPattern.Data() != row.ReplaceString.Data() || Flags != kExpectedFlags[(run - 1) % 4] || !same_variable ||
      !keeps_last_result)
    ++mismatches;
  result_variable = &Result;
  Result = S;
}

TEST_F(Benchmark, EachReRunCallsEveryRowOfItsHalfWithTheRotatingFlags) {
  struct Half {
    int32_t (Benchmarker::*sub_benchmark)();
    int first_row, row_count;
    int64_t calls_per_rerun;
  };
  for (const Half& half : {Half{&Benchmarker::SubBenchmark1, 0, 27, kCallsPerReRun1},
                           Half{&Benchmarker::SubBenchmark2, 27, 27, kCallsPerReRun2}}) {
    SCOPED_TRACE(half.first_row);
    // The second half needs a fresh counter: its reads are checked from index 0, and the first
    // half has already filled calls_at_read.
    counter_.Restart({100000000});
    calls = mismatches = 0;
    observed_rows = &workbench_.Tests.BenchmarkTestSetArray;
    observed_first_row = half.first_row;
    observed_row_count = half.row_count;
    MorvaneFunction = CheckCall;
    (workbench_.Benchmark.*half.sub_benchmark)();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(calls, NOOFRERUNS * half.calls_per_rerun);
    // Two reads per re-run, both outside its runs.
    ASSERT_EQ(counter_.calls_at_read.size(), 2u * NOOFRERUNS);
    // Reads 0, 1, 2, 3 expect 0, 1, 1, 2 times the calls of a re-run: the end of one re-run and
    // the start of the next see the same count, so no call falls between them.
    for (int read = 0; read < 2 * NOOFRERUNS; ++read)
      EXPECT_EQ(counter_.calls_at_read[static_cast<size_t>(read)], (read + 1) / 2 * half.calls_per_rerun) << read;
    // The last call of the last run (no flags) is shown.
    EXPECT_EQ(
        workbench_.Window.DestinationEdit.Text,
        ToStdString(
            workbench_.Tests.BenchmarkTestSetArray[static_cast<size_t>(half.first_row + half.row_count - 1)].SourceString));
  }
}

// Forwards to the reference only in the last re-run, so the test makes one
// re-run of real calls per sub-benchmark instead of ten.
TMorvaneFunction forward_to = nullptr;
int64_t forward_from_call = 0;
void ReferenceInLastReRun(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                          TReplaceFlags Flags, ByteString& Result) {
  // The count goes on during the silent re-runs, and the comparison uses the value before the
  // increment, so the threshold is the index of the first forwarded call.
  if (calls++ >= forward_from_call) forward_to(S, OldPattern, NewPattern, Flags, Result);
}

TEST_F(Benchmark, DestinationEditShowsTheLastResultOfEachSubBenchmark) {
  forward_to = CorrectReplace;
  MorvaneFunction = ReferenceInLastReRun;

  forward_from_call = (NOOFRERUNS - 1) * kCallsPerReRun1;
  workbench_.Benchmark.SubBenchmark1();
  EXPECT_EQ(workbench_.Window.DestinationEdit.Text, "xxxaaabbbbbaaaaabbbbbaaaaabbbbb");

  // Without this reset the calls of the first sub-benchmark would count towards the second
  // threshold, and real calls would start too early.
  calls = 0;
  forward_from_call = (NOOFRERUNS - 1) * kCallsPerReRun2;
  workbench_.Benchmark.SubBenchmark2();
  const std::string source = ToStdString(workbench_.Tests.BenchmarkTestSetArray[53].SourceString);
  // The match begins after 15 characters and is 22 long; four characters replace it, so 246 - 22 +
  // 4 = 228.
  const std::string expected = source.substr(0, 15) + "dfgh" + source.substr(15 + 22);
  EXPECT_EQ(workbench_.Window.DestinationEdit.Text.size(), 228u);
  EXPECT_EQ(workbench_.Window.DestinationEdit.Text, expected);
}

struct ScoreCase {
  const char* what;
  int64_t frequency;
  std::vector<int64_t> durations;  // ticks of re-runs 1 to 10
  int32_t score1, score2;
};

void PrintTo(const ScoreCase& test, std::ostream* out) { *out << test.what; }

class Scores : public Benchmark, public ::testing::WithParamInterface<ScoreCase> {};

// The smallest of the ten durations counts, in seconds times 5000 for the first half and times 750
// for the second.
TEST_P(Scores, TheFastestReRunScaledAndRoundedHalfToEven) {
  const ScoreCase& score = GetParam();
  MorvaneFunction = DoNothing;
  workbench_.Benchmark.Frequency = score.frequency;
  counter_.durations = score.durations;
  EXPECT_EQ(workbench_.Benchmark.SubBenchmark1(), score.score1);
  EXPECT_EQ(workbench_.Benchmark.NoOfTicksArray, score.durations);
  // The first half used 20 reads, so the durations start again at their first entry and the second
  // half sees the same ten.
  EXPECT_EQ(workbench_.Benchmark.SubBenchmark2(), score.score2);
  EXPECT_EQ(workbench_.Benchmark.NoOfTicksArray, score.durations);
}

const int64_t kSecond = 1000000000, kTenth = kSecond / 10;
// 5 ticks at 10000 per second are 0.0005 s, giving 2.5 and 0.375, rounded to 2 and 0. 7 ticks give
// 3.5 and 0.525, rounded to 4 and 1. One tick at 300 per second gives 16.7 and 2.5, rounded to 17
// and 2. The halves show the rounding to even.
INSTANTIATE_TEST_SUITE_P(FakeCounter, Scores,
                         ::testing::Values(ScoreCase{"0.1 s", kSecond, std::vector<int64_t>(10, kTenth), 500, 75},
                                           ScoreCase{"2.5 and 0.375", 10000, std::vector<int64_t>(10, 5), 2, 0},
                                           ScoreCase{"3.5 and 0.525", 10000, std::vector<int64_t>(10, 7), 4, 1},
                                           ScoreCase{"16.7 and 2.5", 300, std::vector<int64_t>(10, 1), 17, 2},
                                           ScoreCase{"minimum in the middle",
                                                     kSecond,
                                                     {3 * kTenth, 2 * kTenth, kTenth, 9 * kTenth, kTenth, 2 * kTenth,
                                                      4 * kTenth, 5 * kTenth, 6 * kTenth, 7 * kTenth},
                                                     500,
                                                     75},
                                           ScoreCase{"minimum last",
                                                     kSecond,
                                                     {2 * kTenth, 2 * kTenth, 2 * kTenth, 2 * kTenth, 2 * kTenth,
                                                      2 * kTenth, 2 * kTenth, 2 * kTenth, 2 * kTenth, kTenth},
                                                     500,
                                                     75},
                                           ScoreCase{"minimum first",
                                                     kSecond,
                                                     {kTenth, 5 * kTenth, 5 * kTenth, 5 * kTenth, 5 * kTenth,
                                                      5 * kTenth, 5 * kTenth, 5 * kTenth, 5 * kTenth, 5 * kTenth},
                                                     500,
                                                     75},
                                           ScoreCase{"no time at all", kSecond, std::vector<int64_t>(10, 0), 0, 0}),
                         NameOf<ScoreCase>);

TEST_F(Benchmark, TheButtonWritesTheLineSortsAndAnalyses) {
  Workbench& workbench = workbench_;
  MorvaneFunction = DoNothing;
  const std::string name = "StringReplace_REF_PAS_1", digit(1, AlignmentDigit(DoNothing));
  workbench.Window.Report.Add(name + "\t0\t500\t80\t580");

  workbench.BenchmarkButtonClick();

  // The new total is 500 + 75 = 575, less than 580, so the line added last has been sorted to the
  // top.
  EXPECT_EQ(workbench.Window.Report.Lines(),
            (std::vector<std::string>{name + '\t' + digit + "\t500\t75\t575", name + "\t0\t500\t80\t580"}));
  EXPECT_EQ(workbench.Window.RuntimeEdit.Text, "575");
  EXPECT_EQ(workbench.Window.FunctionNameEdit.Text, name);  // the two lines were compared
  // 100 * 5 / 577.5 = 0.87, shown with one decimal.
  EXPECT_EQ(workbench.Window.MaxSpreadBenchPercentageEdit.Text, "0.9");
  EXPECT_EQ(workbench.Window.BenchmarkButtonCaption, "Benchmark");
  ASSERT_FALSE(view_.captions.empty());
  EXPECT_EQ(view_.captions.front(), "Running");
}

// FailureName uses these values as indices, so a new entry needs its name at the same position
// there.
enum class Fails { kContestantRaises, kContestantFaults, kCounterGoesBackwards, kCounterFails, kZeroFrequency };

class Failures : public Benchmark, public ::testing::WithParamInterface<Fails> {};

std::string FailureName(const ::testing::TestParamInfo<Fails>& info) {
  const char* const names[] = {"ContestantRaises", "ContestantFaults", "CounterGoesBackwards", "CounterFails",
                               "ZeroFrequency"};
  return names[static_cast<int>(info.param)];
}

TEST_P(Failures, GiveTheFailureLineAndTheNextBenchmarkStillRuns) {
  const std::string name = "StringReplace_REF_PAS_1";
  MorvaneFunction = DoNothing;
  switch (GetParam()) {
    case Fails::kContestantRaises:
      MorvaneFunction = ThrowingReplace;
      break;
    case Fails::kContestantFaults:
      MorvaneFunction = FaultingReplace;
      break;
    case Fails::kCounterGoesBackwards:
      // The fourth re-run ends one tick before it began.
      counter_.durations = {kTenth, kTenth, kTenth, -1};
      break;
    case Fails::kCounterFails:
      // Read 5 is the end of the third re-run, so the failure comes after calls have been made and
      // some timings taken.
      counter_.fail_at_read = 5;
      break;
    case Fails::kZeroFrequency:
      workbench_.Benchmark.Frequency = 0;
      break;
  }
  // Taken after the switch, because the report line carries the digit of the function that was
  // actually run.
  const std::string digit(1, AlignmentDigit(MorvaneFunction));
  workbench_.Window.RuntimeEdit.Text = "earlier";
  workbench_.Window.Report.Add("Other\t0\t1\t1\t30");
  workbench_.Window.Report.Add("Other\t0\t1\t1\t15");  // not re-sorted on failure

  workbench_.BenchmarkButtonClick();

  EXPECT_EQ(workbench_.Window.Report.Lines(), (std::vector<std::string>{"Other\t0\t1\t1\t30", "Other\t0\t1\t1\t15",
                                                                 name + '\t' + digit + "\tFailed\t9999\t9999"}));
  EXPECT_EQ(workbench_.Window.RuntimeEdit.Text, "earlier");
  EXPECT_EQ(workbench_.Window.BenchmarkButtonCaption, "Benchmark");
  EXPECT_TRUE(workbench_.Window.FunctionNameEdit.Text.empty());  // no analysis ran

  MorvaneFunction = DoNothing;
  workbench_.Benchmark.Frequency = kSecond;
  // Clears a planned read failure and the count of reads as well; a contestant that raised left
  // the counter between a start and its end.
  counter_.Restart({kTenth});
  workbench_.BenchmarkButtonClick();
  EXPECT_EQ(workbench_.Window.RuntimeEdit.Text, "575");
  // This time the sort runs over all lines: 15, 30, 575 and then the failure line, whose last cell
  // 9999 is an ordinary number to it.
  EXPECT_EQ(workbench_.Window.Report.Lines(),
            (std::vector<std::string>{"Other\t0\t1\t1\t15", "Other\t0\t1\t1\t30",
                                      name + '\t' + std::string(1, AlignmentDigit(DoNothing)) + "\t500\t75\t575",
                                      name + '\t' + digit + "\tFailed\t9999\t9999"}));
}

INSTANTIATE_TEST_SUITE_P(Benchmark, Failures,
                         ::testing::Values(Fails::kContestantRaises, Fails::kContestantFaults,
                                           Fails::kCounterGoesBackwards, Fails::kCounterFails, Fails::kZeroFrequency),
                         FailureName);

// Called directly, the sub-benchmarks let the exceptions through with their messages; behind the
// button the same errors end in a failure line.
TEST_F(Benchmark, SubBenchmarksRaiseTheCounterFailures) {
  MorvaneFunction = DoNothing;
  counter_.durations = {kTenth, -1};
  try {
    workbench_.Benchmark.SubBenchmark1();
    ADD_FAILURE() << "a backwards counter gave a score";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Tick counter wrapped around");
  }
  counter_.Restart({kTenth});
  // Set after Restart, which would otherwise put it back to -1.
  counter_.fail_at_read = 0;
  try {
    workbench_.Benchmark.SubBenchmark2();
    ADD_FAILURE() << "a failing counter gave a score";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "QueryPerformanceCounter failed");
  }
}

// A line that is not a benchmark line stops the sort after this benchmark's
// line was written, so both lines of the contestant stand in the Report.
// A validation line above: the benchmark line goes in below it, and no
// failure line follows.
TEST_F(Benchmark, AValidationLineStaysAboveTheBenchmarkLineAndNoFailureLineFollows) {
  MorvaneFunction = DoNothing;
  const std::string name = "StringReplace_REF_PAS_1", digit(1, AlignmentDigit(DoNothing));
  workbench_.Window.Report.Add(name + "\t0\tPassed");
  workbench_.BenchmarkButtonClick();
  // "Passed" is no number, so the sort keeps that line in place and the new result stays below it.
  EXPECT_EQ(workbench_.Window.Report.Lines(),
            (std::vector<std::string>{name + "\t0\tPassed", name + '\t' + digit + "\t500\t75\t575"}));
  EXPECT_EQ(workbench_.Window.RuntimeEdit.Text, "575");
  EXPECT_EQ(workbench_.Window.BenchmarkButtonCaption, "Benchmark");
}

}  // namespace

}  // namespace morvane
