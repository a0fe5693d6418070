#include "records/record.h"

#include <algorithm>
#include <cstdio>

#include "harness/benchmark.h"

namespace morvane {

std::string OriginText(const TContestant& contestant) {
  return contestant.Origin.empty() ? "built in" : contestant.Origin;
}

std::string EntryAddress(const TContestant& contestant) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(contestant.Routine)));
  return text;
}

std::vector<double> ReRunTotals(const BenchmarkRecord& record, int64_t ticks_per_second) {
  std::vector<double> totals;
  if (record.Failed || ticks_per_second <= 0) return totals;
  const size_t count = std::min(record.Sub1.Ticks.size(), record.Sub2.Ticks.size());
  const double frequency = static_cast<double>(ticks_per_second);
  for (size_t r = 0; r < count; ++r)
    totals.push_back(static_cast<double>(record.Sub1.Ticks[r]) / frequency * SUBBENCH1SCALE +
                     static_cast<double>(record.Sub2.Ticks[r]) / frequency * SUBBENCH2SCALE);
  return totals;
}

}  // namespace morvane
