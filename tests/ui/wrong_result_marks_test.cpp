// A benchmark whose results were wrong is timed like any other, so the
// charts and the Statistics window show it, marked.
#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QChart>
#include <QTableWidget>
#include <memory>

#include "ui/charts.h"
#include "ui/statistics_window.h"

namespace morvane {
namespace {

// Both records get identical scores and ticks, and only the second is given a wrong row and flags,
// so the first serves as the unmarked control in both tests.
RunRecord RunWithAWrongResult() {
  RunRecord run;
  run.Kind = TRunKind::Benchmark;
  for (const char* name : {"StringReplace_REF_PAS_1", "StringReplace_RTL_PAS_1"}) {
    BenchmarkRecord record;
    record.Name = name;
    record.Sub1.Score = 100;
    record.Sub1.Ticks.assign(10, 20000000);
    record.Sub2.Ticks.assign(10, 1000);
    run.Benchmarks.push_back(record);
  }
  run.Benchmarks[1].WrongRow = 42;
  run.Benchmarks[1].WrongFlags = 0;
  return run;
}

TEST(WrongResultMarks, TheTotalsChartLabelsTheBar) {
  // The test owns the returned chart; the axis below belongs to it and is valid only as long as
  // the chart lives.
  std::unique_ptr<QChart> chart(TotalsChart(RunWithAWrongResult(), 1000000000));
  auto* axis = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).front());
  ASSERT_NE(axis, nullptr);
  // The labels lack the StringReplace_ prefix of the record names.
  EXPECT_TRUE(axis->categories().contains("REF_PAS_1"));
  EXPECT_TRUE(axis->categories().contains("RTL_PAS_1 (wrong result)"));
}

TEST(WrongResultMarks, TheStatisticsWindowSaysTheRowAndFlags) {
  TStatisticsWindow window(nullptr);
  const RunRecord run = RunWithAWrongResult();
  window.ShowRun(&run);
  const QTableWidget* table = window.Table();
  ASSERT_EQ(table->rowCount(), 2);
  // The verdict is found by position, so a column added after it would break the two text checks.
  const int last = table->columnCount() - 1;
  EXPECT_EQ(table->item(0, last)->text().toStdString(), "stable");
  EXPECT_EQ(table->item(1, last)->text().toStdString(), "wrong result on row 42 (flags 0)");
  // The first cell must differ in colour too, not just the verdict text.
  EXPECT_NE(table->item(1, 0)->background(), table->item(0, 0)->background());
}

}  // namespace
}  // namespace morvane
