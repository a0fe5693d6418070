#include "ui/charts.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBoxPlotSeries>
#include <QBoxSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QSvgGenerator>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/errors.h"
#include "platform/text_file.h"
#include "records/record.h"
#include "ui/count_chart.h"

namespace morvane {

namespace {

std::string FamilyOf(const std::string& name) {
  const size_t first = name.find('_');
  if (first == std::string::npos) return name;
  const size_t second = name.find('_', first + 1);
  return name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// The median and quartiles of sorted values, for the range boxes.
double Quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const double at = q * static_cast<double>(sorted.size() - 1);
  const size_t low = static_cast<size_t>(std::floor(at));
  const size_t high = std::min(sorted.size() - 1, low + 1);
  return sorted[low] + (sorted[high] - sorted[low]) * (at - static_cast<double>(low));
}

void Title(QChart* chart, const QString& title) {
  chart->setTitle(title);
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->legend()->setAlignment(Qt::AlignRight);
}

// The chart's scene, laid out at the file size.
std::unique_ptr<QChartView> ViewOf(QChart* chart) {
  auto view = std::make_unique<QChartView>(chart);
  view->setRenderHint(QPainter::Antialiasing);
  view->resize(kChartWidth, kChartHeight);
  // Laid out as if shown, without a window on any screen.
  view->setAttribute(Qt::WA_DontShowOnScreen);
  view->show();
  QApplication::processEvents();
  return view;
}

template <typename Paint>
void WriteBoth(const std::filesystem::path& base, Paint&& paint, std::vector<std::string>& written) {
  QImage image(kChartWidth, kChartHeight, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
  }
  // Drawn into memory, then written as a whole: the file is replaced, never
  // written in place (a link leads to its target, a FIFO is refused).
  const std::string png = base.string() + ".png";
  QBuffer png_bytes;
  png_bytes.open(QIODevice::WriteOnly);
  if (!image.save(&png_bytes, "PNG")) throw Exception("Cannot write the chart \"" + png + "\"");
  SaveText(png, png_bytes.data().toStdString());
  written.push_back(png);
  const std::string svg = base.string() + ".svg";
  QBuffer svg_bytes;
  svg_bytes.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&svg_bytes);
  generator.setSize(QSize(kChartWidth, kChartHeight));
  generator.setViewBox(QRect(0, 0, kChartWidth, kChartHeight));
  {
    QPainter painter;
    if (!painter.begin(&generator)) throw Exception("Cannot write the chart \"" + svg + "\"");
    paint(painter);
  }
  SaveText(svg, svg_bytes.data().toStdString());
  written.push_back(svg);
}

void WriteChart(const std::filesystem::path& base, QChart* chart, std::vector<std::string>& written) {
  const std::unique_ptr<QChartView> view = ViewOf(chart);
  WriteBoth(base, [&](QPainter& painter) { view->render(&painter, QRectF(0, 0, kChartWidth, kChartHeight)); },
            written);
}

}  // namespace

QString ShortLabel(const std::string& name) {
  static const std::string kCommon = "StringReplace_";
  return QString::fromStdString(name.rfind(kCommon, 0) == 0 ? name.substr(kCommon.size()) : name);
}

QColor FamilyColor(const std::string& contestant_name) {
  static const std::map<std::string, int> kHues = {{"RTL", 0},   {"REF", 30},  {"VUD", 60},  {"ZUN", 100},
                                                   {"KEF", 150}, {"XAL", 190}, {"QOV", 220}, {"WEP", 280}};
  const std::string family = FamilyOf(contestant_name);
  const auto found = kHues.find(family);
  const int hue = found != kHues.end() ? found->second : static_cast<int>(std::hash<std::string>{}(family) % 360);
  // Variants of a family differ in lightness, by their version number.
  const size_t last = contestant_name.rfind('_');
  const int version = last == std::string::npos ? 0 : std::atoi(contestant_name.c_str() + last + 1);
  return QColor::fromHsl(hue, 170, 90 + (version * 37) % 90);
}

