/*
 * Builds measurement records with known numbers and checks the charts drawn from them: series,
 * axes, texts, and for the heat map the painted pixels. Measured, KnownRun and TwoContestantTable
 * supply data in which sorting, failures and wide spreads show up in the expected values. Later
 * tests send such data through RenderCharts to image files, and drive a TChartsForm over a
 * Workbench before and after a benchmark. The chart functions return bare pointers, which the
 * tests take into a unique_ptr. The main at the end creates the QApplication that the widgets
 * need.
 */
#include "ui/charts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBoxPlotSeries>
#include <QBoxSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QTabWidget>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "platform/errors.h"
#include "support/recording_view.h"
#include "support/temporary_folder.h"
#include "support/test_contestants.h"
#include "ui/charts_form.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// A result whose re-runs take step score units longer each in sub-benchmark
// 1 and half a step shorter each in sub-benchmark 2 (1e9 ticks per second):
// its fastest re-run's total is score1 + score2 + 4.5 step, the sum of each
// half's fastest (the Report's total) score1 + score2.
BenchmarkRecord Measured(const char* name, int32_t score1, int32_t score2, double step = 0) {
  BenchmarkRecord record;
  record.Name = name;
  record.Sub1.Score = score1;
  record.Sub2.Score = score2;
  for (int r = 0; r < 10; ++r) {
    // Sub-benchmark 1 scores seconds x 5000, sub-benchmark 2 seconds x 750.
    record.Sub1.Ticks.push_back(std::llround((score1 + r * step) * 1e9 / 5000));
    // The step runs backwards here, so with a positive step no re-run is fastest in both halves.
    // For 100, 200 and step 10, re-run 0 totals 100 + 245 = 345 and re-run 9 totals 190 + 200 =
    // 390, while the fastest halves add up to 300.
    record.Sub2.Ticks.push_back(std::llround((score2 + (9 - r) * step / 2) * 1e9 / 750));
  }
  return record;
}

RunRecord KnownRun() {
  RunRecord run;
  run.Kind = TRunKind::Benchmark;
  // Its scores are the lowest of all, so it would come first if failures were not sorted last. The
  // list below is not in order of totals, so the chart has to sort it.
  BenchmarkRecord failed = Measured("StringReplace_KEF_MMX_1", 1, 1);
  failed.Failed = true;
  run.Benchmarks = {Measured("StringReplace_QOV_SSE2_22", 100, 200, 10), failed,
                    Measured("StringReplace_WEP_IA32_18", 50, 40, 1), Measured("StringReplace_REF_PAS_1", 150, 100)};
  return run;
}

template <typename Series>
Series* SeriesOf(QChart& chart) {
  for (QAbstractSeries* series : chart.series())
    if (auto* found = qobject_cast<Series*>(series)) return found;
  return nullptr;
}

