// The CSV form of an invocation's record: a header row and one row per
// contestant per run, quoted as RFC 4180 says, with the JSON record's key names.
#pragma once

#include <string>

#include "records/record.h"
#include "records/record_writer.h"

namespace morvane {

std::string ToCsv(const InvocationRecord& record);

class CsvRecordWriter final : public RecordWriter {
 public:
  void Write(const InvocationRecord& record, const OutputTarget& target) const override;
};

// One CSV field: quoted when it holds a comma, a quote or a line break, with
// quotes doubled.
std::string CsvField(const std::string& text);

}  // namespace morvane
