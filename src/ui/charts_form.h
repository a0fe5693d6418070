// The Charts window: the last Benchmark All's totals, the per-row heat map and
// the size curves, the last two measured on request.
#pragma once

#include <QWidget>
#include <optional>

#include "count/count_table.h"
#include "harness/row_timing.h"
#include "harness/scaling.h"
#include "harness/workbench.h"

class QLabel;
class QTabWidget;

namespace morvane {

class TChartsForm : public QWidget {
 public:
  TChartsForm(Workbench& workbench, QWidget* parent = nullptr);

  // Shows the workbench's last Benchmark All (again).
  void Refresh();
  void MeasureRows();
  void MeasureScaling();
  // A page of another concern (the history) as a tab of its own.
  void AddTab(QWidget* page, const QString& caption);
  // Counts every contestant under Callgrind, then shows the counted totals
  // beside the timed ones on a page of their own.
  void MeasureCounts();

 private:
  void ShowRows();
  void ShowScaling();
  void ShowCounts();

  Workbench& workbench_;
  QTabWidget* tabs_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* totals_page_ = nullptr;
  QLabel* heat_map_ = nullptr;
  QTabWidget* scaling_tabs_ = nullptr;
  std::optional<RowTimingTable> rows_;
  std::optional<ScalingTable> scaling_;
  QWidget* counts_page_ = nullptr;
  std::optional<CountTable> counts_;
};

}  // namespace morvane