// Bar and box from one quantity, the totals of the re-runs: the bar ends
// where the box's lower whisker starts, and the fastest comes first.
TEST(TotalsChart, BarsAndBoxesShowTheReRunsTotalsFastestFirstWithFailuresLastAndMarked) {
  std::unique_ptr<QChart> chart(TotalsChart(KnownRun(), 1000000000));
  QBarSeries* bars = SeriesOf<QBarSeries>(*chart);
  QBoxPlotSeries* boxes = SeriesOf<QBoxPlotSeries>(*chart);
  ASSERT_NE(bars, nullptr);
  ASSERT_NE(boxes, nullptr);
  ASSERT_EQ(bars->barSets().size(), 1);
  const QBarSet* fastest = bars->barSets().front();
  ASSERT_EQ(fastest->count(), 4);
  // Expected totals are 50 + 40 + 4.5 x 1 = 94.5, then 150 + 100 = 250 without a step, and 100 +
  // 200 + 4.5 x 10 = 345.
  EXPECT_NEAR(fastest->at(0), 94.5, 0.01);
  EXPECT_NEAR(fastest->at(1), 250, 0.01);
  EXPECT_NEAR(fastest->at(2), 345, 0.01);
  EXPECT_EQ(fastest->at(3), 0) << "a failure has no bar";
  ASSERT_EQ(boxes->count(), 4);
  for (int i = 0; i < 3; ++i) {
    const QBoxSet* box = boxes->boxSets()[i];
    EXPECT_DOUBLE_EQ(box->at(QBoxSet::LowerExtreme), fastest->at(i)) << i;
    EXPECT_LE(box->at(QBoxSet::LowerQuartile), box->at(QBoxSet::Median));
  }
  EXPECT_NEAR(boxes->boxSets()[2]->at(QBoxSet::UpperExtreme), 390, 0.01) << "the slowest re-run";
  // The failed contestant keeps an empty box, so index i means the same contestant in the bars,
  // the boxes and the axis labels.
  EXPECT_EQ(boxes->boxSets()[3]->count(), 0);

  auto* axis = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).front());
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->categories().join(", ").toStdString(), "WEP_IA32_18, REF_PAS_1, QOV_SSE2_22, KEF_MMX_1 (failed)");
  EXPECT_TRUE(chart->axes(Qt::Vertical).front()->titleText().contains("score units"));
  EXPECT_TRUE(chart->title().contains("A score is a time"));
  EXPECT_TRUE(fastest->label().startsWith("bar: its fastest re-run"));
  EXPECT_TRUE(boxes->name().startsWith("box: "));
  EXPECT_TRUE(chart->legend()->isVisible());
}

TEST(TotalsChart, OffersALogarithmicScaleWhereTheTotalsSpreadOverTenTimes) {
  struct Case {
    int32_t slowest_score1;
    bool wide;
  };
  // Totals of 800 and 1200 against 100 are 8 and 12 times the fastest, one on each side of the
  // limit. The failed contestant's total of 100001 must not count, or the first case would be wide
  // too.
  for (const Case& c : {Case{800, false}, Case{1200, true}}) {
    RunRecord run;
    run.Kind = TRunKind::Benchmark;
    BenchmarkRecord failed = Measured("StringReplace_KEF_MMX_1", 100000, 1);
    failed.Failed = true;
    run.Benchmarks = {Measured("StringReplace_WEP_IA32_18", 100, 0),
                      Measured("StringReplace_REF_PAS_1", c.slowest_score1, 0), failed};
    EXPECT_EQ(TotalsSpreadWide(run, 1000000000), c.wide) << c.slowest_score1;
  }
  // KnownRun spreads only from 94.5 to 345, so the logarithmic axis follows from the third
  // argument, not from the data.
  std::unique_ptr<QChart> chart(TotalsChart(KnownRun(), 1000000000, true));
  EXPECT_NE(qobject_cast<QLogValueAxis*>(chart->axes(Qt::Vertical).front()), nullptr);
}

TEST(LengthText, NamesWholeKibAndMibByTheirUnit) {
  // Only whole multiples change the unit: 1500 stays in bytes, and 1 MiB + 1024 bytes is no whole
  // MiB but exactly 1025 KiB. Zero divides evenly too, yet stays "0 B".
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {{0, "0 B"},         {64, "64 B"},         {1023, "1023 B"},
               {1024, "1 KiB"},    {1500, "1500 B"},     {4096, "4 KiB"},
               {1 << 20, "1 MiB"}, {16 << 20, "16 MiB"}, {(1 << 20) + 1024, "1025 KiB"}};
  for (const auto& c : cases) EXPECT_EQ(LengthText(c.bytes), c.text) << c.bytes;
}

RowTimingTable TwoContestantTable() {
  RowTimingTable table;
  table.Names = {"StringReplace_WEP_IA32_18", "StringReplace_RTL_PAS_1"};
  // An entry is row x 4 + mode, with one time per contestant in the order of Names. By the texts
  // checked below, mode 1 is replace all, 2 is first match ignoring case and 3 is replace all
  // ignoring case.
  table.NsPerCall.assign(54 * 4, {10.0, 160.0});
  // NaN marks a failure, here of contestant 1 in row 37, mode 3, which is entry 151.
  table.NsPerCall[37 * 4 + 3][1] = std::nan("");
  // Bytes searched, pattern bytes, matches, matches ignoring case; the label mentions the last
  // only where it differs from the third, as in row 37.
  for (int row = 0; row < 54; ++row) table.Shapes.push_back({74, 5, 4, 4});
  table.Shapes[37] = {74, 5, 1, 3};
  return table;
}

