// Charts of the records: Benchmark All's totals with the range of their
// re-runs, the per-row times as a heat map, and cost against size on log-log
// axes. The window shows them; --charts renders them to PNG and SVG files.
#pragma once

#include <QColor>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "harness/row_timing.h"
#include "harness/run_record.h"
#include "harness/scaling.h"
#include "records/record.h"

class QChart;

namespace morvane {

// One colour per family (the name's second part: RTL, REF, QOV, WEP, ...),
// lighter or darker per variant, the same in every chart.
QColor FamilyColor(const std::string& contestant_name);
// A contestant's name without the part every name shares, for axis labels.
QString ShortLabel(const std::string& name);

// Bars of the totals, fastest first, with each contestant's fastest and
// slowest re-run as a range; failed contestants are left out.
QChart* TotalsChart(const RunRecord& benchmark_run, int64_t ticks_per_second);
// Rows by contestants, each cell the time relative to the row's fastest.
QImage RowHeatMap(const RowTimingTable& table);
// Nanoseconds per byte against length, one line per contestant, memcpy dashed.
QChart* ScalingChart(const ScalingTable& table, ScalingShape shape);

// Writes every chart the record has data for to folder/*.png and *.svg
// (totals, rows, scaling-<shape>, counts), creating the folder; needs no
// screen. Each file is replaced as a result file is (file_replacement.h).
// Raises Exception naming the path when it cannot be written. The files
// written, in order.
std::vector<std::string> RenderCharts(const std::string& folder, const InvocationRecord& record);
// The names of every file RenderCharts may write into its folder.
std::vector<std::string> ChartFileNames();
// One chart, made once rendering can start, to folder/name.png and .svg.
std::vector<std::string> RenderChart(const std::string& folder, const std::string& name,
                                     const std::function<QChart*()>& make_chart);

inline constexpr int kChartWidth = 1200;
inline constexpr int kChartHeight = 800;

}  // namespace morvane
