/*
 * Feeds hand-made benchmark rows to TrendsOf and checks the series that come out: one for each
 * machine, with one point for each run, however many results the run has. The rows of the two
 * machines are interleaved, so grouping cannot rely on neighbours.
 */
#include <gtest/gtest.h>

#include "history/trend.h"

namespace morvane {
namespace {

// The run number also serves as the day, so it must stay between 1 and 9. No total means a failed
// result, and no library digest means a built-in one.
StoredBenchmark Benchmark(int64_t run, const std::string& machine, std::optional<int64_t> total,
                          const std::string& library = "", std::optional<double> low = std::nullopt,
                          std::optional<double> high = std::nullopt) {
  StoredBenchmark benchmark;
  benchmark.RunId = run;
  benchmark.TimeUtc = "2026-01-0" + std::to_string(run) + "T00:00:00Z";
  benchmark.Machine = machine;
  benchmark.Build = "2.0.2 libc";
  benchmark.Result.Kind = "benchmark";
  benchmark.Result.Name = "X";
  benchmark.Result.Verdict = total ? "Measured" : "Failed";
  benchmark.Result.Total = total;
  benchmark.Result.TotalMinimum = low;
  benchmark.Result.TotalMaximum = high;
  benchmark.Result.Origin = library.empty() ? "built in" : "/lib/x.so";
  benchmark.Result.LibrarySha256 = library;
  return benchmark;
}

TEST(Trend, EachMachineHasItsSeriesEachRunOnePointAndLibraryChangesAreMarked) {
  const std::vector<StoredBenchmark> benchmarks = {
      Benchmark(1, "a", 100, "aaaa", 101, 110),
      Benchmark(2, "b", 300),
      // A run with --repeat: three Benchmark Alls, one failed.
      Benchmark(3, "a", 90, "aaaa", 92, 95), Benchmark(3, "a", 80, "aaaa", 85, 99), Benchmark(3, "a", std::nullopt, "aaaa"),
      Benchmark(4, "a", 70, "bbbb", 71, 72),
      Benchmark(5, "a", std::nullopt, "bbbb"),
      Benchmark(6, "b", 310),
  };
  const std::vector<ContestantTrend> trends = TrendsOf(benchmarks);
  ASSERT_EQ(trends.size(), 2u);
  EXPECT_EQ(trends[0].Machine, "a");
  EXPECT_EQ(trends[1].Machine, "b");
  const std::vector<TrendPoint>& a = trends[0].Points;
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].Total, 100);
  EXPECT_EQ(a[0].Low, 101);
  EXPECT_EQ(a[0].High, 110);
  EXPECT_EQ(a[1].RunId, 3);
  EXPECT_EQ(a[1].Measured, 2);
  EXPECT_EQ(a[1].Failed, 1);
  EXPECT_EQ(a[1].Total, 85);  // the median of 90 and 80
  // The range spans the measured repeats: the lower of 92 and 85, the higher of 95 and 99. The
  // failed one adds nothing to it.
  EXPECT_EQ(a[1].Low, 85);
  EXPECT_EQ(a[1].High, 99);
  EXPECT_FALSE(a[1].LibraryChanged);
  EXPECT_TRUE(a[2].LibraryChanged);
  EXPECT_EQ(a[2].Library, "bbbb");
  // A run in which all failed still gets its point, without a total.
  EXPECT_FALSE(a[3].Total);
  EXPECT_FALSE(a[3].LibraryChanged);
  const std::vector<TrendPoint>& b = trends[1].Points;
  ASSERT_EQ(b.size(), 2u);
  // Without re-runs the range is the total itself.
  EXPECT_EQ(b[0].Low, 300);
  EXPECT_EQ(b[0].High, 300);
  // With no digest to show, the origin stands in for the library.
  EXPECT_EQ(b[1].Library, "built in");
  EXPECT_FALSE(b[1].LibraryChanged);
}

}  // namespace
}  // namespace morvane
