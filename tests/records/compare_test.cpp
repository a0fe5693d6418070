/*
 * Checks the comparison of two sets of benchmark runs, from the statistics up to the printed text.
 * Plain totals go through Runs into per-run results, CompareRuns turns both sides into one line
 * per name, and the summary, the table and the slower-than filter read those lines. A verdict of
 * faster or slower needs enough runs, a significant rank test and a change above the threshold,
 * and the cases below make these conditions fail separately. The expected numbers are small enough
 * to work out by hand.
 */
#include "records/compare.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/errors.h"

namespace morvane {
namespace {

TEST(MannWhitneyU, MatchesHandComputedValues) {
  struct Case {
    const char* what;
    std::vector<double> first, second;
    double u, p;
  };
  // U counts the pairs in which the first sample's value is the larger, a tie counting one half.
  // Ten above ten therefore gives 10 * 10 = 100, and three equal values a side give 9 * 0.5 = 4.5.
  const Case cases[] = {
      // Exact: the one arrangement of ten with U = 0 is 1 of C(10, 5) = 252, both tails.
      {"five below five", {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 0, 2.0 / 252},
      {"three below three", {1, 2, 3}, {4, 5, 6}, 0, 2.0 / 20},
      {"ten above ten", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 100,
       2.0 / 184756},
      // Ranks 1, 3, 5 give U = 3; of the 20 arrangements 7 have U <= 3.
      {"interleaved", {1, 3, 5}, {2, 4, 6}, 3, 2 * 7.0 / 20},
      // Ties: mid-ranks 1, 3, 3, 5.5 give U = 2.5; the variance 16/12 (9 - 30/56) and the continuity
      // correction give z = 1.48835 and p = 0.136658.
      {"ties", {1, 2, 2, 3}, {2, 3, 4, 5}, 2.5, 0.13665824773814753},
      {"all equal", {5, 5, 5}, {5, 5, 5}, 4.5, 1.0},
  };
  for (const Case& c : cases) {
    const UTestResult result = MannWhitneyU(c.first, c.second);
    EXPECT_DOUBLE_EQ(result.U, c.u) << c.what;
    EXPECT_NEAR(result.P, c.p, 1e-9) << c.what;
  }
}

TEST(MannWhitneyU, IsSymmetricInItsSamples) {
  const std::vector<double> a = {3, 1, 4, 1, 5, 9, 2, 6}, b = {5, 3, 5, 8, 9, 7, 9, 3};
  EXPECT_NEAR(MannWhitneyU(a, b).P, MannWhitneyU(b, a).P, 1e-12);
  // Each of the 8 * 8 = 64 pairs counts for one order or the other, and a tie gives half to both,
  // so the two U values must add up to 64.
  EXPECT_DOUBLE_EQ(MannWhitneyU(a, b).U + MannWhitneyU(b, a).U, 64);
}

// The runs of one side: totals[k] is each contestant's total in run k.
std::vector<ComparedRun> Runs(const std::map<std::string, std::vector<double>>& totals) {
  std::vector<ComparedRun> runs;
  for (const auto& [name, values] : totals) {
    // Grows to the longest list; a contestant with fewer totals is simply absent from the later
    // runs.
    if (runs.size() < values.size()) runs.resize(values.size());
    // Turns the lists by name into lists by run. A negative total sets the failed flag and is
    // stored as 0, so -1 never enters a run as a time.
    for (size_t k = 0; k < values.size(); ++k) runs[k].push_back({name, values[k] < 0, values[k] < 0 ? 0 : values[k]});
  }
  return runs;
}

std::map<std::string, ComparisonLine> ByName(const std::vector<ComparisonLine>& lines) {
  std::map<std::string, ComparisonLine> by_name;
  // A repeated name would overwrite the earlier line, so the tests check the number of lines
  // before they look any up.
  for (const ComparisonLine& line : lines) by_name[line.Name] = line;
  return by_name;
}

TEST(CompareRuns, OverRepeatsOnlyASignificantChangeAboveTheThresholdCounts) {
  // A total of -1 is a failed run.
  const std::vector<ComparedRun> old_runs = Runs({{"Steady", {100, 101, 99, 100.2, 100.5}},
                                                  {"Slower", {100, 101, 99, 100.2, 100.5}},
                                                  {"Faster", {100, 101, 99, 100.2, 100.5}},
                                                  {"Noisy", {90, 110, 100, 95, 105}},
                                                  {"Broken", {70, 70, 70, 70, 70}},
                                                  {"Gone", {50, 50, 50, 50, 50}},
                                                  {"Unclear", {95, 95, 96, 96, 96}}});
  const std::vector<ComparedRun> new_runs = Runs({{"Steady", {101, 102, 100, 101.2, 101.5}},  // 1 %, apart
                                                  {"Slower", {110, 111, 109, 110.2, 110.5}},  // 10 %, apart
                                                  {"Faster", {95, 96, 94, 95.2, 95.5}},       // -5 %, apart
                                                  {"Noisy", {99, 121, 110, 104, 115}},      // 10 %, overlapping
                                                  {"Broken", {70, 70, -1, 70, 70}},
                                                  {"New", {40, 40, 40, 40, 40}},
                                                  // +3.1 % and p below 0.05, but whole totals tie:
                                                  // the interval holds no change.
                                                  {"Unclear", {96, 96, 99, 99, 99}}});
  const std::vector<ComparisonLine> lines = CompareRuns(old_runs, new_runs, CompareOptions{});
  // Seven names from the old side plus "New".
  ASSERT_EQ(lines.size(), 8u);
  std::map<std::string, ComparisonLine> by_name = ByName(lines);
  EXPECT_EQ(by_name["Unclear"].Verdict, "same");
  // The medians are 96 and 99 and U is 3 of 25, which with the tie correction gives p of about
  // 0.04. The test alone would call this slower.
  EXPECT_LT(by_name["Unclear"].P, 0.05);
  // Both sides contain 96, so a resample can have the same median on each side, a ratio of exactly
  // 1.
  EXPECT_DOUBLE_EQ(by_name["Unclear"].Change.Low, 1.0);
  EXPECT_EQ(by_name["Steady"].Verdict, "same");
  EXPECT_TRUE(by_name["Steady"].Tested);
  EXPECT_EQ(by_name["Slower"].Verdict, "slower");
  EXPECT_NEAR(by_name["Slower"].P, 2.0 / 252, 1e-12);  // five below five
  EXPECT_DOUBLE_EQ(by_name["Slower"].Change.Ratio, 110.2 / 100.2);  // of the medians
  // Holds whatever the resampling draws: the smallest new total over the largest old one is 109 /
  // 101, about 1.079.
  EXPECT_GT(by_name["Slower"].Change.Low, 1.05);
  EXPECT_EQ(by_name["Faster"].Verdict, "faster");
  EXPECT_EQ(by_name["Noisy"].Verdict, "same");
  EXPECT_GT(by_name["Noisy"].P, 0.05);
  EXPECT_LT(by_name["Noisy"].Change.Low, 1.0) << "the interval of an overlapping change holds no change";
  // One failed run in five is enough, although the other four totals are unchanged.
  EXPECT_EQ(by_name["Broken"].Verdict, "failed");
  EXPECT_EQ(by_name["Gone"].Verdict, "only in old");
  EXPECT_EQ(by_name["New"].Verdict, "only in new");
  EXPECT_EQ(ComparisonSummary(lines, 5, 5),
            "8 compared over 5 and 5 runs: 1 faster, 1 slower, 3 same, 1 failed, 1 only in old, 1 only in new");

  // The limit is in percent. "Slower" is up by 110.2 / 100.2, about 9.98 %, so it passes 5 here
  // and not 10.5 below. "Noisy" is up 10 % by its medians but stays out, as its verdict is "same".
  const std::vector<const ComparisonLine*> slower = SlowerThan(lines, 5);
  ASSERT_EQ(slower.size(), 1u);
  EXPECT_EQ(slower[0]->Name, "Slower");
  EXPECT_TRUE(SlowerThan(lines, 10.5).empty());
}

TEST(CompareRuns, ASingleRunOrTwoGetTheirRatioAndNeverAVerdict) {
  for (const size_t runs : {1u, 2u}) {
    std::map<std::string, std::vector<double>> before{{"A", {}}}, after{{"A", {}}};
    for (size_t k = 0; k < runs; ++k) {
      before["A"].push_back(100);
      after["A"].push_back(150);  // 50 % slower in every run: still no verdict
    }
    // Only the old side is short here; five new runs don't make up for it. The call further down
    // has both sides short.
    const std::vector<ComparisonLine> lines = CompareRuns(Runs(before), Runs({{"A", {150, 151, 149, 150, 150}}}),
                                                          CompareOptions{});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Verdict, "needs repeats") << runs;
    EXPECT_FALSE(lines[0].Tested);
    // The ratio is still available without a verdict: the new median is 150 against 100.
    EXPECT_DOUBLE_EQ(lines[0].NewTotal / lines[0].OldTotal, 1.5);
    EXPECT_TRUE(SlowerThan(lines, 1).empty());
    const std::vector<ComparisonLine> single = CompareRuns(Runs(before), Runs(after), CompareOptions{});
    EXPECT_EQ(single[0].Verdict, "needs repeats");
    EXPECT_NE(ComparisonSummary(single, runs, runs).find("1 without a verdict (a verdict needs 3 or more runs"),
              std::string::npos)
        << ComparisonSummary(single, runs, runs);
  }
}

TEST(CompareRuns, ThreeRunsASideCannotBeSignificant) {
  // 10 % apart in every run with an interval clear of no change; but of the
  // 20 orders of six runs two are this extreme, p = 0.1.
  const std::vector<ComparisonLine> lines =
      CompareRuns(Runs({{"A", {100, 101, 102}}}), Runs({{"A", {110, 111, 112}}}), CompareOptions{});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].Tested);
  // The lowest ratio a resample can reach is 110 / 102, about 1.078, so the interval alone would
  // allow a verdict.
  EXPECT_GT(lines[0].Change.Low, 1.05);
  EXPECT_NEAR(lines[0].P, 0.1, 1e-12);
  // The rank test decides: 0.1 is the smallest two-sided p that three runs a side can reach.
  EXPECT_EQ(lines[0].Verdict, "same");
}

