/*
 * Feeds the Statistics window a hand-made run of two benchmarks, one stable and one not, and
 * checks the table cells and heading text it produces.
 */
#include "ui/statistics_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTableWidget>

namespace morvane {
namespace {

TEST(StatisticsWindow, ShowsWhatWasRedoneAndWhyAResultIsUnstable) {
  RunRecord run;
  run.Kind = TRunKind::Benchmark;
  run.SlowPhaseShare = 0.25;
  BenchmarkRecord calm;
  calm.Name = "Calm";
  calm.Sub1.Redone = 2;
  calm.Sub2.Redone = 1;
  // Copied before the name and stability are set, so both records carry the same re-run counts.
  BenchmarkRecord exhausted = calm;
  exhausted.Name = "Exhausted";
  exhausted.Stability.Unstable = true;
  exhausted.Stability.Cause = "sub-benchmark 1 accepted 4 of 10 re-runs within its budget of 30 (26 slow phase)";
  run.Benchmarks = {calm, exhausted};
  TStatisticsWindow window(nullptr);
  window.ShowRun(&run);
  const QTableWidget& table = *window.Table();
  ASSERT_EQ(table.rowCount(), 2);
  // Looks a column up by its heading, so the checks don't depend on column order; -1 means no
  // column has that heading.
  const auto column = [&](const char* heading) {
    for (int c = 0; c < table.columnCount(); ++c)
      if (table.horizontalHeaderItem(c)->text() == heading) return c;
    return -1;
  };
  ASSERT_GE(column("Redone"), 0);
  // Re-runs of both sub-benchmarks are added up: 2 + 1 = 3.
  EXPECT_EQ(table.item(0, column("Redone"))->text(), "3");
  EXPECT_EQ(table.item(0, column("Stability"))->text(), "stable");
  EXPECT_EQ(table.item(1, column("Stability"))->text(), "unstable: " + QString::fromStdString(exhausted.Stability.Cause));
  const QLabel* heading = window.findChild<QLabel*>();
  ASSERT_NE(heading, nullptr);
  EXPECT_TRUE(heading->text().contains("slow phases in 25 % of the timing")) << heading->text().toStdString();
}

}  // namespace
}  // namespace morvane
