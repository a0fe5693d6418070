/*
 * Keeps the list of contestants and the process-wide pointer to the selected routine. Contestants
 * enter a registry's list through Append, which checks them first, whether they are built in or
 * added later. Append only adds at the end, so an index handed out earlier keeps its meaning, and
 * SelectFunction turns such an index into the pointer.
 */
#include "harness/core/registry.h"

#include <cstdint>
#include <cstdio>

#include "contestants/families.h"
#include "platform/errors.h"

namespace morvane {

TMorvaneFunction MorvaneFunction = nullptr;

// The list is built on the first call and shared, read-only, by later ones. Adding to it takes a
// copy.
const ContestantRegistry& ContestantRegistry::BuiltIn() {
  static const ContestantRegistry built_in([] {
    std::vector<TContestant> contestants;
    for (const std::span<const BuiltInContestant> family : kContestantFamilies)
      for (const BuiltInContestant& contestant : family)
        contestants.push_back({contestant.Name, contestant.Routine, contestant.InstructionSet, ""});
    return contestants;
  }());
  return built_in;
}

ContestantRegistry::ContestantRegistry(std::vector<TContestant> contestants) {
  contestants_.reserve(contestants.size());
  for (TContestant& contestant : contestants) Append(std::move(contestant));
}

void ContestantRegistry::Append(TContestant contestant) {
  if (contestant.Name.empty()) throw Exception("A contestant needs a name");
  // The tab separates the cells of a report line, so a name holding one would shift the cells
  // after it.
  if (contestant.Name.find_first_of("\t\r\n") != std::string::npos)
    throw Exception("The contestant name \"" + contestant.Name + "\" holds a tab or a line end");
  if (IndexOf(contestant.Name) >= 0) throw Exception("Two contestants are named \"" + contestant.Name + "\"");
  if (!contestant.Routine) throw Exception("The contestant \"" + contestant.Name + "\" has no routine");
  // Reached only after every check has passed, so a raise leaves the list as it was.
  contestants_.push_back(std::move(contestant));
}

std::vector<int> ContestantRegistry::Indices() const {
  std::vector<int> indices(contestants_.size());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int>(i);
  return indices;
}

int ContestantRegistry::IndexOf(const std::string& name) const noexcept {
  for (std::size_t i = 0; i < contestants_.size(); ++i)
    if (contestants_[i].Name == name) return static_cast<int>(i);
  return -1;
}

void SelectFunction(const ContestantRegistry& registry, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= registry.Size()) throw Exception("Invalid Function Number");
  MorvaneFunction = registry[static_cast<std::size_t>(index)].Routine;
}

std::string FunctionAddressString(TMorvaneFunction routine) {
  char digits[9];
  // The zero padding keeps the length at 8: an address ending in 0x00001230 gives "00001230", and
  // AlignmentDigit can take index 7, here '0'.
  std::snprintf(digits, sizeof(digits), "%08X",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(routine) & 0xFFFFFFFFu));
  return digits;
}

char AlignmentDigit(TMorvaneFunction routine) { return FunctionAddressString(routine)[7]; }

}  // namespace morvane
