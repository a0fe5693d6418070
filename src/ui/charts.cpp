/*
 * Turns benchmark records into charts, each written as a PNG and an SVG file. TotalsChart and
 * ScalingChart build Qt charts, which WriteChart lays out in an invisible view that takes
 * ownership of them; the heat map is painted by hand in PaintRowHeatMap, and HeatMapCellAt finds a
 * cell again from the same HeatMapGeometry. Both routes end in WriteBoth, which runs the same
 * painting code once per format. Charts need an application object, so RenderCharts and
 * RenderChart call PrepareRendering first and keep its result until the files are written.
 */
#include "ui/charts.h"

#include <QApplication>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBoxPlotSeries>
#include <QBoxSet>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLegendMarker>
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

#include "harness/benchmark.h"
#include "harness/stability.h"
#include "platform/errors.h"
#include "platform/text_format.h"
#include "platform/text_file.h"
#include "records/record.h"
#include "ui/count_chart.h"

namespace morvane {

namespace {

// Returns the part between the first and the second underscore: "StringReplace_RTL_1" gives "RTL".
// With one underscore it returns everything after it, and without any, as for "memcpy", the whole
// name.
std::string FamilyOf(const std::string& name) {
  const size_t first = name.find('_');
  if (first == std::string::npos) return name;
  const size_t second = name.find('_', first + 1);
  return name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// A title in bold over a line that says how to read the chart.
QString TitleText(const QString& title, const QString& reading) {
  return "<div align=\"center\"><b>" + title.toHtmlEscaped() + "</b><br><span style=\"font-size:small\">" +
         reading.toHtmlEscaped() + "</span></div>";
}

void SetUp(QChart* chart, const QString& title, const QString& reading) {
  chart->setTitle(TitleText(title, reading));
  // The view is rendered right after it is shown, so an animated chart could be caught in the
  // middle of its opening animation.
  chart->setAnimationOptions(QChart::NoAnimation);
}

// The chart's scene, laid out at the file size.
std::unique_ptr<QChartView> ViewOf(QChart* chart) {
  // QChartView takes ownership of the chart, so destroying the returned view deletes it.
  auto view = std::make_unique<QChartView>(chart);
  view->setRenderHint(QPainter::Antialiasing);
  view->resize(kChartWidth, kChartHeight);
  // Laid out as if shown, without a window on any screen.
  view->setAttribute(Qt::WA_DontShowOnScreen);
  view->show();
  // Lets Qt deliver the pending show, resize and layout events; without this the chart could be
  // rendered before it has its final size.
  QApplication::processEvents();
  return view;
}

// Calls paint twice, so it must draw the same picture each time. A name enters written only after
// its file is saved; if the SVG fails, the PNG is already saved and listed.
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
    // The painter must be finished before svg_bytes is read, since the generator completes the
    // document only when painting ends; hence the inner block.
    QPainter painter;
    if (!painter.begin(&generator)) throw Exception("Cannot write the chart \"" + svg + "\"");
    paint(painter);
  }
  SaveText(svg, svg_bytes.data().toStdString());
  written.push_back(svg);
}

// Takes over the chart: the view owns it and deletes it on return, also when writing throws.
void WriteChart(const std::filesystem::path& base, QChart* chart, std::vector<std::string>& written) {
  const std::unique_ptr<QChartView> view = ViewOf(chart);
  WriteBoth(base, [&](QPainter& painter) { view->render(&painter, QRectF(0, 0, kChartWidth, kChartHeight)); },
            written);
}

// ---- totals

struct TotalsEntry {
  // Points into the RunRecord given to TotalsEntries, which must outlive the entry.
  const BenchmarkRecord* Record;
  std::vector<double> Totals;  // the re-runs', ascending; empty for a failure
};

// Measured contestants by their fastest re-run, then the failed ones in run order.
std::vector<TotalsEntry> TotalsEntries(const RunRecord& run, int64_t ticks_per_second) {
  std::vector<TotalsEntry> measured, failed;
  for (const BenchmarkRecord& record : run.Benchmarks) {
    std::vector<double> totals = ReRunTotals(record, ticks_per_second);
    std::sort(totals.begin(), totals.end());
    (totals.empty() ? failed : measured).push_back({&record, std::move(totals)});
  }
  // A stable sort keeps contestants with equal times in run order. Totals.front() exists here
  // because the empty ones went to failed.
  std::stable_sort(measured.begin(), measured.end(),
                   [](const TotalsEntry& a, const TotalsEntry& b) { return a.Totals.front() < b.Totals.front(); });
  measured.insert(measured.end(), failed.begin(), failed.end());
  return measured;
}

// Interpolates linearly between the two neighbours of position q * (size - 1). For 10, 20, 30, 40
// and q = 0.75 the position is 2.25, which gives 30 + 10 * 0.25 = 32.5. The values must be sorted
// and not empty, since size - 1 would wrap round.
double Quantile(const std::vector<double>& sorted, double q) {
  const double at = q * static_cast<double>(sorted.size() - 1);
  const size_t low = static_cast<size_t>(std::floor(at));
  const size_t high = std::min(sorted.size() - 1, low + 1);
  return sorted[low] + (sorted[high] - sorted[low]) * (at - static_cast<double>(low));
}

// The axis label of a contestant; what marks a result that is not a time.
QString TotalsLabel(const TotalsEntry& entry) {
  QString label = ShortLabel(entry.Record->Name);
  if (entry.Totals.empty())
    label += " (failed)";
  else if (entry.Record->WrongRow >= 0)
    label += " (wrong result)";  // timed all the same
  return label;
}

// ---- heat map

// The flag combinations by their value, as the stripes of a cell show them.
const char* const kFlagNames[4] = {"first match", "replace all", "first match, ignore case",
                                   "replace all, ignore case"};

// Where everything of the heat map goes; painting and hit-testing share it.
struct HeatMapGeometry {
  static constexpr double kLeft = 290, kTop = 78, kRight = kChartWidth - 180, kBottom = kChartHeight - 104;
  // Declared before the two sizes because members are initialised in this order and cell_width and
  // row_height divide by them. Both are at least 1, so an empty table does not divide by zero.
  size_t rows, columns;
  double cell_width, row_height;

