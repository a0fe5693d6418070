#include "records/record.h"

#include <cstdio>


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

}  // namespace morvane
