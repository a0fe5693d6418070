/*
 * Supplies replace routines with a foreseeable outcome and builds the TContestant rows that tests
 * put in a registry. The correct and first-only routines both hand the work to StringReplaceRef
 * and differ only in the flags they pass on; the others throw, fault or wait. BuiltInIndex
 * searches the built-in registry, not these rows.
 */
#include "support/test_contestants.h"

#include <gtest/gtest.h>

#include <chrono>

#include "contestants/reference/reference.h"
#include "platform/errors.h"
#include "platform/runtime.h"
#include "platform/string_replace.h"
#include "support/guarded_string.h"

namespace morvane {

void CorrectReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                    TReplaceFlags Flags, ByteString& Result) {
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
}

void FirstOccurrenceOnlyReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                TReplaceFlags Flags, ByteString& Result) {
  // Only the rfReplaceAll bit is cleared, so the other flags reach the reference unchanged.
  StringReplaceRef(S, OldPattern, NewPattern, static_cast<TReplaceFlags>(Flags & ~rfReplaceAll), Result);
}

void ThrowingReplace(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString&) {
  throw Exception(kContestantFailure);
}

void FaultingReplace(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString& Result) {
  // The byte read goes into Result, so the load has a use; the fault comes before anything is
  // assigned.
  Result = Chr(static_cast<unsigned char>(*InaccessiblePage()));
}

void BusyWaitMicroseconds(int microseconds) {
  // A spin, not a sleep: the benchmark times what the contestant does, and a
  // sleep could return early on some kernels' timer slack.
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  // The deadline is tested before the first pass, so a count of zero returns at once.
  while (std::chrono::steady_clock::now() < until) {
  }
}

TContestant PlatformRoutine() { return {"StringReplace_RTL_PAS_1", StringReplace, "portable", ""}; }
TContestant Correct() { return {"StringReplace_TEST_Correct_1", CorrectReplace, "portable", ""}; }
TContestant Wrong() { return {"StringReplace_TEST_FirstOnly_1", FirstOccurrenceOnlyReplace, "portable", ""}; }
TContestant Throwing() { return {"StringReplace_TEST_Throws_1", ThrowingReplace, "portable", ""}; }
TContestant Faulting() { return {"StringReplace_TEST_Faults_1", FaultingReplace, "portable", ""}; }
TContestant Paced() { return {"StringReplace_TEST_Paced_20", PacedReplace<20>, "portable", ""}; }
TContestant SlowPaced() { return {"StringReplace_TEST_Paced_60", PacedReplace<60>, "portable", ""}; }

int BuiltInIndex(const std::string& name) {
  const int index = ContestantRegistry::BuiltIn().IndexOf(name);
  // ADD_FAILURE records the failure without ending the test, so the caller still receives the
  // negative index and must not subscript with it.
  if (index < 0) ADD_FAILURE() << name << " is not registered";
  return index;
}

}  // namespace morvane