  explicit HeatMapGeometry(const RowTimingTable& table)
      : rows(std::max<size_t>(1, table.NsPerCall.size() / 4)),
        columns(std::max<size_t>(1, table.Names.size())),
        cell_width((kRight - kLeft) / static_cast<double>(columns)),
        row_height((kBottom - kTop) / static_cast<double>(rows)) {}

  // The table holds four entries per benchmark row, one per flag combination: entry 6 is row 1,
  // stripe 2, counted from 0. The stripes share cell_width - 1, which leaves one pixel for the gap
  // to the next contestant.
  QRectF Stripe(size_t entry, size_t contestant) const {
    const double stripe = (cell_width - 1) / 4;
    return QRectF(kLeft + static_cast<double>(contestant) * cell_width + static_cast<double>(entry % 4) * stripe,
                  kTop + static_cast<double>(entry / 4) * row_height, stripe, row_height);
  }
};

// The colour scale runs from 1x (the row's fastest) to 16x and beyond, by
// doublings: white, yellow, orange, red, dark red.
constexpr double kHottestRatio = 16;
// Here t counts doublings, capped at 4, and the colour is mixed between the two nearest stops:
// ratio 2 gives yellow, 4 orange, and 3 (t about 1.58) a mix of the two. A NaN would come out
// white like the fastest, because std::max(1.0, NaN) returns 1.0, so callers must sort out
// failures first.
QColor HeatColor(double ratio) {
  static const QColor kStops[] = {QColor(255, 255, 255), QColor(255, 237, 160), QColor(253, 141, 60),
                                  QColor(227, 26, 28), QColor(128, 0, 38)};
  const double t = std::clamp(std::log2(std::max(1.0, ratio)) / std::log2(kHottestRatio), 0.0, 1.0) * 4;
  const int low = std::min(3, static_cast<int>(t));
  const double f = t - low;
  const QColor& a = kStops[low];
  const QColor& b = kStops[low + 1];
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * f),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * f),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * f));
}
const QColor kFailedColor(70, 70, 70);

