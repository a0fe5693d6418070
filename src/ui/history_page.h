// The Charts window's History tab: the runs kept in the history store, newest
// first, and the trend of a contestant of the selected run. It reads the
// store each time it is shown (or reloaded) and keeps no connection open.
#pragma once

#include <QWidget>

#include "history/history_location.h"

class QChartView;
class QComboBox;
class QLabel;
class QTableWidget;

namespace morvane {

class THistoryPage : public QWidget {
 public:
  explicit THistoryPage(HistoryLocation location, QWidget* parent = nullptr);

  // Reads the runs again, keeping the selected run where it still is.
  void Reload();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The contestants of the selected run, its first one's trend shown.
  void SelectRun();
  void ShowTrend();

  HistoryLocation location_;
  QLabel* status_ = nullptr;
  QTableWidget* runs_ = nullptr;
  QComboBox* contestants_ = nullptr;
  QChartView* trend_ = nullptr;
};

}  // namespace morvane
