/*
 * Lists stored runs in a table and draws the trend of one contestant below it. Showing the page or
 * pressing Reload fills the table; selecting a row there fills the contestant box, and the box's
 * text picks the chart. Each of these steps opens its own store for reading, for the length of the
 * call, and a failure to read ends up as text in the status label.
 */
#include "ui/history_page.h"

#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "history/history_store.h"
#include "history/history_time.h"
#include "history/trend.h"
#include "ui/trend_chart.h"

namespace morvane {

THistoryPage::THistoryPage(HistoryLocation location, QWidget* parent)
    : QWidget(parent), location_(std::move(location)) {
  setObjectName("HistoryPage");
  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  status_ = new QLabel(this);
  status_->setObjectName("HistoryStatusLabel");
  auto* reload = new QPushButton("Reload", this);
  reload->setObjectName("HistoryReloadButton");
  connect(reload, &QPushButton::clicked, this, [this] { Reload(); });
  top->addWidget(status_, 1);
  top->addWidget(reload);
  column->addLayout(top);

  auto* split = new QSplitter(Qt::Vertical, this);
  runs_ = new QTableWidget(0, 7, split);
  runs_->setObjectName("HistoryRunsTable");
  runs_->setHorizontalHeaderLabels({"id", "date", "kind", "machine", "build", "contestants", "summary"});
  runs_->setSelectionBehavior(QAbstractItemView::SelectRows);
  runs_->setSelectionMode(QAbstractItemView::SingleSelection);
  runs_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  runs_->verticalHeader()->hide();
  runs_->horizontalHeader()->setStretchLastSection(true);
  // The selection signal drives the rest of the page: Reload selects a row and leaves the lower
  // half to SelectRun.
  connect(runs_, &QTableWidget::itemSelectionChanged, this, [this] { SelectRun(); });

  auto* lower = new QWidget(split);
  auto* lower_column = new QVBoxLayout(lower);
  auto* choice = new QHBoxLayout;
  choice->addWidget(new QLabel("Trend of", lower));
  contestants_ = new QComboBox(lower);
  contestants_->setObjectName("HistoryContestantBox");
  // Fires on a choice by the user; SelectRun blocks it while it refills the box.
  connect(contestants_, &QComboBox::currentTextChanged, this, [this] { ShowTrend(); });
  choice->addWidget(contestants_, 1);
  lower_column->addLayout(choice);
  trend_ = new QChartView(lower);
  trend_->setObjectName("HistoryTrendView");
  trend_->setRenderHint(QPainter::Antialiasing);
  lower_column->addWidget(trend_, 1);
  split->addWidget(runs_);
  split->addWidget(lower);
  // The trend wants room more than the list, which scrolls.
  split->setSizes({280, 420});
  column->addWidget(split, 1);
}

void THistoryPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Reload();
}

void THistoryPage::Reload() {
  // The id is remembered, not the row, because a new run shifts the rows; 0 stands for no
  // selection.
  const int selected = runs_->currentRow() >= 0 && runs_->item(runs_->currentRow(), 0)
                           ? runs_->item(runs_->currentRow(), 0)->text().toInt()
                           : 0;
  // Emptied before the store is tried, so when the history is off or unreadable no old runs stay
  // listed.
  runs_->setRowCount(0);
  if (location_.Off()) {
    status_->setText(QString::fromStdString("The history is off (" + location_.OffBecause + ")."));
    return;
  }
  try {
    HistoryStore store(location_, HistoryStore::TAccess::Read);
    const std::vector<StoredRun> runs = store.Runs();
    status_->setText(QString::fromStdString(std::to_string(runs.size()) + " runs in " + store.Path()));
    runs_->setRowCount(static_cast<int>(runs.size()));
    // Row 0 unless the remembered id turns up below; -1 leaves an empty table without a selection.
    int row = 0, reselect = runs.empty() ? -1 : 0;
    for (const StoredRun& run : runs) {
      const RunColumns& c = run.Columns;
      // One text per header label, in the same order; the loop below counts on seven of them.
      const std::string cells[] = {std::to_string(run.Id),
                                   LocalTimeText(c.TimeUtc),
                                   c.Kind,
                                   MachineName(c.Host, c.CpuString),
                                   BuildName(c.Version, c.MemoryManager, c.BuildType),
                                   std::to_string(c.Contestants),
                                   c.Summary};
      for (int cell = 0; cell < 7; ++cell)
        runs_->setItem(row, cell, new QTableWidgetItem(QString::fromStdString(cells[cell])));
      if (run.Id == selected) reselect = row;
      ++row;
    }
    runs_->resizeColumnsToContents();
    if (reselect >= 0) runs_->selectRow(reselect);
  } catch (const std::exception& error) {
    status_->setText(QString::fromStdString(error.what()));
  }
}

void THistoryPage::SelectRun() {
  const int row = runs_->currentRow();
  // Emptying the table can change the selection too, and then there is no row to read an id from.
  if (row < 0 || !runs_->item(row, 0)) return;
  const QString previous = contestants_->currentText();
  QStringList names;
  try {
    HistoryStore store(location_, HistoryStore::TAccess::Read);
    // A contestant may have several results in a run; the set lets its name through once, in the
    // order of the results.
    std::set<std::string> seen;
    for (const ResultColumns& result : store.Results(runs_->item(row, 0)->text().toLongLong()))
      if (result.Kind == "benchmark" && seen.insert(result.Name).second) names << QString::fromStdString(result.Name);
  } catch (const std::exception& error) {
    status_->setText(QString::fromStdString(error.what()));
  }
  // Clearing and refilling would each change the current text and draw a trend; with the signals
  // held back, the call at the end draws one.
  const QSignalBlocker quiet(contestants_);
  contestants_->clear();
  contestants_->addItems(names);
  if (names.contains(previous)) contestants_->setCurrentText(previous);
  ShowTrend();
}

void THistoryPage::ShowTrend() {
  const std::string name = contestants_->currentText().toStdString();
  // setChart hands the previous chart back to the caller, so it is deleted at the end. If reading
  // fails, the view still shows it and the early return keeps it alive.
  QChart* old = trend_->chart();
  if (name.empty()) {
    trend_->setChart(new QChart);
  } else {
    try {
      HistoryStore store(location_, HistoryStore::TAccess::Read);
      trend_->setChart(TrendChart(name, TrendsOf(store.Benchmarks(name))));
    } catch (const std::exception& error) {
      status_->setText(QString::fromStdString(error.what()));
      return;
    }
  }
  delete old;
}

}  // namespace morvane