TEST(CompareRuns, TheFirstResultOfANameInARunCounts) {
  const std::vector<ComparedRun> runs = {{{"A", false, 100}, {"A", false, 500}}, {{"A", false, 100}},
                                         {{"A", false, 100}}};
  const std::vector<ComparisonLine> lines = CompareRuns(runs, runs, CompareOptions{});
  ASSERT_EQ(lines.size(), 1u);
  // Three runs, not four results: the second "A" of the first run adds no sample.
  EXPECT_EQ(lines[0].OldRuns, 3u);
  EXPECT_DOUBLE_EQ(lines[0].OldTotal, 100);
  EXPECT_EQ(lines[0].Verdict, "same");
}

TEST(BootstrapRatioOfMedians, BracketsTheRatioAndKnowsWhenThereIsNoSpread) {
  // Resampling equal values gives the same median each time, so the interval shrinks to the single
  // point 110 / 100.
  const RatioInterval flat = BootstrapRatioOfMedians({100, 100, 100}, {110, 110, 110});
  EXPECT_DOUBLE_EQ(flat.Ratio, 1.1);
  EXPECT_DOUBLE_EQ(flat.Low, 1.1);
  EXPECT_DOUBLE_EQ(flat.High, 1.1);

  const std::vector<double> a = {98, 100, 102, 99, 101}, b = {103, 105, 107, 104, 106};
  const RatioInterval spread = BootstrapRatioOfMedians(a, b);
  EXPECT_DOUBLE_EQ(spread.Ratio, 1.05);
  EXPECT_LT(spread.Low, spread.Ratio);
  EXPECT_GT(spread.High, spread.Ratio);
  EXPECT_GT(spread.Low, 1.0) << "samples apart: the interval excludes no change";
  // The most extreme resample: the smallest of b over the largest of a.
  EXPECT_GE(spread.Low, 103.0 / 102);
  // The opposite extreme: the largest of b over the smallest of a.
  EXPECT_LE(spread.High, 107.0 / 98);
  const RatioInterval again = BootstrapRatioOfMedians(a, b);
  // Compared exactly, not within a tolerance: the same samples must give the same interval on each
  // call, or a verdict near the threshold could change between calls.
  EXPECT_EQ(again.Low, spread.Low);
  EXPECT_EQ(again.High, spread.High);
}