QChart* TotalsChart(const RunRecord& benchmark_run, int64_t ticks_per_second) {
  std::vector<const BenchmarkRecord*> measured;
  for (const BenchmarkRecord& record : benchmark_run.Benchmarks)
    if (!record.Failed) measured.push_back(&record);
  std::stable_sort(measured.begin(), measured.end(),
                   [](const BenchmarkRecord* a, const BenchmarkRecord* b) { return a->Total() < b->Total(); });
  auto* chart = new QChart;
  Title(chart, "Benchmark All: total score per contestant (lower is faster); boxes: the re-runs' range");
  auto* bars = new QBarSeries;
  auto* ranges = new QBoxPlotSeries;
  ranges->setName("re-runs");
  QStringList categories;
  auto* totals = new QBarSet("total");
  for (const BenchmarkRecord* record : measured) {
    categories << ShortLabel(record->Name);
    *totals << static_cast<double>(record->Total());
    std::vector<double> samples = ReRunTotals(*record, ticks_per_second);
    std::sort(samples.begin(), samples.end());
    auto* box = new QBoxSet(QString::fromStdString(record->Name));
    if (!samples.empty())
      box->append(QList<qreal>{samples.front(), Quantile(samples, 0.25), Quantile(samples, 0.5),
                               Quantile(samples, 0.75), samples.back()});
    ranges->append(box);
  }
  totals->setColor(QColor(90, 130, 200));
  bars->append(totals);
  chart->addSeries(bars);
  chart->addSeries(ranges);
  auto* x = new QBarCategoryAxis;
  x->append(categories);
  x->setLabelsAngle(-90);
  x->setTruncateLabels(false);  // a contestant's name is its whole label
  auto* y = new QValueAxis;
  y->setTitleText("total score (seconds x scale, lower is faster)");
  y->setMin(0);
  // Scaled to the totals: one re-run disturbed by far would flatten every
  // bar, so its whisker runs off the top instead.
  double highest = 0;
  for (int i = 0; i < totals->count(); ++i) highest = std::max(highest, totals->at(i));
  y->setMax(highest * 1.25);
  y->applyNiceNumbers();
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  for (QAbstractSeries* series : {static_cast<QAbstractSeries*>(bars), static_cast<QAbstractSeries*>(ranges)}) {
    series->attachAxis(x);
    series->attachAxis(y);
  }
  // Colour each bar by its family through one set per family would misplace
  // the bars; the family shows in the boxes instead.
  for (int i = 0; i < ranges->count(); ++i)
    ranges->boxSets()[i]->setBrush(FamilyColor(ranges->boxSets()[i]->label().toStdString()));
  chart->legend()->setVisible(false);
  return chart;
}

