// The seam between a record and the files it is written to: one writer per
// format, each writing a whole InvocationRecord to one target. The program
// registers the formats it offers (app/record_formats.h); RecordKeeper writes
// through whichever were asked for.
#pragma once

#include "platform/output_target.h"
#include "records/record.h"

namespace morvane {

class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  // Replaces what target holds by the whole record. Raises EFileError.
  virtual void Write(const InvocationRecord& record, const OutputTarget& target) const = 0;
};

}  // namespace morvane