TEST(RowHeatMap, LabelsEachRowByWhatItHolds) {
  const RowTimingTable table = TwoContestantTable();
  EXPECT_EQ(RowLabel(table, 3), "#3  74 B, 5 B pattern, 4 matches");
  EXPECT_EQ(RowLabel(table, 37), "#37  74 B, 5 B pattern, 1 match (3 ignoring case)");
  RowTimingTable undescribed = table;
  // A table may come without shapes; the label then falls back to the row number.
  undescribed.Shapes.clear();
  EXPECT_EQ(RowLabel(undescribed, 3), "#3");
}

// Hit-testing and painting share one layout: every stripe of every cell is
// found somewhere on the image, and where it is found the image shows its
// colour (the fastest white, 16x dark red, a failure grey).
TEST(RowHeatMap, ThePointerFindsEveryCellWhereItIsPaintedAndNamesIt) {
  const RowTimingTable table = TwoContestantTable();
  const QImage image = RowHeatMap(table);
  ASSERT_EQ(image.size(), QSize(kChartWidth, kChartHeight));
  std::map<std::pair<size_t, size_t>, std::vector<QPoint>> found;
  // Samples every second pixel in both directions, so each of the 54 x 4 x 2 = 432 stripes has to
  // be wide and high enough to be hit at least once.
  for (int y = 0; y < kChartHeight; y += 2)
    for (int x = 0; x < kChartWidth; x += 2)
      if (const std::optional<HeatMapCell> cell = HeatMapCellAt(table, QPointF(x, y)))
        found[{cell->Entry, cell->Contestant}].push_back(QPoint(x, y));
  EXPECT_EQ(found.size(), 54u * 4 * 2);
  for (const auto& [cell, points] : found) {
    const QColor colour = image.pixelColor(points[points.size() / 2]);
    if (cell == std::pair<size_t, size_t>{37 * 4 + 3, 1}) {
      EXPECT_LT(colour.red(), 100);
      EXPECT_EQ(colour.red(), colour.green());
    } else if (cell.second == 0) {
      EXPECT_GT(colour.lightness(), 245) << cell.first;
    } else {
      EXPECT_LT(colour.green(), 20) << cell.first;
      EXPECT_GT(colour.red(), 100) << cell.first;
    }
  }
  EXPECT_FALSE(HeatMapCellAt(table, QPointF(5, 5)).has_value()) << "the title";

  EXPECT_EQ(HeatMapCellText(table, {37 * 4 + 1, 1}),
            "StringReplace_RTL_PAS_1\n#37  74 B, 5 B pattern, 1 match (3 ignoring case)\nreplace all\n"
            "160.0 ns per call, 16.00x the fastest (StringReplace_WEP_IA32_18)");
  EXPECT_EQ(HeatMapCellText(table, {2, 0}),
            "StringReplace_WEP_IA32_18\n#0  74 B, 5 B pattern, 4 matches\nfirst match, ignore case\n10.0 ns per call, "
            "the fastest");
  EXPECT_TRUE(HeatMapCellText(table, {37 * 4 + 3, 1}).ends_with("replace all, ignore case\nfailed"));
}

