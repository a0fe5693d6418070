/*
 * Gives the lookups and fixed words that records are written with, which the JSON reader compares
 * against, so changing a word changes what can be read back.
 */
#include "records/record.h"

#include <cstdio>

namespace morvane {

// A negative or too large index gives nullptr; the sign is tested before the cast.
const TContestant* ContestantAt(const InvocationRecord& record, int index) noexcept {
  return index >= 0 && static_cast<size_t>(index) < record.Contestants.size()
             ? &record.Contestants[static_cast<size_t>(index)]
             : nullptr;
}

const char* RunKindText(TRunKind kind) noexcept { return kind == TRunKind::Validation ? "validation" : "benchmark"; }
const char* VerdictText(const ValidationRecord& validation) noexcept { return validation.Passed ? "Passed" : "Failed"; }
const char* VerdictText(const BenchmarkRecord& benchmark) noexcept { return benchmark.Failed ? "Failed" : "Measured"; }
const char* VerdictText(const ContestantCounts& counts) noexcept { return counts.Failed ? "Failed" : "Counted"; }

std::string OriginText(const TContestant& contestant) {
  return contestant.Origin.empty() ? "built in" : contestant.Origin;
}

std::string EntryAddress(const TContestant& contestant) {
  // Room for "0x", 16 hex digits and the terminator, 19 characters for a 64-bit address.
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(contestant.Routine)));
  return text;
}

}  // namespace morvane
