/*
 * Builds a dialog with a heading over a read-only table and fills it from one run record. The
 * constructor lays out the columns and leaves the table without rows; ShowRun then writes the
 * heading and one row per benchmark record. Each call starts by clearing the rows, so the window
 * can be reused for run after run. Wrong and unstable results are counted in the heading and
 * coloured in the table.
 */
#include "ui/statistics_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>

namespace morvane {

namespace {

// ShowRun's cells array follows this order and is indexed by column, so a column added or moved
// here must be added or moved there too. The tooltips are looked up by these exact texts.
const char* const kColumns[] = {"Contestant", "Total", "Median", "Maximum", "MAD", "Spread [%]", "Redone", "Stability"};

QString Number(double value) { return QString::number(value, 'f', 1); }

// What a column holds, for its header's tooltip.
const std::map<QString, const char*> kColumnTips = {
    {"Total", "The total score as in the Report: each sub-benchmark's fastest re-run, added"},
    {"Median", "The median of the re-runs' totals (re-run r of both sub-benchmarks)"},
    {"Maximum", "The slowest re-run's total"},
    {"MAD", "Median absolute deviation of the re-runs' totals: how far a typical re-run lies from the median"},
    {"Spread [%]", "How far the re-runs spread, relative to the fastest"},
    {"Redone", "Re-runs turned down (slow phase, preempted, migrated) and taken again"},
    {"Stability", "Whether the result can be trusted, and if not, why; the whole text is in each cell's tooltip"},
};

}  // namespace

TStatisticsWindow::TStatisticsWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("StatisticsWindow");
  setWindowTitle("Benchmark statistics");
  resize(900, 560);  // every built-in contestant's line in view
  auto* column = new QVBoxLayout(this);
  heading_ = new QLabel(this);
  heading_->setWordWrap(true);
  column->addWidget(heading_);
  table_ = new QTableWidget(0, static_cast<int>(std::size(kColumns)), this);
  table_->setObjectName("StatisticsTable");
  for (int i = 0; i < table_->columnCount(); ++i) {
    auto* header = new QTableWidgetItem(kColumns[i]);
    // Contestant has no entry in kColumnTips and so gets no tooltip.
    if (const auto tip = kColumnTips.find(kColumns[i]); tip != kColumnTips.end()) header->setToolTip(tip->second);
    table_->setHorizontalHeaderItem(i, header);
  }
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);  // one line per result; long causes end in "..." with the whole in the tooltip
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setVisible(false);
  column->addWidget(table_);
}

void TStatisticsWindow::ShowRun(const RunRecord* run) {
  // Drops the previous run's items first, so that a null run leaves an empty table under its
  // message.
  table_->setRowCount(0);
  if (!run) {
    heading_->setText("No Benchmark All has run yet.");
    return;
  }
  int unstable = 0, wrong = 0;
  for (const BenchmarkRecord& record : run->Benchmarks) {
    // The flags add as 0 or 1. A negative WrongRow means no wrong row, and a failed record is not
    // counted as wrong whatever its WrongRow.
    unstable += record.Stability.Unstable;
    wrong += !record.Failed && record.WrongRow >= 0;
  }
  QString heading = QString("%1 results, %2 unstable, %3 wrong; scores in score units over the re-runs (the total "
                            "pairs re-run r of both sub-benchmarks).")
                        .arg(run->Benchmarks.size())
                        .arg(unstable)
                        .arg(wrong);
  // Processor 0 is a valid choice, so only a negative number means unpinned.
  if (run->PinnedProcessor >= 0) heading += QString(" Pinned to processor %1.").arg(run->PinnedProcessor);
  // The share is a fraction shown as a whole percentage: 0.25 appears as 25 %.
  if (run->Guard.Enabled)
    heading += QString(" Re-runs whose probe ran more than %1 times its best were redone; the probe saw slow phases "
                       "in %2 % of the timing.")
                   .arg(run->Guard.Threshold, 0, 'f', 2)
                   .arg(100 * run->SlowPhaseShare, 0, 'f', 0);
  else
    heading += " Unguarded: ten re-runs in a row, nothing redone.";
  for (const std::string& warning : run->NoiseWarnings) heading += "\n" + QString::fromStdString(warning);
  heading_->setText(heading);

  // The rows must exist before the loop, because setItem does not add any.
  table_->setRowCount(static_cast<int>(run->Benchmarks.size()));
  int row = 0;
  for (const BenchmarkRecord& record : run->Benchmarks) {
    const SampleStatistics& total = record.Statistics.Total;
    const bool wrong = !record.Failed && record.WrongRow >= 0;
    // The last cell takes the first case that applies: failed, wrong, unstable, stable. A failed
    // record shows its error there and leaves the figures from Median to Redone blank. Redone adds
    // both sub-benchmarks: 2 and 1 show as 3.
    const QString cells[] = {
        QString::fromStdString(record.Name),
        record.Failed ? QString("Failed") : QString::number(record.Total()),
        record.Failed ? QString() : Number(total.Median),
        record.Failed ? QString() : Number(total.Maximum),
        record.Failed ? QString() : Number(total.MedianAbsoluteDeviation),
        record.Failed ? QString() : Number(record.Stability.SpreadPercent),
        record.Failed ? QString() : QString::number(record.Sub1.Redone + record.Sub2.Redone),
        record.Failed     ? QString::fromStdString(record.Error)
        : wrong           ? QString("wrong result on row %1 (flags %2)").arg(record.WrongRow).arg(record.WrongFlags)
        : record.Stability.Unstable ? "unstable: " + QString::fromStdString(record.Stability.Cause)
                                    : QString("stable"),
    };
    for (int column = 0; column < table_->columnCount(); ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      // A record both wrong and unstable is red, matching its last cell, which names the wrong row
      // instead of the cause.
      if (wrong)
        item->setBackground(QColor(255, 160, 160));
      else if (record.Stability.Unstable)
        item->setBackground(QColor(255, 255, 0));
      item->setToolTip(cells[column]);
      // Numbers line up at their last digit.
      if (column > 0 && column + 1 < table_->columnCount()) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table_->setItem(row, column, item);
    }
    ++row;
  }
  // The last column takes the width that is left.
  for (int column = 0; column + 1 < table_->columnCount(); ++column) table_->resizeColumnToContents(column);
}

}  // namespace morvane