// memcpy as the floor, lengths by their unit, and the lines of one family
// told apart by shade and dash pattern.
TEST(ScalingChart, DrawsMemcpyAsTheFloorAndKeepsAFamilysLinesApart) {
  ScalingTable table;
  const std::vector<int64_t> lengths = {64, 256, 1024, 4096, 16384, 65536, 262144, 1048576, 4194304, 16777216};
  std::vector<std::string> names = {"memcpy"};
  for (const char* name : {"StringReplace_QOV_Pas_6", "StringReplace_QOV_IA32_17", "StringReplace_QOV_IA32_19",
                           "StringReplace_QOV_IA32_20", "StringReplace_QOV_MMX_12", "StringReplace_QOV_MMX_13",
                           "StringReplace_QOV_MMX_14", "StringReplace_QOV_SSE_11", "StringReplace_QOV_SSE_12",
                           "StringReplace_QOV_SSE2_21", "StringReplace_QOV_SSE2_22", "StringReplace_WEP_IA32_18"})
    names.push_back(name);
  for (const std::string& name : names) {
    ScalingCurve curve{name, ScalingShape::Dense, lengths, {}, 0, {}, 1};
    for (const int64_t length : lengths)
      curve.NsPerCall.push_back(static_cast<double>(length) * (name == "memcpy" ? 0.05 : 2));
    table.Curves.push_back(curve);
  }
  std::unique_ptr<QChart> chart(ScalingChart(table, ScalingShape::Dense));
  auto* floor = SeriesOf<QAreaSeries>(*chart);
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->name(), "memcpy: the floor");
  EXPECT_EQ(floor->upperSeries()->count(), 10);
  std::set<QRgb> colours;
  std::set<int> qov_styles;
  int lines = 0;
  // The upper edge of the floor's area is itself a QLineSeries, so it is kept out of the count of
  // contestants' lines.
  for (QAbstractSeries* series : chart->series())
    if (auto* line = qobject_cast<QLineSeries*>(series); line && series != floor->upperSeries()) {
      ++lines;
      colours.insert(line->pen().color().rgb());
      if (line->name().startsWith("QOV")) qov_styles.insert(static_cast<int>(line->pen().style()));
      EXPECT_FALSE(line->name().startsWith("StringReplace_")) << line->name().toStdString();
    }
  EXPECT_EQ(lines, 12);
  EXPECT_EQ(colours.size(), 12u) << "every line its own shade";
  EXPECT_GE(qov_styles.size(), 4u) << "and the family's lines take turns in dash patterns";
  auto* x = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).front());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->categoriesLabels().front(), "64 B");
  EXPECT_EQ(x->categoriesLabels().back(), "16 MiB");
  EXPECT_TRUE(chart->axes(Qt::Vertical).front()->titleText().contains("nanoseconds per byte"));
}

TEST(FamilyColor, IsOneHuePerFamily) {
  // Hue alone tells the family; the rest of the colour may differ, which is why two QOV members
  // have equal hues but unequal colours.
  EXPECT_EQ(FamilyColor("StringReplace_QOV_SSE2_22").hue(), FamilyColor("StringReplace_QOV_Pas_6").hue());
  EXPECT_NE(FamilyColor("StringReplace_QOV_SSE2_22").hue(), FamilyColor("StringReplace_WEP_IA32_18").hue());
  EXPECT_NE(FamilyColor("StringReplace_QOV_SSE2_22"), FamilyColor("StringReplace_QOV_Pas_6"));
}

TEST(RenderCharts, WritesImagesOfTheChartSizeForEveryKindOfData) {
  InvocationRecord record;
  // The rate Measured assumes when it turns scores into ticks; another value here would scale the
  // totals.
  record.TicksPerSecond = 1000000000;
  RunRecord run = KnownRun();
  run.Benchmarks.push_back(Measured("StringReplace_RTL_PAS_1", 2000, 0));  // over 10x the fastest
  record.Runs.push_back(run);
  record.Rows = TwoContestantTable();
  ScalingTable scaling;
  for (const char* name : {"memcpy", "StringReplace_WEP_IA32_18"})
    scaling.Curves.push_back({name, ScalingShape::Dense, {64, 256, 1024}, {10, 40, 160}, 0, {}, 1});
  record.Scaling = scaling;

  const TemporaryFolder folder("morvane-charts");
  // The folder "new" is not made here, so RenderCharts has to create it.
  const std::vector<std::string> written = RenderCharts((folder.Path() / "new").string(), record);
  std::vector<std::string> names;
  for (const std::string& file : written) names.push_back(fs::path(file).filename().string());
  // The order is part of the check. The totals-log pair appears because 2000 is over ten times
  // 94.5, and only the dense shape has curves, so it gives the only scaling chart.
  EXPECT_EQ(names, (std::vector<std::string>{"totals.png", "totals.svg", "totals-log.png", "totals-log.svg", "rows.png",
                                             "rows.svg", "scaling-dense.png", "scaling-dense.svg"}));
  for (const std::string& file : written) {
    EXPECT_GT(fs::file_size(file), 1000u) << file;
    if (file.ends_with(".png")) {
      const QImage image(QString::fromStdString(file));
      EXPECT_EQ(image.width(), kChartWidth) << file;
      EXPECT_EQ(image.height(), kChartHeight) << file;
    }
  }
  // The heat map is drawn as shapes and text in the SVG, not as one picture.
  const std::string rows_svg = ReadBytes((folder.Path() / "new" / "rows.svg").string());
  EXPECT_EQ(rows_svg.find("<image"), std::string::npos);
  EXPECT_NE(rows_svg.find("#37"), std::string::npos);
}

