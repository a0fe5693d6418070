// A contestant's trend over the history: per machine, its total per run as a
// line, the range of the re-runs as a band, and the runs where its library
// changed marked.
#pragma once

#include <string>
#include <vector>

#include "history/trend.h"

class QChart;

namespace morvane {

QChart* TrendChart(const std::string& name, const std::vector<ContestantTrend>& trends);
// folder/trend-<name>.png and .svg (characters other than letters, digits,
// "_" and "-" in the name become "_"); needs no screen. The files written.
std::vector<std::string> RenderTrendCharts(const std::string& folder, const std::string& name,
                                           const std::vector<ContestantTrend>& trends);

}  // namespace morvane
