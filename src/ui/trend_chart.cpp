/*
 * Draws score histories as a Qt chart: one line per trend, a translucent band for the range of the
 * re-runs and large dots where the library changed. TrendChart gathers the extremes of time and
 * score while it fills the series, then sets both axes from them. RenderTrendCharts derives a file
 * name from the given name and hands RenderChart a callback that builds the chart.
 */
#include "ui/trend_chart.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cctype>

#include "history/history_time.h"
#include "ui/charts.h"

namespace morvane {

QChart* TrendChart(const std::string& name, const std::vector<ContestantTrend>& trends) {
  auto* chart = new QChart;
  chart->setTitle(QString::fromStdString(name + ": total score per run (lower is faster); bands: the re-runs' range"));
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->legend()->setAlignment(Qt::AlignBottom);
  auto* x = new QDateTimeAxis;
  x->setFormat("MM-dd HH:mm");
  x->setTickCount(5);
  x->setTitleText("run");
  auto* y = new QValueAxis;
  y->setTitleText("total score");
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  qint64 first = 0, last = 0;
  double low = 0, high = 0;
  // False until the first usable point, which sets all four extremes outright, so the zeros above
  // are never compared with real values.
  bool any = false;
  static const QColor kPalette[] = {QColor(40, 90, 180), QColor(200, 80, 40), QColor(40, 150, 70),
                                    QColor(150, 60, 160), QColor(120, 120, 40)};
  size_t machine = 0;
  for (const ContestantTrend& trend : trends) {
    // The colours wrap around: with five of them, the sixth trend gets the first one again.
    const QColor color = kPalette[machine++ % std::size(kPalette)];
    auto* totals = new QLineSeries;
    totals->setName(QString::fromStdString(trend.Machine));
    totals->setPointsVisible(true);
    totals->setColor(color);
    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    auto* changes = new QScatterSeries;
    changes->setName(QString::fromStdString(trend.Machine + ": library changed"));
    changes->setMarkerSize(14);
    changes->setColor(color.darker(150));
    for (const TrendPoint& point : trend.Points) {
      const std::optional<std::time_t> time = ParseIsoUtc(point.TimeUtc);
      // A point without a readable time or a total is left out of the line, the band and the axis
      // ranges.
      if (!time || !point.Total) continue;
      const qint64 at = static_cast<qint64>(*time) * 1000;
      totals->append(static_cast<qreal>(at), *point.Total);
      // Without a recorded high or low, that edge of the band falls back to the total.
      upper->append(static_cast<qreal>(at), point.High.value_or(*point.Total));
      lower->append(static_cast<qreal>(at), point.Low.value_or(*point.Total));
      if (point.LibraryChanged) changes->append(static_cast<qreal>(at), *point.Total);
      first = any ? std::min(first, at) : at;
      last = any ? std::max(last, at) : at;
      low = any ? std::min(low, point.Low.value_or(*point.Total)) : point.Low.value_or(*point.Total);
      high = any ? std::max(high, point.High.value_or(*point.Total)) : point.High.value_or(*point.Total);
      any = true;
    }
    auto* band = new QAreaSeries(upper, lower);
    // An area series does not own its edges.
    upper->setParent(band);
    lower->setParent(band);
    band->setName(QString::fromStdString(trend.Machine + ": re-runs"));
    QColor fill = color;
    fill.setAlpha(60);
    band->setBrush(fill);
    band->setPen(Qt::NoPen);
    // A series must be in the chart before an axis can be attached. The band goes first so that
    // the line and dots are drawn over it.
    for (QAbstractSeries* series : std::initializer_list<QAbstractSeries*>{band, totals, changes}) {
      chart->addSeries(series);
      series->attachAxis(x);
      series->attachAxis(y);
    }
    if (changes->count() == 0) chart->legend()->markers(changes).front()->setVisible(false);
  }
  if (any) {
    // A single run still gets a day either side to stand in.
    const qint64 margin = std::max<qint64>((last - first) / 20, first == last ? 86400000 : 0);
    x->setRange(QDateTime::fromMSecsSinceEpoch(first - margin), QDateTime::fromMSecsSinceEpoch(last + margin));
    // Scores from 100 to 200 give an axis from 90 to 210. Equal scores get a pad of 1, and the
    // axis never starts below 0.
    const double pad = std::max(1.0, (high - low) * 0.1);
    y->setRange(std::max(0.0, low - pad), high + pad);
  }
  return chart;
}

std::vector<std::string> RenderTrendCharts(const std::string& folder, const std::string& name,
                                           const std::vector<ContestantTrend>& trends) {
  // A name such as "a b+c" becomes "trend-a_b_c".
  std::string file = "trend-" + name;
  for (char& c : file)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
  return RenderChart(folder, file, [&] { return TrendChart(name, trends); });
}

}  // namespace morvane