QString TextOf(QWidget* page) {
  QString text;
  for (const QLabel* label : page->findChildren<QLabel*>()) text += label->text();
  return text;
}

// Before anything is measured each tab says what to press and how long it
// takes; after a Benchmark All whose totals spread over 10x, the totals can
// be shown on a logarithmic scale.
TEST(ChartsForm, SaysWhatToPressAndOffersTheLogarithmicScaleWhereItHelps) {
  const TemporaryCurrentDirectory here("morvane-charts-form");
  RecordingView view;
  Workbench workbench(view, ContestantRegistry({PlatformRoutine(), Correct(), SlowPaced()}));
  workbench.FormCreate({});
  workbench.Benchmark.NoOfRuns = 4;
  {
    // Built before any run is completed and destroyed before the benchmark starts; a second form
    // is built afterwards to show the finished run.
    TChartsForm form(workbench);
    auto* tabs = form.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(TextOf(tabs->widget(0)).contains("Run Benchmark All")) << TextOf(tabs->widget(0)).toStdString();
    EXPECT_TRUE(TextOf(tabs->widget(1)).contains("Press \"Time the rows\"")) << TextOf(tabs->widget(1)).toStdString();
    EXPECT_TRUE(TextOf(tabs->widget(1)).contains("about 10 seconds"));
    EXPECT_TRUE(TextOf(tabs->widget(2)).contains("Press \"Measure cost against length\""));
    EXPECT_TRUE(TextOf(tabs->widget(2)).contains("about 20 seconds"));
    EXPECT_FALSE(form.findChild<QCheckBox*>("LogarithmicTotalsCheckBox")->isEnabled());
  }
  workbench.Runs.BenchmarkAllButtonClick();
  // A precondition rather than a result: the check box below is offered only where the totals
  // spread widely enough.
  ASSERT_TRUE(TotalsSpreadWide(workbench.Runs.CompletedRuns().back(), workbench.Benchmark.Frequency));
  TChartsForm form(workbench);
  auto* logarithmic = form.findChild<QCheckBox*>("LogarithmicTotalsCheckBox");
  ASSERT_TRUE(logarithmic->isEnabled());
  // Looks the axis up anew on every call, since a click may replace it and a kept pointer would go
  // stale.
  const auto y_axis = [&] { return form.findChild<QChartView*>()->chart()->axes(Qt::Vertical).front(); };
  EXPECT_EQ(qobject_cast<QLogValueAxis*>(y_axis()), nullptr);
  logarithmic->click();
  EXPECT_NE(qobject_cast<QLogValueAxis*>(y_axis()), nullptr);
}

TEST(RenderCharts, AFolderThatCannotBeWrittenIsAnError) {
  InvocationRecord record;
  record.Runs.push_back(KnownRun());
  // /proc takes no new directories, not even from root, so the failure does not depend on the
  // user's rights.
  EXPECT_THROW(RenderCharts("/proc/morvane-charts", record), Exception);
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform on construction. A platform
  // already set in the environment wins; otherwise the tests run without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
