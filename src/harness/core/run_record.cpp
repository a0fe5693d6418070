/*
 * Chooses the report_line.h formatter that fits each record.
 */
#include "harness/core/run_record.h"

namespace morvane {

std::string ReportLine(const ValidationRecord& record) {
  return ValidationReportLine(record.Name, record.AlignmentDigit, record.Passed);
}

std::string ReportLine(const BenchmarkRecord& record) {
  // Tested first, because a failed record's scores may still be their default 0.
  if (record.Failed) return FailureLine(record.Name, record.AlignmentDigit);
  return BenchmarkReportLine(record.Name, record.AlignmentDigit, record.Sub1.Score, record.Sub2.Score, record.Total());
}

}  // namespace morvane
