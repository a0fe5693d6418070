// The breakdown by row and the cost-against-size curves.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "contestants/reference/reference.h"
#include "contestants/wep/wep.h"
#include "harness/row_timing.h"
#include "harness/scaling.h"
#include "harness/size_fit.h"
#include "platform/fault_guard.h"
#include "platform/runtime.h"

namespace morvane {
namespace {

// Times follow 3 * size^power, so the fit must return the power whatever the constant factor. Ten
// sizes, each four times the one before, run from 64 bytes to 16 MiB; over such a range 10 % noise
// moves the slope by less than 0.05.
TEST(FitExponent, RecoversThePowerOfSyntheticTimings) {
  struct Case {
    const char* what;
    double power, noise, tolerance;
  };
  for (const Case& c : {Case{"linear", 1, 0, 1e-9}, Case{"quadratic", 2, 0, 1e-9}, Case{"linear, noisy", 1, 0.1, 0.05},
                        Case{"quadratic, noisy", 2, 0.1, 0.05}}) {
    std::vector<double> sizes, times;
    for (int k = 0; k < 10; ++k) {
      const double size = 64 * std::pow(4, k);
      sizes.push_back(size);
      // Alternating noise of +-noise, as a run on a busy machine gives.
      times.push_back(3 * std::pow(size, c.power) * (1 + (k % 2 ? c.noise : -c.noise)));
    }
    EXPECT_NEAR(FitExponent(sizes, times), c.power, c.tolerance) << c.what;
  }
  // One point, or several at the same size, defines no slope; the fit answers 0 instead of
  // dividing by zero.
  EXPECT_EQ(FitExponent({64}, {1}), 0);
  EXPECT_EQ(FitExponent({64, 64}, {1, 2}), 0);
}

// Fails for half of the flag combinations and succeeds for the rest, so one contestant yields both
// timed and missing entries.
void Broken(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags flags, ByteString&) {
  if (flags & rfIgnoreCase) throw Exception("broken under ignore-case");
}

// NsPerCall holds one entry per row and flag combination, at row * 4 + flags, and inside an entry
// one time per contestant in the order selected. Row 53 with flags 3 is thus entry 215, the last.
TEST(TimeRows, NamesEveryRowAndContestantAndSumsTheRowMinima) {
  InstallFaultGuard();
  const ContestantRegistry registry({{"Reference", StringReplaceRef, "portable", ""},
                                     {"Wep18", StringReplace_WEP_IA32_18, "IA32", ""},
                                     {"Broken", Broken, "portable", ""}});
  const std::vector<TTestSet> rows = BenchmarkRowsAsCreated();
  ASSERT_EQ(rows.size(), 54u);
  const RowTimingTable table = TimeRows(registry, {0, 1, 2}, rows, RowTimingOptions{2, 20000}, nullptr);
  ASSERT_EQ(table.Rows(), 54);
  ASSERT_EQ(table.Shapes.size(), 54u);
  EXPECT_EQ(table.Shapes[53].SourceLength, ToStdString(rows[53].SourceString).size());
  double sum_of_minima = 0;
  for (size_t entry = 0; entry < table.NsPerCall.size(); ++entry) {
    const std::vector<double>& times = table.NsPerCall[entry];
    EXPECT_GT(times[0], 0);
    EXPECT_GT(times[1], 0);
    // A contestant that throws gets NaN for that entry, and its failure leaves the times of the
    // others in place. entry % 4 recovers the flags.
    EXPECT_EQ(std::isnan(times[2]), (entry % 4 & rfIgnoreCase) != 0) << entry;
    // fmin ignores a NaN operand, so the entries where Broken failed still have a minimum.
    // std::min would give a result that depends on the argument order.
    const double minimum = std::fmin(std::fmin(times[0], times[1]), times[2]);
    sum_of_minima += minimum;
    EXPECT_EQ(table.NsPerCall[entry][static_cast<size_t>(table.Fastest(entry))], minimum) << entry;
  }
  EXPECT_DOUBLE_EQ(table.BestOfEachRow(), sum_of_minima);
  // One missing entry makes the whole sum NaN, so a contestant that failed somewhere cannot look
  // faster for having skipped work.
  EXPECT_TRUE(std::isnan(table.Sum(2)));
  const std::string text = FormatRowTable(table);
  for (const char* name : {"Reference", "Wep18", "Broken", "best of each row"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
  // Pins the column widths as well: row 53 with both flags set must start a line of its own.
  EXPECT_NE(text.find("\n 53     3"), std::string::npos) << "the last row and flags";
}

TEST(DescribeRow, CountsTheMatchesAReplaceAllWouldReplace) {
  struct Case {
    const char* source;
    const char* pattern;
    int matches, ignoring_case;
  };
  // Matches do not overlap: "aaaa" holds "aa" twice, not three times, and "aaa" holds it once.
  // "AbABab" has one exact "ab" at its end and three when case is ignored. An empty pattern counts
  // as no match.
  const Case cases[] = {
      {"abcabc", "bc", 2, 2},  {"aaaa", "aa", 2, 2},  {"aaa", "aa", 1, 1},
      {"AbABab", "ab", 1, 3},  {"abc", "", 0, 0},     {"", "ab", 0, 0},
  };
  for (const Case& c : cases) {
    TTestSet row;
    row.SourceString = FromStdString(c.source);
    row.SearchString = FromStdString(c.pattern);
    const RowShape shape = DescribeRow(row);
    EXPECT_EQ(shape.SourceLength, static_cast<int64_t>(std::strlen(c.source))) << c.source;
    EXPECT_EQ(shape.PatternLength, static_cast<int64_t>(std::strlen(c.pattern))) << c.source;
    EXPECT_EQ(shape.Matches, c.matches) << c.source << " / " << c.pattern;
    EXPECT_EQ(shape.MatchesIgnoringCase, c.ignoring_case) << c.source << " / " << c.pattern;
  }
}

TEST(ScalingCases, HaveTheirLengthAndTheirMatches) {
  for (const int64_t length : {int64_t{64}, int64_t{4096}, int64_t{1} << 20}) {
    for (const ScalingShape shape : {ScalingShape::NoMatch, ScalingShape::OneMatchPerKiB, ScalingShape::Dense}) {
      const ScalingCase c = MakeScalingCase(shape, length);
      ASSERT_EQ(static_cast<int64_t>(c.Source.size()), length);
      size_t matches = 0;
      // Resumes after the whole match, which counts as a replace-all would.
      for (size_t at = c.Source.find(c.Pattern); at != std::string::npos; at = c.Source.find(c.Pattern, at + c.Pattern.size()))
        ++matches;
      // Integer division matters at the smallest length: 64 / 1024 gives no match for the per-KiB
      // shape, while the dense shape has 64 / 4 = 16. At 4096 the counts are 4 and 1024.
      const size_t expected = shape == ScalingShape::NoMatch          ? 0
                              : shape == ScalingShape::OneMatchPerKiB ? static_cast<size_t>(length / 1024)
                                                                      : static_cast<size_t>(length / 4);
      EXPECT_EQ(matches, expected) << ScalingShapeName(shape) << " " << length;
    }
  }
  EXPECT_THROW(ParseScalingShape("sparse"), Exception);
  EXPECT_EQ(ParseScalingShape("per-kib"), ScalingShape::OneMatchPerKiB);
}

// Spins for (length / 128)^2 microseconds: quadratic, and slow past a few KiB.
void Quadratic(const ByteString& S, const ByteString&, const ByteString&, TReplaceFlags, ByteString& Result) {
  // 4096 bytes give 32 units and so 1024 microseconds; four times the length costs sixteen times
  // as much.
  const double units = static_cast<double>(S.Length()) / 128;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double, std::micro>(units * units);
  // Spins instead of sleeping, because a sleep may overrun by far more than the short times wanted
  // at small lengths.
  while (std::chrono::steady_clock::now() < end) {
  }
  Result = S;
}

TEST(MeasureScaling, StopsAContestantAtTheBudgetAndFitsItsGrowth) {
  InstallFaultGuard();
  const ContestantRegistry registry({{"Wep18", StringReplace_WEP_IA32_18, "IA32", ""},
                                     {"Quadratic", Quadratic, "portable", ""}});
  ScalingOptions options;
  options.MaxLength = 64 << 10;
  options.BudgetSeconds = 0.005;
  options.Shapes = {ScalingShape::Dense};
  options.Batches = 3;  // the fastest of three, so one preemption does not decide
  options.MinBatchNs = 100000;
  const ScalingTable table = MeasureScaling(registry, {0, 1}, options, nullptr);
  // The memcpy baseline comes first, so the contestant selected at position i has its curve at i +
  // 1.
  ASSERT_EQ(table.Curves.size(), 3u);
  EXPECT_EQ(table.Curves[0].Name, "memcpy");
  const ScalingCurve& linear = table.Curves[1];
  const ScalingCurve& quadratic = table.Curves[2];
  EXPECT_EQ(linear.Lengths.size(), 6u);  // 64 to 64 KiB
  // Zero means the curve ran to MaxLength without being stopped.
  EXPECT_EQ(linear.StoppedBefore, 0);
  // 4 KiB takes 1 ms; 16 KiB would take 16 ms, past the budget.
  EXPECT_EQ(quadratic.StoppedBefore, 16 << 10) << quadratic.StopReason;
  // Only the four lengths from 64 to 4096 were measured. At 64 bytes the spin lasts 0.25
  // microseconds, where the clock reads and the call itself weigh in, hence the wide tolerance.
  EXPECT_NEAR(quadratic.Exponent, 2, 0.2);
  EXPECT_NE(FormatScaling(table).find("stopped before 16384 bytes"), std::string::npos);
}

}  // namespace
}  // namespace morvane
