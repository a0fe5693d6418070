// The trend chart and the Charts window's History tab, on stores made from
// fixture records.
#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <filesystem>
#include <memory>

#include "history/history_store.h"
#include "support/history_fixtures.h"
#include "support/temporary_folder.h"
#include "ui/charts_form.h"
#include "ui/history_page.h"
#include "ui/main_form.h"
#include "ui/trend_chart.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Keeps the order of chart->series(), so index i of a result is the i-th series of that class in
// the chart. qobject_cast gives null for a series of another class, which is then left out.
template <typename Series>
std::vector<Series*> SeriesOf(QChart* chart) {
  std::vector<Series*> found;
  for (QAbstractSeries* series : chart->series())
    if (auto* typed = qobject_cast<Series*>(series)) found.push_back(typed);
  return found;
}

// Sets the band five to each side of the total, so 100 gives 95 and 105. A point without a total
// has no band either.
TrendPoint Point(int64_t run, const char* time, std::optional<double> total, bool changed = false) {
  TrendPoint point;
  point.RunId = run;
  point.TimeUtc = time;
  point.Total = total;
  point.Low = total ? std::optional(*total - 5) : std::nullopt;
  point.High = total ? std::optional(*total + 5) : std::nullopt;
  point.LibraryChanged = changed;
  return point;
}

// Alpha's run 2 has no total, so its line holds runs 1 and 3, and at(1) is run 3 with 80. Beta's
// second time cannot be read, so only the point at 300 is left.
TEST(TrendChart, EachMachineHasItsTotalsLineItsReRunBandAndItsLibraryChanges) {
  const std::vector<ContestantTrend> trends = {
      {"alpha", {Point(1, "2026-01-01T00:00:00Z", 100), Point(2, "2026-01-02T00:00:00Z", std::nullopt),
                 Point(3, "2026-01-03T00:00:00Z", 80, true)}},
      {"beta", {Point(4, "2026-01-02T00:00:00Z", 300), Point(5, "not a time", 310)}}};
  // The chart is put in no view that would own it, so the unique_ptr deletes it. The series belong
  // to the chart, and the pointers below are good only while it lives.
  const std::unique_ptr<QChart> chart(TrendChart("Mine", trends));
  EXPECT_TRUE(chart->title().startsWith("Mine: total score per run"));
  const std::vector<QLineSeries*> lines = SeriesOf<QLineSeries>(chart.get());
  const std::vector<QScatterSeries*> changes = SeriesOf<QScatterSeries>(chart.get());
  const std::vector<QAreaSeries*> bands = SeriesOf<QAreaSeries>(chart.get());
  // QScatterSeries is a QLineSeries' sibling, not a kind of it.
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(bands.size(), 2u);
  // Beta has no library change but still gets its scatter series, an empty one, so the index of a
  // machine is the same in all three lists.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(lines[0]->name(), "alpha");
  EXPECT_EQ(lines[0]->count(), 2);  // the failed run has no total
  EXPECT_EQ(lines[0]->at(1).y(), 80);
  EXPECT_EQ(bands[0]->upperSeries()->at(0).y(), 105);
  EXPECT_EQ(bands[0]->lowerSeries()->at(0).y(), 95);
  EXPECT_EQ(changes[0]->count(), 1);
  EXPECT_EQ(changes[0]->at(0).y(), 80);
  EXPECT_EQ(lines[1]->count(), 1);  // a point without a time cannot be placed
  EXPECT_EQ(changes[1]->count(), 0);
}

TEST(TrendChart, RendersToFilesNamedAfterTheContestant) {
  TemporaryFolder folder("morvane-trend");
  const std::vector<ContestantTrend> trends = {{"alpha", {Point(1, "2026-01-01T00:00:00Z", 100)}}};
  // The space and the slash of the name each become an underscore. Left in, the slash would make
  // "v2" a file in another folder.
  const std::vector<std::string> files = RenderTrendCharts(folder.PathOf("charts"), "My routine/v2", trends);
  ASSERT_EQ(files, (std::vector<std::string>{folder.PathOf("charts/trend-My_routine_v2.png"),
                                             folder.PathOf("charts/trend-My_routine_v2.svg")}));
  for (const std::string& file : files) EXPECT_GT(fs::file_size(file), 1000u) << file;
}

