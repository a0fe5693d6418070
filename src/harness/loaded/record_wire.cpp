/*
 * Turns validation and benchmark records into one flat run of bytes and back. The Put functions
 * append to a ChildMessage, and the Read functions take the values out through a
 * ChildMessageReader, whose position moves forward with each value read. No field carries a name
 * or type tag, so each Put and its Read must handle the same fields in the same order; a change to
 * one side alone shifts every later value. Reading raises when the bytes run out, and the record
 * passed in then keeps the fields filled so far.
 */
#include "harness/loaded/record_wire.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/errors.h"

namespace morvane {

namespace {

// The failing case of a validation: a presence mark, then each string with a
// presence mark of its own (null strings are absent).
void PutFailingCase(ChildMessage& message, const std::optional<FailingCase>& failing) {
  message.PutNumber(failing.has_value());
  if (!failing) return;
  for (const CaseString* text : {&failing->Source, &failing->Pattern, &failing->Replacement, &failing->Expected,
                                 &failing->Actual}) {
    // The mark keeps an absent string apart from an empty one: absent takes one number, 0, while
    // empty takes two, the mark 1 and the length 0.
    message.PutNumber(text->has_value());
    if (*text) message.PutText(**text);
  }
  message.PutNumber(failing->Flags);
  message.PutText(failing->ChangedInput);
  message.PutText(failing->Fault);
}

std::optional<FailingCase> ReadFailingCase(ChildMessageReader& reader) {
  if (!reader.Number()) return std::nullopt;
  FailingCase failing;
  for (CaseString* text : {&failing.Source, &failing.Pattern, &failing.Replacement, &failing.Expected,
                           &failing.Actual})
    if (reader.Number()) *text = reader.Text();
  failing.Flags = static_cast<uint8_t>(reader.Number());
  failing.ChangedInput = reader.Text();
  failing.Fault = reader.Text();
  return failing;
}

}  // namespace

void ChildMessage::PutNumber(int64_t value) { bytes_.append(reinterpret_cast<const char*>(&value), sizeof(value)); }

void ChildMessage::PutText(const std::string& text) {
  PutNumber(static_cast<int64_t>(text.size()));
  bytes_ += text;
}

int64_t ChildMessageReader::Number() {
  int64_t value = 0;
  // at_ never passes the end of bytes_, so this subtraction cannot wrap around.
  if (bytes_.size() - at_ < sizeof(value)) throw Exception("The message of a loaded contestant's process is cut short");
  // Texts of any length shift what follows, so a number may start at an unaligned address; memcpy
  // reads it there without trouble.
  std::memcpy(&value, bytes_.data() + at_, sizeof(value));
  at_ += sizeof(value);
  return value;
}

std::string ChildMessageReader::Text() {
  const int64_t length = Number();
  // The length is compared with what is left rather than added to at_, a sum that a damaged length
  // could overflow.
  if (length < 0 || static_cast<uint64_t>(length) > bytes_.size() - at_)
    throw Exception("The message of a loaded contestant's process is cut short");
  std::string text = bytes_.substr(at_, static_cast<size_t>(length));
  at_ += static_cast<size_t>(length);
  return text;
}

size_t ChildMessageReader::Count(size_t item_bytes) {
  const int64_t count = Number();
  // Dividing the rest avoids the overflow that count times item_bytes could cause, and max keeps
  // the divisor from being zero. With 100 bytes left and items of 72, the quotient is 1, so a
  // count of 2 raises.
  if (count < 0 || static_cast<uint64_t>(count) > (bytes_.size() - at_) / std::max<size_t>(item_bytes, 1))
    throw Exception("The message of a loaded contestant's process announces " + std::to_string(count) +
                    " items it cannot hold");
  return static_cast<size_t>(count);
}

void PutValidationOutcome(ChildMessage& message, const ValidationRecord& record) {
  message.PutNumber(record.Passed);
  message.PutNumber(record.FailedCheck);
  message.PutText(record.Error);
  PutFailingCase(message, record.Case);
}

void ReadValidationOutcome(ChildMessageReader& reader, ValidationRecord& record) {
  record.Passed = reader.Number() != 0;
  record.FailedCheck = static_cast<uint32_t>(reader.Number());
  record.Error = reader.Text();
  record.Case = ReadFailingCase(reader);
}

void PutBenchmarkMeasurement(ChildMessage& message, const BenchmarkRecord& record) {
  message.PutNumber(record.Failed);
  message.PutText(record.Error);
  message.PutNumber(record.WrongRow);
  message.PutNumber(record.WrongFlags);
  for (const SubBenchmarkRecord* sub : {&record.Sub1, &record.Sub2}) {
    message.PutNumber(sub->Score);
    message.PutNumber(static_cast<int64_t>(sub->Ticks.size()));
    for (const int64_t ticks : sub->Ticks) message.PutNumber(ticks);
    message.PutNumber(static_cast<int64_t>(sub->ReRuns.size()));
    for (const ReRunRecord& rerun : sub->ReRuns) {
      message.PutNumber(rerun.Ticks);
      message.PutNumber(rerun.Conditions.StartProcessor);
      message.PutNumber(rerun.Conditions.EndProcessor);
      message.PutNumber(rerun.Conditions.InvoluntarySwitches);
      message.PutNumber(rerun.Conditions.WaitingNanoseconds);
      message.PutNumber(rerun.ProbeBeforeNanoseconds);
      message.PutNumber(rerun.ProbeAfterNanoseconds);
      message.PutNumber(rerun.Kept);
      message.PutNumber(static_cast<int64_t>(rerun.Discard));
    }
    message.PutNumber(sub->Redone);
    message.PutNumber(sub->BudgetExhausted);
  }
}

void ReadBenchmarkMeasurement(ChildMessageReader& reader, BenchmarkRecord& record) {
  record.Failed = reader.Number() != 0;
  record.Error = reader.Text();
  record.WrongRow = static_cast<int>(reader.Number());
  record.WrongFlags = static_cast<int>(reader.Number());
  for (SubBenchmarkRecord* sub : {&record.Sub1, &record.Sub2}) {
    sub->Score = static_cast<int32_t>(reader.Number());
    // Count checks the number against the bytes left before resize allocates, so a damaged count
    // raises instead of asking for huge memory.
    sub->Ticks.resize(reader.Count());
    for (int64_t& ticks : sub->Ticks) ticks = reader.Number();
    // Each re-run is nine numbers, 72 bytes; the factor must follow when a field is added to or
    // removed from the loop below.
    sub->ReRuns.resize(reader.Count(9 * sizeof(int64_t)));
    for (ReRunRecord& rerun : sub->ReRuns) {
      rerun.Ticks = reader.Number();
      rerun.Conditions.StartProcessor = static_cast<int>(reader.Number());
      rerun.Conditions.EndProcessor = static_cast<int>(reader.Number());
      rerun.Conditions.InvoluntarySwitches = reader.Number();
      rerun.Conditions.WaitingNanoseconds = reader.Number();
      rerun.ProbeBeforeNanoseconds = reader.Number();
      rerun.ProbeAfterNanoseconds = reader.Number();
      rerun.Kept = reader.Number() != 0;
      const int64_t discard = reader.Number();
      // The range is checked before the cast, so Discard never holds a value outside 0 to
      // Migrated. A reason numbered above Migrated would be refused here until this bound moves.
      if (discard < 0 || discard > static_cast<int64_t>(TDiscard::Migrated))
        throw Exception("The message of a loaded contestant's process is damaged");
      rerun.Discard = static_cast<TDiscard>(discard);
    }
    sub->Redone = static_cast<int>(reader.Number());
    sub->BudgetExhausted = reader.Number() != 0;
  }
}

}  // namespace morvane
