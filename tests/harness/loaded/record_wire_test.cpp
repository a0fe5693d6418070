/*
 * Sends benchmark and validation records through a ChildMessage, reads them back with a
 * ChildMessageReader and compares them field by field. The reader takes values in the order they
 * were put, so the round-trip tests place one more value behind the record: it comes back right
 * only if the read stopped exactly at the record's end. The last test feeds the reader bytes that
 * are cut short, announce too much or hold a bad value, and each of these must raise an Exception.
 */
#include "harness/loaded/record_wire.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"

namespace morvane {

namespace {

// Every field the wire carries holds a value unlike its default.
BenchmarkRecord MeasuredRecord() {
  BenchmarkRecord record;
  record.Failed = true;
  // The length is passed because construction from a plain C string would stop at the zero byte
  // and keep only the 7 characters of "a fault".
  record.Error = std::string("a fault\0with a zero byte", 24);
  record.WrongRow = 42;
  record.WrongFlags = 3;
  // Counting up gives the counted fields distinct values, so two of them swapped on the wire show
  // up. Sub1 gets Score 1001 and Ticks 1002 and 1003, its first re-run starts at 1004, and Sub2
  // starts with Score 1033.
  int64_t value = 1000;
  for (SubBenchmarkRecord* sub : {&record.Sub1, &record.Sub2}) {
    sub->Score = static_cast<int32_t>(++value);
    sub->Ticks = {++value, ++value, -1};
    for (const TDiscard discard : {TDiscard::None, TDiscard::SlowPhase, TDiscard::Preempted, TDiscard::Migrated}) {
      ReRunRecord rerun;
      rerun.Ticks = ++value;
      rerun.Conditions = {static_cast<int>(++value), static_cast<int>(++value), ++value, ++value};
      rerun.ProbeBeforeNanoseconds = ++value;
      rerun.ProbeAfterNanoseconds = ++value;
      // Kept goes against what Discard suggests, true for Preempted and false for None, so a
      // reader that derived one from the other would be caught.
      rerun.Kept = discard == TDiscard::Preempted;
      rerun.Discard = discard;
      sub->ReRuns.push_back(rerun);
    }
    sub->Redone = static_cast<int>(++value);
    sub->BudgetExhausted = true;
  }
  return record;
}

void ExpectSameMeasurement(const BenchmarkRecord& actual, const BenchmarkRecord& expected) {
  EXPECT_EQ(actual.Failed, expected.Failed);
  EXPECT_EQ(actual.Error, expected.Error);
  EXPECT_EQ(actual.WrongRow, expected.WrongRow);
  EXPECT_EQ(actual.WrongFlags, expected.WrongFlags);
  for (const auto& [got, sent] : {std::pair{&actual.Sub1, &expected.Sub1}, std::pair{&actual.Sub2, &expected.Sub2}}) {
    EXPECT_EQ(got->Score, sent->Score);
    EXPECT_EQ(got->Ticks, sent->Ticks);
    EXPECT_EQ(got->Redone, sent->Redone);
    EXPECT_EQ(got->BudgetExhausted, sent->BudgetExhausted);
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, so the checks that follow in the calling test still run.
    ASSERT_EQ(got->ReRuns.size(), sent->ReRuns.size());
    for (size_t i = 0; i < got->ReRuns.size(); ++i) {
      const ReRunRecord& a = got->ReRuns[i];
      const ReRunRecord& b = sent->ReRuns[i];
      EXPECT_EQ(a.Ticks, b.Ticks) << i;
      EXPECT_EQ(a.Conditions.StartProcessor, b.Conditions.StartProcessor) << i;
      EXPECT_EQ(a.Conditions.EndProcessor, b.Conditions.EndProcessor) << i;
      EXPECT_EQ(a.Conditions.InvoluntarySwitches, b.Conditions.InvoluntarySwitches) << i;
      EXPECT_EQ(a.Conditions.WaitingNanoseconds, b.Conditions.WaitingNanoseconds) << i;
      EXPECT_EQ(a.ProbeBeforeNanoseconds, b.ProbeBeforeNanoseconds) << i;
      EXPECT_EQ(a.ProbeAfterNanoseconds, b.ProbeAfterNanoseconds) << i;
      EXPECT_EQ(a.Kept, b.Kept) << i;
      EXPECT_EQ(a.Discard, b.Discard) << i;
    }
  }
}

TEST(RecordWire, ABenchmarkMeasurementComesBackAsItWasSent) {
  const BenchmarkRecord sent = MeasuredRecord();
  ChildMessage message;
  PutBenchmarkMeasurement(message, sent);
  message.PutText("after it");
  ChildMessageReader reader(message.Bytes());
  BenchmarkRecord received;
  ReadBenchmarkMeasurement(reader, received);
  ExpectSameMeasurement(received, sent);
  EXPECT_EQ(reader.Text(), "after it");
}

TEST(RecordWire, AValidationOutcomeComesBackWithItsFailingCase) {
  ValidationRecord failed;
  failed.Passed = false;
  failed.FailedCheck = 6;
  failed.Error = "raised";
  // Two values are absent and one is an empty string. A wire that turned absent into empty would
  // fail the comparison below.
  failed.Case = FailingCase{"source", std::nullopt, std::string(), 3, "pattern", "before", std::nullopt, "SIGSEGV"};
  ValidationRecord passed;
  passed.Passed = true;
  for (const ValidationRecord& sent : {failed, passed}) {
    ChildMessage message;
    PutValidationOutcome(message, sent);
    message.PutNumber(-7);
    ChildMessageReader reader(message.Bytes());
    ValidationRecord received;
    received.Case = FailingCase{};  // an outcome without a case clears it
    ReadValidationOutcome(reader, received);
    EXPECT_EQ(received.Passed, sent.Passed);
    EXPECT_EQ(received.FailedCheck, sent.FailedCheck);
    EXPECT_EQ(received.Error, sent.Error);
    // Ends the test if only one side has a case, because the block below dereferences
    // received.Case whenever the sent record has one.
    ASSERT_EQ(received.Case.has_value(), sent.Case.has_value());
    if (sent.Case) {
      EXPECT_EQ(received.Case->Source, sent.Case->Source);
      EXPECT_EQ(received.Case->Pattern, sent.Case->Pattern);
      EXPECT_EQ(received.Case->Replacement, sent.Case->Replacement);
      EXPECT_EQ(received.Case->Flags, sent.Case->Flags);
      EXPECT_EQ(received.Case->ChangedInput, sent.Case->ChangedInput);
      EXPECT_EQ(received.Case->Expected, sent.Case->Expected);
      EXPECT_EQ(received.Case->Actual, sent.Case->Actual);
      EXPECT_EQ(received.Case->Fault, sent.Case->Fault);
    }
    EXPECT_EQ(reader.Number(), -7);
  }
}

TEST(RecordWire, AMessageCutShortOrDamagedRaises) {
  ChildMessage message;
  PutBenchmarkMeasurement(message, MeasuredRecord());
  const std::string& whole = message.Bytes();
  // Every cut ends inside the measurement.
  for (const size_t kept : {size_t{0}, size_t{7}, size_t{40}, whole.size() / 2, whole.size() - 1}) {
    // A cut at 7 ends inside the first number, which takes 8 bytes, while the last cut loses a
    // single byte.
    const std::string cut = whole.substr(0, kept);
    ChildMessageReader reader(cut);
    BenchmarkRecord received;
    EXPECT_THROW(ReadBenchmarkMeasurement(reader, received), Exception) << kept;
  }
  // Failed, Error (empty), WrongRow, WrongFlags, Score, no ticks, and a
  // re-run count the rest of the message cannot hold.
  ChildMessage announcing;
  // A million re-runs of nine 8-byte numbers would need 72,000,000 bytes, but this message holds
  // 56 in all.
  for (const int64_t value : {0, 0, -1, -1, 0, 0, 1000000}) announcing.PutNumber(value);
  ChildMessageReader reader(announcing.Bytes());
  BenchmarkRecord received;
  EXPECT_THROW(ReadBenchmarkMeasurement(reader, received), Exception);
  // A discard reason beyond the last one.
  BenchmarkRecord one_rerun;
  // Error and Ticks stay empty here. Filling either would move the discard reason away from the
  // offset computed below.
  one_rerun.Sub1.ReRuns.resize(1);
  ChildMessage damaged;
  PutBenchmarkMeasurement(damaged, one_rerun);
  std::string bytes = damaged.Bytes();
  // Seven numbers as above (one re-run), then the re-run's nine, the discard reason last.
  const size_t discard_at = (7 + 8) * sizeof(int64_t);
  // The offset is 15 * 8 = 120, just behind the re-run's ticks, four conditions, two probe times
  // and Kept. On a little-endian machine this is the lowest byte of the number.
  bytes[discard_at] = 9;
  ChildMessageReader damaged_reader(bytes);
  EXPECT_THROW(ReadBenchmarkMeasurement(damaged_reader, received), Exception);
}

}  // namespace

}  // namespace morvane