class HistoryTab : public TemporaryFolderTest {
 protected:
  // The store is local, so the writer is gone before a test opens a page on the same file.
  void SetUp() override {
    HistoryStore store(Location(), HistoryStore::TAccess::Write);
    store.Add(Json(BenchmarkInvocation("2026-01-01T10:00:00Z", "alpha", {{"Mine", 100}, {"Other", 200}})), "run");
    store.Add(Json(BenchmarkInvocation("2026-01-02T10:00:00Z", "alpha", {{"Mine", 90}})), "run");
    store.Add(Json(ValidationInvocation("2026-01-03T10:00:00Z", "alpha", {{"Mine", 1}})), "run");
  }
  HistoryLocation Location() const { return {PathOf("history.sqlite"), "", false}; }
  // EXPECT and not ASSERT, because a fatal assertion can stand only in a function that returns
  // void.
  template <typename T>
  static T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
};

// SetUp adds the runs oldest first, so row 0 is the validation of January 3 and row 2 the
// benchmark of January 1. The lower total counts as the faster: Mine with 100 beats Other with
// 200.
TEST_F(HistoryTab, ListsTheRunsNewestFirstAndDrawsTheTrendOfTheSelectedRunsContestant) {
  THistoryPage page(Location());
  page.show();
  auto* runs = Child<QTableWidget>(page, "HistoryRunsTable");
  ASSERT_EQ(runs->rowCount(), 3);
  EXPECT_EQ(runs->item(0, 2)->text(), "validation");
  EXPECT_EQ(runs->item(2, 6)->text(), "fastest Mine 100");
  EXPECT_TRUE(Child<QLabel>(page, "HistoryStatusLabel")->text().startsWith("3 runs in "));

  runs->selectRow(2);
  auto* contestants = Child<QComboBox>(page, "HistoryContestantBox");
  ASSERT_EQ(contestants->count(), 2);
  EXPECT_EQ(contestants->itemText(1), "Other");
  contestants->setCurrentIndex(0);
  QChart* trend = Child<QChartView>(page, "HistoryTrendView")->chart();
  EXPECT_TRUE(trend->title().startsWith("Mine:"));
  const std::vector<QLineSeries*> lines = SeriesOf<QLineSeries>(trend);
  ASSERT_EQ(lines.size(), 1u);
  // Two points, 100 and 90: the validation run of Mine has no place in the trend.
  EXPECT_EQ(lines[0]->count(), 2);

  // A run kept meanwhile shows after a reload; the selected run stays selected.
  {
    // The inner block ends the writer before Reload reads the file.
    HistoryStore store(Location(), HistoryStore::TAccess::Write);
    store.Add(Json(BenchmarkInvocation("2026-01-04T10:00:00Z", "alpha", {{"Mine", 70}})), "run");
  }
  page.Reload();
  ASSERT_EQ(runs->rowCount(), 4);
  // The new run takes row 0 and pushes the selected one from row 2 to row 3, so the selection
  // follows the run and not the row number.
  EXPECT_EQ(runs->currentRow(), 3);
  // Asks the view for its chart again, so the check does not rest on the earlier chart outliving
  // the reload. The points are now 100, 90 and 70.
  EXPECT_EQ(SeriesOf<QLineSeries>(Child<QChartView>(page, "HistoryTrendView")->chart())[0]->count(), 3);
}

TEST_F(HistoryTab, SaysWhyThereIsNothingToShow) {
  const struct {
    HistoryLocation location;
    const char* says;
  } cases[] = {{{"", "--no-history", false}, "The history is off (--no-history)."},
               {{PathOf("none.sqlite"), "", false}, "no runs kept yet"}};
  for (const auto& c : cases) {
    THistoryPage page(c.location);
    page.show();
    EXPECT_TRUE(Child<QLabel>(page, "HistoryStatusLabel")->text().contains(c.says))
        << Child<QLabel>(page, "HistoryStatusLabel")->text().toStdString();
    EXPECT_EQ(Child<QTableWidget>(page, "HistoryRunsTable")->rowCount(), 0);
  }
  // Showing a page on a missing file must not create that file.
  EXPECT_FALSE(fs::exists(PathOf("none.sqlite")));
}

TEST_F(HistoryTab, TheChartsWindowOfTheMainWindowHasTheTab) {
  TMainForm form(std::vector<std::string>{});
  form.SetHistoryLocation(Location());
  form.ChartsSpeedButtonClick();
  auto* charts = form.findChild<TChartsForm*>("ChartsForm");
  ASSERT_NE(charts, nullptr);
  QTabWidget* tabs = charts->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  // Stays -1 when no tab has the title, and the assertion after the loop then ends the test before
  // the index is used.
  int history = -1;
  for (int tab = 0; tab < tabs->count(); ++tab)
    if (tabs->tabText(tab) == "History") history = tab;
  ASSERT_GE(history, 0);
  tabs->setCurrentIndex(history);
  EXPECT_EQ(Child<QTableWidget>(*charts, "HistoryRunsTable")->rowCount(), 3);
}

}  // namespace
}  // namespace morvane
