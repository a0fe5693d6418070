#include "harness/core/run_record.h"

namespace morvane {

std::string ReportLine(const ValidationRecord& record) {
  return record.Name + '\t' + record.AlignmentDigit + '\t' + (record.Passed ? "Passed" : "Failed");
}

std::string FailureLine(const std::string& name, char alignment_digit) {
  return name + '\t' + alignment_digit + "\tFailed\t9999\t9999";
}

std::string ReportLine(const BenchmarkRecord& record) {
  if (record.Failed) return FailureLine(record.Name, record.AlignmentDigit);
  return record.Name + '\t' + record.AlignmentDigit + '\t' + std::to_string(record.Sub1.Score) + '\t' +
         std::to_string(record.Sub2.Score) + '\t' + std::to_string(record.Total());
}

}  // namespace morvane
