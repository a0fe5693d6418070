/*
 * Checks the chart that sets counted totals beside timed ones. CountedAt and KnownCounts build
 * counts whose totals come out as round numbers, TimedRun supplies scores for two of the same
 * contestants, and CountChart joins the two. The remaining tests follow the counts further: into
 * the image files of RenderCharts, and to the charts form when Valgrind cannot be found.
 */
#include "ui/count_chart.h"

#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <stdlib.h>

#include "harness/workbench/workbench.h"
#include "support/recording_view.h"
#include "support/test_contestants.h"
#include "ui/charts.h"
#include "ui/charts_form.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Counts whose totals are total: 4 runs of half 1 only.
ContestantCounts CountedAt(const char* name, double total) {
  // The count is the total's formula solved for Ir: 4 x 2e10 / (10000 x 5000) = 1600 instructions
  // per score unit, so a total of 300 needs 480000.
  ContestantCounts counts;
  counts.Name = name;
  // total = Ir / 4 x 10000 x 5000 / 2e10
  counts.Sub1 = {4 * BENCHMARKTESTNOSPLIT, {static_cast<uint64_t>(total * 1600)}};
  return counts;
}

CountTable KnownCounts() {
  CountTable table;
  table.Plan = {4, false};
  table.Contestants = {CountedAt("StringReplace_QOV_SSE2_22", 300), CountedAt("StringReplace_WEP_IA32_18", 100),
                       CountedAt("StringReplace_KEF_MMX_1", 1)};
  // Its total of 1 would put it first if failures were drawn.
  table.Contestants[2].Failed = true;
  return table;
}

RunRecord TimedRun() {
  RunRecord run;
  run.Kind = TRunKind::Benchmark;
  // The timed order is the reverse of the counted one: WEP counts 100 and times 80, QOV counts 300
  // and times 50. The chart therefore passes only if the counts decide the order and each score
  // lands beside its own contestant.
  for (const auto& [name, score] : {std::pair{"StringReplace_QOV_SSE2_22", 50}, std::pair{"StringReplace_WEP_IA32_18", 80}}) {
    BenchmarkRecord record;
    record.Name = name;
    record.Sub1.Score = score;
    run.Benchmarks.push_back(record);
  }
  return run;
}

TEST(CountChart, SetsEachCountedTotalBesideItsTimedTotalLowestCountFirst) {
  const RunRecord timed = TimedRun();
  const std::unique_ptr<QChart> chart(CountChart(KnownCounts(), &timed));
  ASSERT_EQ(chart->series().size(), 1);
  const auto* bars = static_cast<QBarSeries*>(chart->series()[0]);
  ASSERT_EQ(bars->count(), 2);
  const QBarSet* counted = bars->barSets()[0];
  const QBarSet* timed_set = bars->barSets()[1];
  ASSERT_EQ(counted->count(), 2);  // the failed one is left out
  EXPECT_NEAR(counted->at(0), 100, 1e-9);
  EXPECT_NEAR(counted->at(1), 300, 1e-9);
  EXPECT_EQ(timed_set->at(0), 80);
  EXPECT_EQ(timed_set->at(1), 50);
  auto* axis = static_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal)[0]);
  EXPECT_EQ(axis->categories(), (QStringList{"WEP_IA32_18", "QOV_SSE2_22"}));

  // Without a timed run the chart has the counted set alone.
  const std::unique_ptr<QChart> alone(CountChart(KnownCounts(), nullptr));
  EXPECT_EQ(static_cast<QBarSeries*>(alone->series()[0])->count(), 1);
}

TEST(RenderCharts, WritesTheCountChartWhenTheRecordHoldsCounts) {
  InvocationRecord record;
  record.Counts = KnownCounts();
  // The process id keeps test processes running at once out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("morvane-count-charts-" + std::to_string(getpid()));
  const std::vector<std::string> written = RenderCharts(folder.string(), record);
  EXPECT_EQ(written, (std::vector<std::string>{(folder / "counts.png").string(), (folder / "counts.svg").string()}));
  for (const std::string& file : written) EXPECT_GT(fs::file_size(file), 1000u) << file;
  fs::remove_all(folder);
}

TEST(ChartsWindow, CountingWithoutValgrindSaysWhatToInstallAndAddsNoPage) {
  RecordingView view;
  Workbench workbench(view, ContestantRegistry({Correct()}));
  TChartsForm form(workbench);
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  // Hides Valgrind even where it is installed; the old PATH is back before the expectations run.
  setenv("PATH", "/nonexistent-morvane-path", 1);
  form.findChild<QPushButton*>("MeasureCountsButton")->click();
  setenv("PATH", path.c_str(), 1);
  bool said = false;
  for (const QLabel* label : form.findChildren<QLabel*>())
    said = said || label->text().startsWith("Cannot count: counting runs the contestants under Valgrind, which is "
                                            "not installed; install the Debian package valgrind");
  EXPECT_TRUE(said);
  const QTabWidget* tabs = form.findChild<QTabWidget*>();
  for (int i = 0; i < tabs->count(); ++i) EXPECT_NE(tabs->tabText(i), "Counted");
}

}  // namespace
}  // namespace morvane