QImage RowHeatMap(const RowTimingTable& table) {
  QImage image(kChartWidth, kChartHeight, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  const int entries = static_cast<int>(table.NsPerCall.size());
  const int columns = static_cast<int>(table.Names.size());
  const int left = 60, top = 40, bottom = 150, right = 90;
  const double cell_w = static_cast<double>(kChartWidth - left - right) / std::max(1, columns);
  const double cell_h = static_cast<double>(kChartHeight - top - bottom) / std::max(1, entries);
  painter.drawText(QRect(0, 5, kChartWidth, 30), Qt::AlignCenter,
                   "Time per call relative to each row's fastest (rows: benchmark row and flags; white = fastest, "
                   "red = 10x or more)");
  for (int e = 0; e < entries; ++e) {
    const int fastest = table.Fastest(static_cast<size_t>(e));
    for (int c = 0; c < columns; ++c) {
      const double ns = table.NsPerCall[static_cast<size_t>(e)][static_cast<size_t>(c)];
      QColor colour(40, 40, 40);  // failed
      if (!std::isnan(ns) && fastest >= 0) {
        const double ratio = ns / table.NsPerCall[static_cast<size_t>(e)][static_cast<size_t>(fastest)];
        const double heat = std::clamp(std::log10(std::max(1.0, ratio)), 0.0, 1.0);
        colour = QColor(255, static_cast<int>(255 * (1 - heat)), static_cast<int>(255 * (1 - heat)));
      }
      painter.fillRect(QRectF(left + c * cell_w, top + e * cell_h, cell_w, cell_h), colour);
    }
    if (e % 4 == 0)
      painter.drawText(QRectF(0, top + e * cell_h, left - 4, cell_h * 4), Qt::AlignRight | Qt::AlignVCenter,
                       QString("row %1").arg(e / 4));
  }
  for (int c = 0; c < columns; ++c) {
    painter.save();
    painter.translate(left + (c + 0.5) * cell_w, kChartHeight - bottom + 6);
    painter.rotate(60);
    painter.setPen(FamilyColor(table.Names[static_cast<size_t>(c)]).darker(150));
    painter.drawText(0, 0, ShortLabel(table.Names[static_cast<size_t>(c)]));
    painter.restore();
  }
  return image;
}

QChart* ScalingChart(const ScalingTable& table, ScalingShape shape) {
  auto* chart = new QChart;
  Title(chart, QString("Cost against length, shape %1, replace all").arg(ScalingShapeName(shape)));
  auto* x = new QLogValueAxis;
  x->setBase(4);
  x->setTitleText("source length (bytes)");
  x->setLabelFormat("%.0f");
  auto* y = new QLogValueAxis;
  y->setBase(10);
  y->setTitleText("nanoseconds per byte");
  y->setLabelFormat("%g");
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  double low = 0, high = 0, shortest = 0, longest = 0;
  for (const ScalingCurve& curve : table.Curves) {
    if (curve.Shape != shape || curve.NsPerCall.empty()) continue;
    for (size_t i = 0; i < curve.NsPerCall.size(); ++i) {
      const double per_byte = curve.NsPerCall[i] / static_cast<double>(curve.Lengths[i]);
      const double length = static_cast<double>(curve.Lengths[i]);
      low = low == 0 ? per_byte : std::min(low, per_byte);
      high = std::max(high, per_byte);
      shortest = shortest == 0 ? length : std::min(shortest, length);
      longest = std::max(longest, length);
    }
    auto* line = new QLineSeries;
    line->setName(QString::fromStdString(curve.Name));
    for (size_t i = 0; i < curve.NsPerCall.size(); ++i)
      line->append(static_cast<double>(curve.Lengths[i]), curve.NsPerCall[i] / static_cast<double>(curve.Lengths[i]));
    QPen pen(curve.Name == "memcpy" ? QColor(Qt::black) : FamilyColor(curve.Name));
    pen.setWidth(2);
    if (curve.Name == "memcpy") pen.setStyle(Qt::DashLine);
    line->setPen(pen);
    chart->addSeries(line);
    line->attachAxis(x);
    line->attachAxis(y);
  }
  if (high > 0) {
    x->setRange(shortest, longest);
    y->setRange(low / 1.5, high * 1.5);
  }
  return chart;
}

std::vector<std::string> ChartFileNames() {
  std::vector<std::string> names;
  std::vector<std::string> bases = {"totals", "rows", "counts"};
  for (const ScalingShape shape : {ScalingShape::NoMatch, ScalingShape::OneMatchPerKiB, ScalingShape::Dense})
    bases.push_back(std::string("scaling-") + ScalingShapeName(shape));
  for (const std::string& base : bases)
    for (const char* extension : {".png", ".svg"}) names.push_back(base + extension);
  return names;
}

namespace {

// Makes the folder. Widgets need an application object: the one made here,
// when there is none yet, draws offscreen without a screen.
std::unique_ptr<QApplication> PrepareRendering(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder)) throw Exception("Cannot create the charts folder \"" + folder + "\"");
  if (QApplication::instance()) return nullptr;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "MorvaneBV";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

std::vector<std::string> RenderChart(const std::string& folder, const std::string& name,
                                     const std::function<QChart*()>& make_chart) {
  const std::unique_ptr<QApplication> application = PrepareRendering(folder);
  std::vector<std::string> written;
  WriteChart(std::filesystem::path(folder) / name, make_chart(), written);
  return written;
}

std::vector<std::string> RenderCharts(const std::string& folder, const InvocationRecord& record) {
  namespace fs = std::filesystem;
  const std::unique_ptr<QApplication> application = PrepareRendering(folder);
  std::vector<std::string> written;
  const fs::path base(folder);
  const auto timed = std::find_if(record.Runs.begin(), record.Runs.end(),
                                  [](const RunRecord& run) { return run.Kind == TRunKind::Benchmark; });
  if (timed != record.Runs.end()) WriteChart(base / "totals", TotalsChart(*timed, record.TicksPerSecond), written);
  if (record.Rows) {
    const QImage heat = RowHeatMap(*record.Rows);
    WriteBoth(base / "rows", [&](QPainter& painter) { painter.drawImage(0, 0, heat); }, written);
  }
  if (record.Scaling)
    for (const ScalingShape shape : {ScalingShape::NoMatch, ScalingShape::OneMatchPerKiB, ScalingShape::Dense}) {
      const bool has_shape = std::any_of(record.Scaling->Curves.begin(), record.Scaling->Curves.end(),
                                         [&](const ScalingCurve& curve) { return curve.Shape == shape; });
      if (has_shape)
        WriteChart(base / (std::string("scaling-") + ScalingShapeName(shape)), ScalingChart(*record.Scaling, shape),
                   written);
    }
  if (record.Counts)
    WriteChart(base / "counts", CountChart(*record.Counts, timed != record.Runs.end() ? &*timed : nullptr), written);
  return written;
}

}  // namespace morvane
