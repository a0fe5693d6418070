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
  EXPECT_DOUBLE_EQ(MannWhitneyU(a, b).U + MannWhitneyU(b, a).U, 64);
}

std::vector<double> Around(double centre, double step) {
  std::vector<double> samples;
  for (int i = -5; i < 5; ++i) samples.push_back(centre + i * step);
  return samples;
}

TEST(CompareRuns, OnlyASignificantChangeAboveTheThresholdIsFasterOrSlower) {
  const std::vector<ComparedResult> old_run = {
      {"Steady", false, 100, Around(100, 0.1)},
      {"Slower", false, 100, Around(100, 0.1)},
      {"Noisy", false, 100, Around(100, 5)},
      {"Gone", false, 50, {}},
      {"Broken", false, 70, Around(70, 0.1)},
  };
  const std::vector<ComparedResult> new_run = {
      {"Steady", false, 101, Around(101, 0.1)},   // 1 %: below the threshold
      {"Slower", false, 110, Around(110, 0.1)},   // 10 %, samples apart
      {"Noisy", false, 110, Around(110, 5)},      // 10 %, samples overlap
      {"Broken", true, 0, {}},
      {"New", false, 40, {}},
  };
  const std::vector<ComparisonLine> lines = CompareRuns(old_run, new_run, CompareOptions{});
  std::map<std::string, ComparisonLine> by_name;
  for (const ComparisonLine& line : lines) by_name[line.Name] = line;
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(by_name["Steady"].Verdict, "same");
  EXPECT_EQ(by_name["Slower"].Verdict, "slower");
  EXPECT_LT(by_name["Slower"].P, 0.001);
  EXPECT_EQ(by_name["Noisy"].Verdict, "same");
  EXPECT_GT(by_name["Noisy"].P, 0.05);
  EXPECT_EQ(by_name["Gone"].Verdict, "only in old");
  EXPECT_EQ(by_name["New"].Verdict, "only in new");
  EXPECT_EQ(by_name["Broken"].Verdict, "failed");
}

TEST(CompareRuns, WithoutSamplesTheThresholdAloneJudges) {
  const std::vector<ComparedResult> old_run = {{"A", false, 100, {}}, {"B", false, 100, {}}};
  const std::vector<ComparedResult> new_run = {{"A", false, 97, {}}, {"B", false, 101, {}}};
  const std::vector<ComparisonLine> lines = CompareRuns(old_run, new_run, CompareOptions{});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Verdict, "faster");
  EXPECT_TRUE(lines[0].JudgedOnThresholdAlone);
  EXPECT_EQ(lines[1].Verdict, "same");
  CompareOptions strict;
  strict.ThresholdPercent = 5;
  EXPECT_EQ(CompareRuns(old_run, new_run, strict)[0].Verdict, "same");
}

// Each name once, old run's order first, then what only the new run has; the
// table shows names from edited files without their control bytes.
TEST(CompareRuns, TakesEachNameOnceAndShowsItWithoutControlBytes) {
  const std::vector<ComparedResult> old_run = {
      {"A", false, 100, {}}, {"B\x1b[2J", false, 100, {}}, {"A", false, 120, {}}};
  const std::vector<ComparedResult> new_run = {{"C", false, 90, {}}, {"A", false, 100, {}}, {"C", false, 80, {}}};
  const std::vector<ComparisonLine> lines = CompareRuns(old_run, new_run, CompareOptions{});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Name, "A");
  EXPECT_EQ(lines[0].Verdict, "same");
  EXPECT_EQ(lines[1].Verdict, "only in old");
  EXPECT_EQ(lines[2].Name, "C");
  EXPECT_EQ(lines[2].NewTotal, 90);
  const std::string table = FormatComparison(lines);
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_NE(table.find("B\\x1B[2J"), std::string::npos) << table;
}

TEST(EscapeControlBytes, WritesControlBytesAsEscapes) {
  EXPECT_EQ(EscapeControlBytes("a\tb\r\n\x1b\x7f\x01\xc3\xa9"), "a\\tb\\r\\n\\x1B\\x7F\\x01\xc3\xa9");
  EXPECT_EQ(EscapeControlBytes("one\ntwo\x1b", true), "one\ntwo\\x1B");
}

}  // namespace
}  // namespace morvane
