// What a loaded contestant's process sends home: plain bytes, numbers as
// eight bytes in the machine's order, texts with their length in front, and
// the records of a validation and of a benchmark in that form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "harness/core/run_record.h"

namespace morvane {

// What a child sends.
class ChildMessage {
 public:
  void PutNumber(int64_t value);
  void PutText(const std::string& text);
  const std::string& Bytes() const noexcept { return bytes_; }

 private:
  std::string bytes_;
};

// Reads a child's message back; raises Exception on a message cut short.
class ChildMessageReader {
 public:
  explicit ChildMessageReader(const std::string& bytes) : bytes_(bytes) {}
  int64_t Number();
  std::string Text();
  // A number of items of at least item_bytes each that are still to come:
  // raises when the rest of the message cannot hold them.
  size_t Count(size_t item_bytes = sizeof(int64_t));

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

// A validation's outcome: Passed, FailedCheck, Error and the failing case.
// Who ran it (index, name, digit) the parent knows.
void PutValidationOutcome(ChildMessage& message, const ValidationRecord& record);
void ReadValidationOutcome(ChildMessageReader& reader, ValidationRecord& record);

// A benchmark's measurement: Failed, Error, WrongRow, WrongFlags, and of each
// sub-benchmark its score, ticks, every re-run, Redone and BudgetExhausted.
// Statistics and stability are judged where the record arrives; a discard
// reason that does not exist raises.
void PutBenchmarkMeasurement(ChildMessage& message, const BenchmarkRecord& record);
void ReadBenchmarkMeasurement(ChildMessageReader& reader, BenchmarkRecord& record);

}  // namespace morvane