// The time of an entry relative to its fastest; NaN where the contestant failed.
double RatioToFastest(const RowTimingTable& table, size_t entry, size_t contestant) {
  const int fastest = table.Fastest(entry);
  const double ns = table.NsPerCall[entry][contestant];
  if (std::isnan(ns) || fastest < 0) return std::nan("");
  return ns / table.NsPerCall[entry][static_cast<size_t>(fastest)];
}

void PaintColourScale(QPainter& painter) {
  const double left = HeatMapGeometry::kRight + 30, top = HeatMapGeometry::kTop + 24, height = 280, width = 22;
  painter.setPen(Qt::black);
  painter.drawText(QRectF(HeatMapGeometry::kRight + 14, HeatMapGeometry::kTop - 22, 170, 34),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, "colour: time per call / the fastest's");
  for (int y = 0; y < static_cast<int>(height); ++y) {
    // The inverse of the scale in HeatColor: the top strip is 16, the middle one 4 and the bottom
    // one nearly 1. The strips are 1.5 high and overlap, so that no seams show between them.
    const double ratio = std::pow(kHottestRatio, 1 - y / height);
    painter.fillRect(QRectF(left, top + y, width, 1.5), HeatColor(ratio));
  }
  painter.setPen(Qt::gray);
  painter.drawRect(QRectF(left, top, width, height));
  painter.setPen(Qt::black);
  for (int doubling = 0; doubling <= 4; ++doubling) {
    const double y = top + height * (1 - doubling / 4.0);
    painter.drawLine(QPointF(left + width, y), QPointF(left + width + 4, y));
    const QString text = doubling == 0   ? "1x: the fastest"
                         : doubling == 4 ? "16x or more"
                                         : QString("%1x").arg(1 << doubling);
    painter.drawText(QRectF(left + width + 7, y - 8, 110, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  const double failed_top = top + height + 20;
  painter.fillRect(QRectF(left, failed_top, width, 14), kFailedColor);
  painter.drawText(QRectF(left + width + 7, failed_top - 1, 110, 16), Qt::AlignLeft | Qt::AlignVCenter, "failed");
}

// Which stripe of a cell is which flag combination: a cell drawn large.
void PaintFlagKey(QPainter& painter) {
  const double left = HeatMapGeometry::kRight + 14, top = HeatMapGeometry::kTop + 400, stripe = 14;
  painter.setPen(Qt::black);
  painter.drawText(QRectF(left, top, 170, 18), Qt::AlignLeft, "a cell's four stripes:");
  for (int flags = 0; flags < 4; ++flags) {
    const QRectF box(left + flags * stripe, top + 22, stripe - 1, 22);
    painter.fillRect(box, QColor::fromHsl(30, 40, 170 + 20 * (flags % 2)));
    painter.drawText(box, Qt::AlignCenter, QString::number(flags + 1));
    painter.drawText(QRectF(left, top + 50 + flags * 17, 170, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     QString("%1  %2").arg(flags + 1).arg(kFlagNames[flags]));
  }
}

// ---- cost against length

// The variants of a family side by side: shades of its hue, and the dash
// patterns in turn, so that eleven lines of one family stay apart.
QPen VariantPen(const std::string& name, size_t variant, size_t variants) {
  QColor colour = FamilyColor(name);
  // Runs from 0 for the first variant to 1 for the last; a lone variant gets 0.5 and so keeps the
  // family's hue, with lightness 115. Adding 360 below keeps the hue from going negative: hue 0 at
  // step 0 becomes -25 + 360 = 335.
  const double step = variants > 1 ? static_cast<double>(variant) / static_cast<double>(variants - 1) : 0.5;
  // Dark to light, and a little either side of the family's hue.
  colour.setHsl((colour.hslHue() + static_cast<int>((step - 0.5) * 50) + 360) % 360, 210,
                static_cast<int>(50 + step * 130));
  static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  QPen pen(colour, 2);
  // The five styles repeat, so variants 0 and 5 are both solid and differ by colour alone.
  pen.setStyle(kStyles[variant % std::size(kStyles)]);
  return pen;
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
  // A family outside the table gets a hue from the hash of its name, which may fall close to
  // another family's and may change with the standard library.
  const int hue = found != kHues.end() ? found->second : static_cast<int>(std::hash<std::string>{}(family) % 360);
  // Variants of a family differ in lightness, by their version number.
  const size_t last = contestant_name.rfind('_');
  // atoi gives 0 for a last part that does not start with a number, so such names get lightness
  // 90. Version 1 gives 127 and version 2 gives 164; as 37 and 90 have no common factor, two
  // versions share a lightness only when they are a multiple of 90 apart.
  const int version = last == std::string::npos ? 0 : std::atoi(contestant_name.c_str() + last + 1);
  return QColor::fromHsl(hue, 170, 90 + (version * 37) % 90);
}

std::string LengthText(int64_t bytes) {
  constexpr int64_t kKiB = 1024, kMiB = 1024 * 1024;
  // Uses a larger unit only when it divides evenly, so that no length is rounded: 2048 is "2 KiB",
  // 1536 stays "1536 B" and 1.5 MiB becomes "1536 KiB".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " B";
}

bool TotalsSpreadWide(const RunRecord& benchmark_run, int64_t ticks_per_second) {
  double fastest = 0, slowest = 0;
  for (const TotalsEntry& entry : TotalsEntries(benchmark_run, ticks_per_second)) {
    if (entry.Totals.empty()) continue;
    fastest = fastest == 0 ? entry.Totals.front() : std::min(fastest, entry.Totals.front());
    slowest = std::max(slowest, entry.Totals.front());
  }
  // Compares the contestants' fastest re-runs only. With 100 and 1000 the answer is false, with
  // 100 and 1001 true; if everything failed, fastest is still 0 and the answer is false.
  return fastest > 0 && slowest > 10 * fastest;
}

QChart* TotalsChart(const RunRecord& benchmark_run, int64_t ticks_per_second, bool logarithmic) {
  const std::vector<TotalsEntry> entries = TotalsEntries(benchmark_run, ticks_per_second);
  // The caller owns the returned chart until a view takes it; the series and axes added below
  // belong to the chart.
  auto* chart = new QChart;
  SetUp(chart, "Benchmark All: the total score of each contestant, fastest first",
        Format("A score is a time: seconds x %.0f for sub-benchmark 1 plus seconds x %.0f for sub-benchmark 2, "
               "each %d runs over half of the %d benchmark rows. Lower is faster.",
               SUBBENCH1SCALE, SUBBENCH2SCALE, NOOFRUNS, BENCHMARKTESTNOMAX)
            .c_str());
  auto* bars = new QBarSeries;
  auto* fastest =
      new QBarSet("bar: its fastest re-run (both halves of one re-run; the Report adds each half's fastest)");
  fastest->setColor(QColor(110, 140, 190));
  fastest->setBorderColor(QColor(110, 140, 190));
  auto* ranges = new QBoxPlotSeries;
  ranges->setName(
      QString("box: the middle half of its %1 re-runs, whiskers from the fastest to the slowest").arg(NOOFRERUNS));
  ranges->setBrush(QColor(200, 200, 200));
  double lowest = 0, highest = 0, top_of_boxes = 0;
  for (const TotalsEntry& entry : entries)
    if (!entry.Totals.empty()) {
      lowest = lowest == 0 ? entry.Totals.front() : std::min(lowest, entry.Totals.front());
      highest = std::max(highest, entry.Totals.front());
      top_of_boxes = std::max(top_of_boxes, Quantile(entry.Totals, 0.75));
    }
  // A logarithmic axis cannot start at 0, so it starts a little below the lowest bar, which keeps
  // that bar visible.
  const double axis_bottom = logarithmic ? lowest / 1.5 : 0;
  QStringList categories;
  for (const TotalsEntry& entry : entries) {
    categories << TotalsLabel(entry);
    // A failed contestant still gets a box set, though an empty one: bars, boxes and categories
    // are matched by position and must stay equally many.
    auto* box = new QBoxSet(QString::fromStdString(entry.Record->Name));
    const std::vector<double>& totals = entry.Totals;
    // A failure has no time: its bar ends where the axis starts.
    *fastest << (totals.empty() ? axis_bottom : totals.front());
    if (!totals.empty()) {
      // QBoxSet expects this order: lower extreme, lower quartile, median, upper quartile, upper
      // extreme.
      box->append(QList<qreal>{totals.front(), Quantile(totals, 0.25), Quantile(totals, 0.5), Quantile(totals, 0.75),
                               totals.back()});
      box->setBrush(FamilyColor(entry.Record->Name));
    }
    ranges->append(box);
  }
  bars->append(fastest);
  bars->setBarWidth(0.6);
  ranges->setBoxWidth(0.6);
  chart->addSeries(bars);
  chart->addSeries(ranges);
  auto* x = new QBarCategoryAxis;
  x->append(categories);
  x->setLabelsAngle(-90);
  x->setTruncateLabels(false);  // a contestant's name is its whole label
  x->setTitleText("contestant");
  chart->addAxis(x, Qt::AlignBottom);
  // Scaled to the boxes: one re-run disturbed by far would flatten every
  // bar, so its whisker runs off the top instead.
  QAbstractAxis* y = nullptr;
  if (logarithmic) {
    // Base 2: a label at every doubling of the total.
    auto* log_axis = new QLogValueAxis;
    log_axis->setBase(2);
    log_axis->setLabelFormat("%g");
    if (highest > 0) log_axis->setRange(axis_bottom, std::max(highest, top_of_boxes) * 1.5);
    log_axis->setTitleText("total score, logarithmic (score units; lower is faster)");
    y = log_axis;
  } else {
    auto* linear = new QValueAxis;
    // Leaves room above the tallest bar and the highest box: a bar of 1000 and a box up to 1200
    // give max(1150, 1260) = 1260, which applyNiceNumbers then rounds. The 1.0 keeps the range
    // from being empty when all failed.
    linear->setRange(0, std::max(1.0, std::max(highest * 1.15, top_of_boxes * 1.05)));
    linear->applyNiceNumbers();
    linear->setLabelFormat("%.0f");
    linear->setTitleText("total score (score units; lower is faster)");
    y = linear;
  }
  chart->addAxis(y, Qt::AlignLeft);
  // attachAxis works only once both the series and the axis belong to the chart, so it comes after
  // addSeries and addAxis.
  for (QAbstractSeries* series : {static_cast<QAbstractSeries*>(bars), static_cast<QAbstractSeries*>(ranges)}) {
    series->attachAxis(x);
    series->attachAxis(y);
  }
  chart->legend()->setAlignment(Qt::AlignTop);
  return chart;
}

std::string RowLabel(const RowTimingTable& table, size_t row) {
  std::string label = "#" + std::to_string(row);
  if (row >= table.Shapes.size()) return label;
  const RowShape& shape = table.Shapes[row];
  // Gives for example "#3  64 KiB, 8 B pattern, 1 match (4 ignoring case)"; the bracket appears
  // only when ignoring case changes the count.
  label += "  " + LengthText(shape.SourceLength) + ", " + LengthText(shape.PatternLength) + " pattern, " +
           std::to_string(shape.Matches) + (shape.Matches == 1 ? " match" : " matches");
  if (shape.MatchesIgnoringCase != shape.Matches)
    label += " (" + std::to_string(shape.MatchesIgnoringCase) + " ignoring case)";
  return label;
}

void PaintRowHeatMap(QPainter& painter, const RowTimingTable& table) {
  const HeatMapGeometry geometry(table);
  // Covers the whole picture, so the caller may pass an image whose pixels are not set yet, as
  // RowHeatMap does.
  painter.fillRect(QRectF(0, 0, kChartWidth, kChartHeight), Qt::white);
  QFont font = painter.font();
  font.setPixelSize(15);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRectF(0, 6, kChartWidth, 22), Qt::AlignCenter,
                   "Time per call on each benchmark row, as a multiple of the fastest contestant there");
  font.setBold(false);
  font.setPixelSize(11);
  painter.setFont(font);
  painter.drawText(QRectF(0, 28, kChartWidth, 18), Qt::AlignCenter,
                   "Each cell holds four stripes, one per flag combination (key on the right); the colour scale is "
                   "logarithmic.");
  painter.drawText(QRectF(8, HeatMapGeometry::kTop - 22, HeatMapGeometry::kLeft - 16, 18),
                   Qt::AlignRight | Qt::AlignBottom, "benchmark row: source, pattern, matches");

  for (size_t entry = 0; entry < table.NsPerCall.size(); ++entry)
    for (size_t c = 0; c < table.Names.size(); ++c) {
      const double ratio = RatioToFastest(table, entry, c);
      painter.fillRect(geometry.Stripe(entry, c), std::isnan(ratio) ? kFailedColor : HeatColor(ratio));
    }
  // A thin white gap between contestants, a line where sub-benchmark 2 starts.
  painter.setPen(QPen(Qt::white, 1));
  for (size_t c = 1; c < geometry.columns; ++c) {
    const double x = HeatMapGeometry::kLeft + static_cast<double>(c) * geometry.cell_width - 0.5;
    painter.drawLine(QPointF(x, HeatMapGeometry::kTop), QPointF(x, HeatMapGeometry::kBottom));
  }
  font.setPixelSize(std::clamp(static_cast<int>(geometry.row_height) - 2, 7, 11));
  painter.setFont(font);
  for (size_t row = 0; row < geometry.rows; ++row) {
    const double top = HeatMapGeometry::kTop + static_cast<double>(row) * geometry.row_height;
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, top, HeatMapGeometry::kLeft - 6, geometry.row_height), Qt::AlignRight | Qt::AlignVCenter,
                     QString::fromStdString(RowLabel(table, row)));
    if (row == static_cast<size_t>(BENCHMARKTESTNOSPLIT) && row < geometry.rows) {
      painter.setPen(QPen(Qt::black, 1.5));
      painter.drawLine(QPointF(HeatMapGeometry::kLeft - 4, top), QPointF(HeatMapGeometry::kRight, top));
    }
  }
  font.setPixelSize(11);
  painter.setFont(font);
  for (size_t c = 0; c < table.Names.size(); ++c) {
    painter.save();
    // After the turn by -90 degrees the text runs upwards and negative x lies below the map. The
    // rectangle from -90 to 0, aligned right, therefore ends each label just under its column.
    // save and restore keep one column's shift from adding to the next.
    painter.translate(HeatMapGeometry::kLeft + (static_cast<double>(c) + 0.5) * geometry.cell_width + 4,
                      HeatMapGeometry::kBottom + 6);
    painter.rotate(-90);
    painter.setPen(FamilyColor(table.Names[c]).darker(160));
    painter.drawText(QRectF(-90, -8, 90, 16), Qt::AlignRight | Qt::AlignVCenter, ShortLabel(table.Names[c]));
    painter.restore();
  }
  painter.setPen(Qt::black);
  painter.drawText(
      QRectF(HeatMapGeometry::kLeft, kChartHeight - 18, HeatMapGeometry::kRight - HeatMapGeometry::kLeft, 16),
      Qt::AlignCenter, "contestant");
  PaintColourScale(painter);
  PaintFlagKey(painter);
}

QImage RowHeatMap(const RowTimingTable& table) {
  QImage image(kChartWidth, kChartHeight, QImage::Format_ARGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  PaintRowHeatMap(painter, table);
  return image;
}

std::optional<HeatMapCell> HeatMapCellAt(const RowTimingTable& table, QPointF point) {
  // Tests the same stripes that PaintRowHeatMap fills, so picture and answer agree. The point is
  // in chart pixels; a caller that shows the map scaled must convert it first. On an edge shared
  // by two stripes the first one in the loop wins, and in a gap or outside the map the result is
  // nullopt.
  const HeatMapGeometry geometry(table);
  for (size_t entry = 0; entry < table.NsPerCall.size(); ++entry)
    for (size_t c = 0; c < table.Names.size(); ++c)
      if (geometry.Stripe(entry, c).contains(point)) return HeatMapCell{entry, c};
  return std::nullopt;
}

std::string HeatMapCellText(const RowTimingTable& table, const HeatMapCell& cell) {
  // Entry 13 is row 13 / 4 = 3 with flags 13 % 4 = 1, replace all. The at calls throw
  // std::out_of_range for a cell outside the table.
  std::string text = table.Names.at(cell.Contestant) + "\n" + RowLabel(table, cell.Entry / 4) + "\n" +
                     kFlagNames[cell.Entry % 4] + "\n";
  const double ns = table.NsPerCall.at(cell.Entry).at(cell.Contestant);
  if (std::isnan(ns)) return text + "failed";
  const int fastest = table.Fastest(cell.Entry);
  text += Format("%.1f ns per call", ns);
  if (static_cast<size_t>(fastest) == cell.Contestant) return text + ", the fastest";
  return text + Format(", %.2fx the fastest (%s)", RatioToFastest(table, cell.Entry, cell.Contestant),
                       table.Names[static_cast<size_t>(fastest)].c_str());
}

QChart* ScalingChart(const ScalingTable& table, ScalingShape shape) {
  auto* chart = new QChart;
  SetUp(
      chart,
      QString("Cost against length: %1 (%2), replace all").arg(ScalingShapeName(shape), ScalingShapeDescription(shape)),
      "Time per byte of one call on sources of growing length; no contestant can be faster than memcpy of the "
      "same length, the shaded floor.");
  std::vector<const ScalingCurve*> curves;
  for (const ScalingCurve& curve : table.Curves)
    if (curve.Shape == shape && !curve.NsPerCall.empty()) curves.push_back(&curve);
  double low = 0, high = 0;
  int64_t shortest = 0, longest = 0;
  for (const ScalingCurve* curve : curves)
    for (size_t i = 0; i < curve->NsPerCall.size(); ++i) {
      // Each length must be above zero, and Lengths at least as long as NsPerCall.
      const double per_byte = curve->NsPerCall[i] / static_cast<double>(curve->Lengths[i]);
      low = low == 0 ? per_byte : std::min(low, per_byte);
      high = std::max(high, per_byte);
      shortest = shortest == 0 ? curve->Lengths[i] : std::min(shortest, curve->Lengths[i]);
      longest = std::max(longest, curve->Lengths[i]);
    }
  // A factor of 1.5 at either end is an equal margin on the logarithmic axis. Without curves the
  // range is 0.01 to 1, since such an axis needs a positive lower end.
  const double y_low = low > 0 ? low / 1.5 : 0.01, y_high = high > 0 ? high * 1.5 : 1;

  // Lengths grow by powers of two, so the x axis is log2 of the length with
  // a label per length.
  auto* x = new QCategoryAxis;
  x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  x->setTitleText("source length (logarithmic)");
  // Without curves the axis runs from 6 to 7, that is from 64 to 128 bytes; with a single length
  // the + 1 keeps the range from being empty.
  const double first = shortest > 0 ? std::log2(static_cast<double>(shortest)) : 6;
  const double last = longest > shortest ? std::log2(static_cast<double>(longest)) : first + 1;
  // Each category ends at its label and begins at the one before, so the first needs a start below
  // it.
  x->setStartValue(first - 1);
  // Labels every second power of two: lengths from 64 to 4096 give 6, 8, 10 and 12, shown as 64 B,
  // 256 B, 1 KiB and 4 KiB. The 1e-9 keeps the last label if rounding leaves last a hair too
  // small.
  for (double at = first; at <= last + 1e-9; at += 2)
    x->append(QString::fromStdString(LengthText(static_cast<int64_t>(std::llround(std::exp2(at))))), at);
  x->setRange(first, last);
  auto* y = new QLogValueAxis;
  y->setBase(10);
  y->setLabelFormat("%g");
  y->setMinorTickCount(8);
  y->setTitleText("nanoseconds per byte (logarithmic)");
  y->setRange(y_low, y_high);
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);

  // Collected before drawing, as VariantPen needs the size of a family and the place of a curve in
  // it. memcpy is drawn as an area without that pen and stays out.
  std::map<std::string, std::vector<const ScalingCurve*>> families;
  for (const ScalingCurve* curve : curves)
    if (curve->Name != "memcpy") families[FamilyOf(curve->Name)].push_back(curve);
  const auto line_of = [](const ScalingCurve& curve) {
    auto* line = new QLineSeries;
    for (size_t i = 0; i < curve.NsPerCall.size(); ++i)
      line->append(std::log2(static_cast<double>(curve.Lengths[i])),
                   curve.NsPerCall[i] / static_cast<double>(curve.Lengths[i]));
    return line;
  };
  for (const ScalingCurve* curve : curves) {
    QAbstractSeries* series = nullptr;
    if (curve->Name == "memcpy") {
      QLineSeries* upper = line_of(*curve);
      auto* lower = new QLineSeries;
      // The lower edge lies at the bottom of the axis and not at 0, which a logarithmic axis
      // cannot show.
      for (const QPointF& point : upper->points()) lower->append(point.x(), y_low);
      auto* floor = new QAreaSeries(upper, lower);
      // The area draws its two lines but does not own them.
      upper->setParent(floor);
      lower->setParent(floor);
      floor->setName("memcpy: the floor");
      floor->setBrush(QColor(0, 0, 0, 28));
      floor->setPen(QPen(QColor(60, 60, 60), 2.5));
      series = floor;
    } else {
      const std::vector<const ScalingCurve*>& family = families[FamilyOf(curve->Name)];
      const size_t variant = static_cast<size_t>(std::find(family.begin(), family.end(), curve) - family.begin());
      QLineSeries* line = line_of(*curve);
      line->setName(ShortLabel(curve->Name));
      line->setPen(VariantPen(curve->Name, variant, family.size()));
      series = line;
    }
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
  }
  chart->legend()->setAlignment(Qt::AlignRight);
  chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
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
  // An error here does not throw; the is_directory test decides, so a folder that already exists
  // is accepted.
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder)) throw Exception("Cannot create the charts folder \"" + folder + "\"");
  // With an application already there the caller gets a null pointer and owns nothing; otherwise
  // it must keep the object until its charts are written.
  if (QApplication::instance()) return nullptr;
  // Must happen before QApplication is built, which picks its platform then. The 0 leaves a value
  // already set in the environment alone.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Static because QApplication goes on using argc and argv for its whole life, beyond this
  // function.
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
  // make_chart is a function rather than a finished chart because the chart may be built only once
  // the application object exists.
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
  if (timed != record.Runs.end()) {
    WriteChart(base / "totals", TotalsChart(*timed, record.TicksPerSecond), written);
    // WriteChart has deleted the first chart with its view, so the logarithmic version is built
    // anew.
    if (TotalsSpreadWide(*timed, record.TicksPerSecond))
      WriteChart(base / "totals-log", TotalsChart(*timed, record.TicksPerSecond, true), written);
  }
  // The heat map is no QChart, so it skips the view and goes to WriteBoth directly.
  if (record.Rows)
    WriteBoth(base / "rows", [&](QPainter& painter) { PaintRowHeatMap(painter, *record.Rows); }, written);
  if (record.Scaling)
    for (const ScalingShape shape : {ScalingShape::NoMatch, ScalingShape::OneMatchPerKiB, ScalingShape::Dense}) {
      const bool has_shape = std::any_of(record.Scaling->Curves.begin(), record.Scaling->Curves.end(),
                                         [&](const ScalingCurve& curve) { return curve.Shape == shape; });
      if (has_shape)
        WriteChart(base / (std::string("scaling-") + ScalingShapeName(shape)), ScalingChart(*record.Scaling, shape),
                   written);
    }
  // A record without a benchmark run passes nullptr, since the end iterator must not be
  // dereferenced.
  if (record.Counts)
    WriteChart(base / "counts", CountChart(*record.Counts, timed != record.Runs.end() ? &*timed : nullptr), written);
  return written;
}

}  // namespace morvane