// Each name once, old run's order first, then what only the new run has; the
// table shows names from edited files without their control bytes.
TEST(CompareRuns, TakesEachNameOnceAndShowsItWithoutControlBytes) {
  const ComparedRun old_run = {{"A", false, 100}, {"B\x1b[2J", false, 100}, {"A", false, 120}};
  const ComparedRun new_run = {{"C", false, 90}, {"A", false, 100}, {"C", false, 80}};
  const std::vector<ComparisonLine> lines = CompareRuns({old_run}, {new_run}, CompareOptions{});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Name, "A");
  // The first "A" of the old run counts; its later 120 neither replaces the 100 nor is averaged
  // with it.
  EXPECT_DOUBLE_EQ(lines[0].OldTotal, 100);
  EXPECT_EQ(lines[0].Verdict, "needs repeats");
  EXPECT_EQ(lines[1].Verdict, "only in old");
  EXPECT_EQ(lines[2].Name, "C");
  // Likewise 90, the first "C", and not 80.
  EXPECT_EQ(lines[2].NewTotal, 90);
  const std::string table = FormatComparison(lines);
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  // The escape byte appears as four visible characters, so printing the table can't send the
  // terminal a command to clear the screen.
  EXPECT_NE(table.find("B\\x1B[2J"), std::string::npos) << table;
}

TEST(EscapeControlBytes, WritesControlBytesAsEscapes) {
  // Tab, carriage return and line feed get their short names, other control bytes two upper-case
  // hex digits. The last two bytes, a UTF-8 letter, pass through unchanged.
  EXPECT_EQ(EscapeControlBytes("a\tb\r\n\x1b\x7f\x01\xc3\xa9"), "a\\tb\\r\\n\\x1B\\x7F\\x01\xc3\xa9");
  // With true, line feeds stay real line breaks while other control bytes are still escaped.
  EXPECT_EQ(EscapeControlBytes("one\ntwo\x1b", true), "one\ntwo\\x1B");
}

}  // namespace
}  // namespace morvane
