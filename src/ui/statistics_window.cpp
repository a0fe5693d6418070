#include "ui/statistics_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>


namespace morvane {

namespace {

const char* const kColumns[] = {"Contestant", "Total", "Median", "Maximum", "MAD", "Spread [%]", "Redone", "Stability"};

QString Number(double value) { return QString::number(value, 'f', 1); }

}  // namespace

TStatisticsWindow::TStatisticsWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("StatisticsWindow");
  setWindowTitle("Benchmark statistics");
  resize(760, 480);
  auto* column = new QVBoxLayout(this);
  heading_ = new QLabel(this);
  heading_->setWordWrap(true);
  column->addWidget(heading_);
  table_ = new QTableWidget(0, static_cast<int>(std::size(kColumns)), this);
  table_->setObjectName("StatisticsTable");
  for (int i = 0; i < table_->columnCount(); ++i) table_->setHorizontalHeaderItem(i, new QTableWidgetItem(kColumns[i]));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setVisible(false);
  column->addWidget(table_);
}

void TStatisticsWindow::ShowRun(const RunRecord* run) {
  table_->setRowCount(0);
  if (!run) {
    heading_->setText("No Benchmark All has run yet.");
    return;
  }
  int unstable = 0;
  for (const BenchmarkRecord& record : run->Benchmarks) unstable += record.Stability.Unstable;
  QString heading = QString("%1 results, %2 unstable; scores in score units over the re-runs (the total pairs re-run r "
                            "of both sub-benchmarks).")
                        .arg(run->Benchmarks.size())
                        .arg(unstable);
  if (run->PinnedProcessor >= 0) heading += QString(" Pinned to processor %1.").arg(run->PinnedProcessor);
  if (run->Guard.Enabled)
    heading += QString(" Re-runs whose probe ran more than %1 times its best were redone; the probe saw slow phases "
                       "in %2 % of the timing.")
                   .arg(run->Guard.Threshold, 0, 'f', 2)
                   .arg(100 * run->SlowPhaseShare, 0, 'f', 0);
  else
    heading += " Unguarded: ten re-runs in a row, nothing redone.";
  for (const std::string& warning : run->NoiseWarnings) heading += "\n" + QString::fromStdString(warning);
  heading_->setText(heading);

  table_->setRowCount(static_cast<int>(run->Benchmarks.size()));
  int row = 0;
  for (const BenchmarkRecord& record : run->Benchmarks) {
    const SampleStatistics& total = record.Statistics.Total;
    const QString cells[] = {
        QString::fromStdString(record.Name),
        record.Failed ? QString("Failed") : QString::number(record.Total()),
        record.Failed ? QString() : Number(total.Median),
        record.Failed ? QString() : Number(total.Maximum),
        record.Failed ? QString() : Number(total.MedianAbsoluteDeviation),
        record.Failed ? QString() : Number(record.Stability.SpreadPercent),
        record.Failed ? QString() : QString::number(record.Sub1.Redone + record.Sub2.Redone),
        record.Failed ? QString::fromStdString(record.Error)
                      : record.Stability.Unstable ? "unstable: " + QString::fromStdString(record.Stability.Cause)
                                                  : QString("stable"),
    };
    for (int column = 0; column < table_->columnCount(); ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (record.Stability.Unstable) item->setBackground(QColor(255, 255, 0));
      table_->setItem(row, column, item);
    }
    ++row;
  }
  table_->resizeColumnsToContents();
}

}  // namespace morvane
