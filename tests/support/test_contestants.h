// Contestants for tests of what runs over several contestants produce: plain
// replace routines whose verdicts are known in advance, and the registry rows
// that carry them. A test builds the small table it needs, for example
//   Workbench workbench(view, ContestantRegistry({PlatformRoutine(), Correct(), Wrong()}));
#pragma once

#include <ostream>
#include <string>

#include "contestants/contract.h"
#include "harness/core/registry.h"

namespace morvane {

// The reference's result without any delay: passes every validation check.
void CorrectReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                    TReplaceFlags Flags, ByteString& Result);
// Always replaces the first occurrence only, as if rfReplaceAll were clear:
// validation check 2 (two occurrences, replace all) is the first it fails.
void FirstOccurrenceOnlyReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                TReplaceFlags Flags, ByteString& Result);
// Raises Exception(kContestantFailure) on every call.
void ThrowingReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                     TReplaceFlags Flags, ByteString& Result);
// Reads an inaccessible page on every call: a real SIGSEGV.
void FaultingReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                     TReplaceFlags Flags, ByteString& Result);

inline constexpr const char* kContestantFailure = "contestant failure";

// The reference's result after busy-waiting at least Microseconds per call, so
// that a benchmark shortened to a few runs per re-run still scores above zero
// and slower pacing always sorts below faster.
template <int Microseconds>
void PacedReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                  TReplaceFlags Flags, ByteString& Result);
void BusyWaitMicroseconds(int microseconds);

template <int Microseconds>
void PacedReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                  TReplaceFlags Flags, ByteString& Result) {
  BusyWaitMicroseconds(Microseconds);
  CorrectReplace(S, OldPattern, NewPattern, Flags, Result);
}

// Registry rows. PlatformRoutine() is the real contestant 0 under its real
// name: Benchmark All warms up with it and it fails validation check 3.
TContestant PlatformRoutine();
TContestant Correct();
TContestant Wrong();
TContestant Throwing();
TContestant Faulting();
// 20 us per call: with four runs per re-run, scores of about 11 and 2.
TContestant Paced();
// 60 us per call: about three times the scores of Paced().
TContestant SlowPaced();

// Parameterised tests over contestants print them by name.
inline void PrintTo(const TContestant& contestant, std::ostream* out) { *out << contestant.Name; }

// The index of a built-in contestant by its display name; a name that is not
// registered fails the test.
int BuiltInIndex(const std::string& name);

}  // namespace morvane
