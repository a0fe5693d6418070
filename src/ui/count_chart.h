// The counted tier's chart: each contestant's count total beside its timed
// total, on the one scale of the scores.
#pragma once

#include "count/count_table.h"
#include "harness/core/run_record.h"

class QChart;

namespace morvane {

// Two bars per counted contestant, lowest count total first: the count total
// and, where timed_run (may be null) has the contestant measured, its timed
// total. Contestants whose counting failed are left out.
QChart* CountChart(const CountTable& counts, const RunRecord* timed_run);

}  // namespace morvane
