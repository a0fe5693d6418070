/*
 * Turns a count table, and a timed run where there is one, into a grouped bar chart. Contestants
 * that were counted are gathered by pointer, sorted by total and walked once, adding a label and a
 * value to each bar set in step. The caller gets the chart with its series and axes.
 */
#include "ui/count_chart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QValueAxis>
#include <algorithm>

#include "ui/charts.h"

namespace morvane {

QChart* CountChart(const CountTable& counts, const RunRecord* timed_run) {
  const int runs = counts.Plan.Runs;
  std::vector<const ContestantCounts*> counted;
  for (const ContestantCounts& contestant : counts.Contestants)
    if (!contestant.Failed) counted.push_back(&contestant);
  // Stable, so equal totals keep the table's order.
  std::stable_sort(counted.begin(), counted.end(), [runs](const ContestantCounts* a, const ContestantCounts* b) {
    return ExactCountTotal(*a, runs) < ExactCountTotal(*b, runs);
  });
  auto* counted_totals = new QBarSet("counted total");
  auto* timed_totals = timed_run ? new QBarSet("timed total") : nullptr;
  counted_totals->setColor(QColor(220, 140, 60));
  if (timed_totals) timed_totals->setColor(QColor(90, 130, 200));
  QStringList categories;
  double highest = 0;
  for (const ContestantCounts* contestant : counted) {
    const std::string& name = contestant->Name;
    categories << ShortLabel(name);
    const double counted_total = ExactCountTotal(*contestant, runs);
    // Stays 0 when the run has no successful record of that name, so both sets keep one value per
    // category.
    double timed_total = 0;
    if (timed_run)
      for (const BenchmarkRecord& record : timed_run->Benchmarks)
        if (record.Name == name && !record.Failed) timed_total = static_cast<double>(record.Total());
    *counted_totals << counted_total;
    if (timed_totals) *timed_totals << timed_total;
    highest = std::max({highest, counted_total, timed_total});
  }
  auto* bars = new QBarSeries;
  bars->append(counted_totals);
  if (timed_totals) bars->append(timed_totals);
  auto* chart = new QChart;
  chart->setTitle(QString("Counted total (Callgrind, %1 runs of each half, %2 estimated cycles a second) beside the "
                          "timed total; lower is faster")
                      .arg(runs)
                      .arg(kEstimatedCyclesPerSecond, 0, 'g', 3));
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->addSeries(bars);
  auto* x = new QBarCategoryAxis;
  x->append(categories);
  x->setLabelsAngle(-90);
  x->setTruncateLabels(false);
  auto* y = new QValueAxis;
  y->setTitleText("total score (lower is faster)");
  // A tenth of headroom, so 200 gives an axis to 220 before rounding; with no bars the floor of 1
  // avoids an empty range.
  y->setRange(0, std::max(1.0, highest * 1.1));
  y->applyNiceNumbers();
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  // An axis can be attached once both it and the series belong to the chart.
  bars->attachAxis(x);
  bars->attachAxis(y);
  chart->legend()->setAlignment(Qt::AlignTop);
  return chart;
}

}  // namespace morvane
