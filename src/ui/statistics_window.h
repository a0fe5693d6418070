// A small window beside the main one: every result of the last Benchmark All
// with its re-runs' statistics, unstable results marked with their cause. The
// Report's text stays as it is.
#pragma once

#include <QDialog>

#include "harness/core/run_record.h"

class QLabel;
class QTableWidget;

namespace morvane {

class TStatisticsWindow : public QDialog {
 public:
  explicit TStatisticsWindow(QWidget* parent);
  // Shows these results (a run's records, in the order they ran).
  void ShowRun(const RunRecord* run);
  const QTableWidget* Table() const noexcept { return table_; }

 private:
  QLabel* heading_ = nullptr;
  QTableWidget* table_ = nullptr;
};

}  // namespace morvane
