// The Charts window: the last Benchmark All's totals, the per-row heat map, the
// size curves and the counted totals, the last three measured on request; other
// concerns add tabs of their own. Each tab says what to press while it has
// nothing to show.
#pragma once

#include <QWidget>
#include <optional>

#include "count/count_table.h"
#include "harness/row_timing.h"
#include "harness/scaling.h"
#include "harness/workbench.h"

class QCheckBox;
class QLabel;
class QTabWidget;

namespace morvane {

class THeatMapView;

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
  class Measuring;

  void ShowRows();
  void ShowScaling();
  void ShowCounts();
  // The window it belongs to and this one's buttons wait while a
  // measurement runs.
  void SetMeasuring(bool measuring);

  Workbench& workbench_;
  QTabWidget* tabs_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* totals_page_ = nullptr;
  QCheckBox* logarithmic_ = nullptr;
  THeatMapView* heat_map_ = nullptr;
  QTabWidget* scaling_tabs_ = nullptr;
  std::optional<RowTimingTable> rows_;
  std::optional<ScalingTable> scaling_;
  QWidget* counts_page_ = nullptr;
  std::optional<CountTable> counts_;
};

}  // namespace morvane
