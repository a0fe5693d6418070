// Charts of the records: Benchmark All's totals with the spread of their
// re-runs, the per-row times as a heat map, and cost against length on
// logarithmic axes. The window shows them; --charts renders them to PNG and
// SVG files. Each says what it shows in its title, axes and legend.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/row_timing.h"
#include "harness/run_record.h"
#include "harness/scaling.h"
#include "records/record.h"

class QChart;
class QPainter;

namespace morvane {

inline constexpr int kChartWidth = 1200;
inline constexpr int kChartHeight = 800;

// One hue per family (the name's second part: RTL, REF, QOV, WEP, ...).
QColor FamilyColor(const std::string& contestant_name);
// A contestant's name without the part every name shares, for axis labels.
QString ShortLabel(const std::string& name);
// "64 B", "1500 B", "4 KiB", "16 MiB": whole KiB and MiB by their unit.
std::string LengthText(int64_t bytes);

// Whether the slowest contestant's total is over 10 times the fastest's, so
// that a logarithmic axis reads better.
bool TotalsSpreadWide(const RunRecord& benchmark_run, int64_t ticks_per_second);
// One bar and one box per contestant, both from the totals of its re-runs:
// the bar reaches the fastest, the box holds the middle half, the whiskers
// reach the fastest and the slowest. Fastest first; failed contestants last,
// marked, without a bar.
QChart* TotalsChart(const RunRecord& benchmark_run, int64_t ticks_per_second, bool logarithmic = false);

// The heat map at kChartWidth x kChartHeight: a row per benchmark row, a
// column per contestant with a stripe per flag combination, each cell the
// time relative to the fastest on that row and flags, on a logarithmic
// colour scale.
void PaintRowHeatMap(QPainter& painter, const RowTimingTable& table);
QImage RowHeatMap(const RowTimingTable& table);
// "#37  74 B, 5 B pattern, 4 matches" (and the matches ignoring case where
// they differ); "#37" alone where the table does not describe its rows.
std::string RowLabel(const RowTimingTable& table, size_t row);
// The cell of the heat map under a point of its image, and what it holds.
struct HeatMapCell {
  size_t Entry;       // row * 4 + flags
  size_t Contestant;  // index into the table's names
};
std::optional<HeatMapCell> HeatMapCellAt(const RowTimingTable& table, QPointF point);
std::string HeatMapCellText(const RowTimingTable& table, const HeatMapCell& cell);

// Nanoseconds per byte against length for one shape: memcpy as the floor,
// one line per contestant, variants of a family in shades and dash patterns
// of its hue.
QChart* ScalingChart(const ScalingTable& table, ScalingShape shape);

// Writes every chart the record has data for to folder/*.png and *.svg
// (totals, totals-log where the totals spread over 10x, rows,
// scaling-<shape>, counts), creating the folder; needs no screen. Each file
// is replaced as a result file is (file_replacement.h). Raises Exception
// naming the path when it cannot be written. The files written, in order.
std::vector<std::string> RenderCharts(const std::string& folder, const InvocationRecord& record);
// The names of every file RenderCharts may write into its folder.
std::vector<std::string> ChartFileNames();
// One chart, made once rendering can start, to folder/name.png and .svg.
std::vector<std::string> RenderChart(const std::string& folder, const std::string& name,
                                     const std::function<QChart*()>& make_chart);

}  // namespace morvane
