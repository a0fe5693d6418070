#include "ui/charts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QImage>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "platform/errors.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

BenchmarkRecord Measured(const char* name, int32_t score1, int32_t score2) {
  BenchmarkRecord record;
  record.Name = name;
  record.Sub1.Score = score1;
  record.Sub2.Score = score2;
  record.Sub1.Ticks.assign(10, int64_t{score1} * 200000);  // score / 5000 seconds at 1e9 ticks per second
  record.Sub2.Ticks.assign(10, int64_t{score2} * 1333333);
  return record;
}

RunRecord KnownRun() {
  RunRecord run;
  run.Kind = TRunKind::Benchmark;
  run.Benchmarks = {Measured("StringReplace_QOV_SSE2_22", 100, 200), Measured("StringReplace_WEP_IA32_18", 50, 40),
                    Measured("StringReplace_REF_PAS_1", 150, 100)};
  BenchmarkRecord failed = Measured("StringReplace_KEF_MMX_1", 1, 1);
  failed.Failed = true;
  run.Benchmarks.push_back(failed);
  return run;
}

TEST(TotalsChart, PutsTheFastestContestantsBarFirstAndShortestAndLeavesFailuresOut) {
  std::unique_ptr<QChart> chart(TotalsChart(KnownRun(), 1000000000));
  QBarSeries* bars = nullptr;
  for (QAbstractSeries* series : chart->series())
    if (auto* found = qobject_cast<QBarSeries*>(series)) bars = found;
  ASSERT_NE(bars, nullptr);
  ASSERT_EQ(bars->barSets().size(), 1);
  const QBarSet* totals = bars->barSets().front();
  ASSERT_EQ(totals->count(), 3);
  EXPECT_EQ(totals->at(0), 90);
  EXPECT_EQ(totals->at(1), 250);
  EXPECT_EQ(totals->at(2), 300);
  auto* axis = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).front());
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->categories().front().toStdString(), "WEP_IA32_18");
  EXPECT_FALSE(axis->categories().contains("KEF_MMX_1"));
}

TEST(FamilyColor, IsOneHuePerFamily) {
  EXPECT_EQ(FamilyColor("StringReplace_QOV_SSE2_22").hue(), FamilyColor("StringReplace_QOV_Pas_6").hue());
  EXPECT_NE(FamilyColor("StringReplace_QOV_SSE2_22").hue(), FamilyColor("StringReplace_WEP_IA32_18").hue());
  EXPECT_NE(FamilyColor("StringReplace_QOV_SSE2_22"), FamilyColor("StringReplace_QOV_Pas_6"));
}

TEST(RenderCharts, WritesImagesOfTheChartSizeForEveryKindOfData) {
  InvocationRecord record;
  record.TicksPerSecond = 1000000000;
  record.Runs.push_back(KnownRun());
  RowTimingTable rows;
  rows.Names = {"StringReplace_REF_PAS_1", "StringReplace_WEP_IA32_18"};
  rows.NsPerCall.assign(8, {40.0, 10.0});
  record.Rows = rows;
  ScalingTable scaling;
  for (const char* name : {"memcpy", "StringReplace_WEP_IA32_18"})
    scaling.Curves.push_back({name, ScalingShape::Dense, {64, 256, 1024}, {10, 40, 160}, 0, {}, 1});
  record.Scaling = scaling;

  const fs::path folder = fs::temp_directory_path() / ("morvane-charts-" + std::to_string(getpid())) / "new";
  const std::vector<std::string> written = RenderCharts(folder.string(), record);
  ASSERT_EQ(written.size(), 6u);  // totals, rows, scaling-dense; PNG and SVG each
  for (const std::string& file : written) {
    EXPECT_GT(fs::file_size(file), 1000u) << file;
    if (file.ends_with(".png")) {
      const QImage image(QString::fromStdString(file));
      EXPECT_EQ(image.width(), kChartWidth) << file;
      EXPECT_EQ(image.height(), kChartHeight) << file;
    }
  }
  fs::remove_all(folder.parent_path());
}

TEST(RenderCharts, AFolderThatCannotBeWrittenIsAnError) {
  InvocationRecord record;
  record.Runs.push_back(KnownRun());
  EXPECT_THROW(RenderCharts("/proc/morvane-charts", record), Exception);
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
