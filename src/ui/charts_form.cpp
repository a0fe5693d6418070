#include "ui/charts_form.h"

#include <QApplication>
#include <algorithm>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "count/count_run.h"
#include "platform/runtime.h"
#include "platform/system.h"
#include "ui/charts.h"
#include "ui/count_chart.h"

namespace morvane {

namespace {

void Replace(QWidget* page, QWidget* content) {
  QLayout* layout = page->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  layout->addWidget(content);
}

}  // namespace

TChartsForm::TChartsForm(Workbench& workbench, QWidget* parent) : QWidget(parent, Qt::Window), workbench_(workbench) {
  setObjectName("ChartsForm");
  setWindowTitle("Charts");
  resize(1000, 700);
  auto* column = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  const struct {
    const char* name;
    const char* caption;
    void (TChartsForm::*handler)();
  } actions[] = {{"RefreshButton", "Show last Benchmark All", &TChartsForm::Refresh},
                 {"MeasureRowsButton", "Time the rows", &TChartsForm::MeasureRows},
                 {"MeasureScalingButton", "Measure cost against length", &TChartsForm::MeasureScaling},
                 {"MeasureCountsButton", "Count under Callgrind", &TChartsForm::MeasureCounts}};
  for (const auto& action : actions) {
    auto* button = new QPushButton(action.caption, this);
    button->setObjectName(action.name);
    const auto handler = action.handler;
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    buttons->addWidget(button);
  }
  status_ = new QLabel(this);
  buttons->addWidget(status_, 1);
  column->addLayout(buttons);
  tabs_ = new QTabWidget(this);
  totals_page_ = new QWidget;
  new QVBoxLayout(totals_page_);
  tabs_->addTab(totals_page_, "Totals");
  auto* scroll = new QScrollArea;
  heat_map_ = new QLabel("Time the rows to see them here.");
  scroll->setWidget(heat_map_);
  scroll->setWidgetResizable(true);
  tabs_->addTab(scroll, "Rows");
  scaling_tabs_ = new QTabWidget;
  tabs_->addTab(scaling_tabs_, "Cost against length");
  column->addWidget(tabs_);
  Refresh();
}

void TChartsForm::Refresh() {
  const std::vector<RunRecord>& runs = workbench_.Runs.CompletedRuns();
  for (auto run = runs.rbegin(); run != runs.rend(); ++run)
    if (run->Kind == TRunKind::Benchmark) {
      auto* view = new QChartView(TotalsChart(*run, workbench_.Benchmark.Frequency));
      view->setRenderHint(QPainter::Antialiasing);
      Replace(totals_page_, view);
      return;
    }
  Replace(totals_page_, new QLabel("Run Benchmark All to see its totals here."));
}

void TChartsForm::MeasureRows() {
  status_->setText("Timing the rows...");
  rows_ = TimeRows(workbench_.Registry(), workbench_.Registry().Indices(), workbench_.Tests.BenchmarkTestSetArray,
                   RowTimingOptions{}, [this](const std::string& name) {
                     status_->setText(QString::fromStdString("Timing the rows: " + name));
                     QApplication::processEvents();
                   });
  status_->setText(QString("Best of each row: %1 ns").arg(rows_->BestOfEachRow(), 0, 'f', 1));
  ShowRows();
}

void TChartsForm::MeasureScaling() {
  scaling_ = morvane::MeasureScaling(workbench_.Registry(), workbench_.Registry().Indices(), ScalingOptions{},
                                     [this](const std::string& what) {
                                       status_->setText(QString::fromStdString("Measuring " + what));
                                       QApplication::processEvents();
                                     });
  status_->setText("Cost against length measured");
  ShowScaling();
}

void TChartsForm::AddTab(QWidget* page, const QString& caption) { tabs_->addTab(page, caption); }

void TChartsForm::ShowRows() {
  heat_map_->setPixmap(QPixmap::fromImage(RowHeatMap(*rows_)));
  tabs_->setCurrentIndex(1);
}

void TChartsForm::ShowScaling() {
  while (scaling_tabs_->count() > 0) {
    QWidget* page = scaling_tabs_->widget(0);
    scaling_tabs_->removeTab(0);
    delete page;
  }
  for (const ScalingShape shape : {ScalingShape::NoMatch, ScalingShape::OneMatchPerKiB, ScalingShape::Dense}) {
    auto* view = new QChartView(ScalingChart(*scaling_, shape));
    view->setRenderHint(QPainter::Antialiasing);
    scaling_tabs_->addTab(view, ScalingShapeName(shape));
  }
  tabs_->setCurrentIndex(2);
}

void TChartsForm::MeasureCounts() {
  const std::string reason = WhyCountingCannotRun();
  if (!reason.empty()) {
    status_->setText(QString::fromStdString("Cannot count: " + reason));
    return;
  }
  try {
    const CountPlan plan;
    counts_ = CountContestants(FindValgrind(), workbench_.Registry(), workbench_.Registry().Indices(), plan,
                               ProgramCountChild(ToStdString(GetModuleFileNameA()), plan,
                                                 workbench_.Isolation.TimeLimitSeconds),
                               [this](const std::string& line) {
                                 status_->setText(QString::fromStdString(line));
                                 QApplication::processEvents();
                               });
  } catch (const std::exception& error) {
    status_->setText(QString::fromStdString(std::string("Counting failed: ") + error.what()));
    return;
  }
  ShowCounts();
}

void TChartsForm::ShowCounts() {
  const std::vector<RunRecord>& runs = workbench_.Runs.CompletedRuns();
  const auto timed = std::find_if(runs.rbegin(), runs.rend(), [](const RunRecord& run) { return run.Kind == TRunKind::Benchmark; });
  auto* view = new QChartView(CountChart(*counts_, timed != runs.rend() ? &*timed : nullptr));
  view->setRenderHint(QPainter::Antialiasing);
  if (!counts_page_) {
    counts_page_ = new QWidget;
    new QVBoxLayout(counts_page_);
    tabs_->addTab(counts_page_, "Counted");
  }
  Replace(counts_page_, view);
  tabs_->setCurrentWidget(counts_page_);
}

}  // namespace morvane
