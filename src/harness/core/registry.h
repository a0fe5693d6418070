// The contestant registry: the one list of contestants, in the order of the
// main window's "Function Selection" group. Validation, benchmark, batch mode and
// the window all read the registry their workbench was given; tests give small
// ones, and contestants loaded at run time are appended after the built-ins.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "contestants/contract.h"

namespace morvane {

// The selected contestant; null until the main window's creation selects one.
extern TMorvaneFunction MorvaneFunction;

struct TContestant {
  std::string Name;  // display name, unique, without tabs
  TMorvaneFunction Routine = nullptr;
  std::string InstructionSet;  // "portable", "IA32", "MMX", ... as the contestant describes itself
  std::string Origin;          // empty for a built-in; the path of the library it was loaded from
};

class ContestantRegistry {
 public:
  // The 21 contestants compiled into the program, in their fixed order.
  static const ContestantRegistry& BuiltIn();

  ContestantRegistry() = default;
  explicit ContestantRegistry(std::vector<TContestant> contestants);

  // Adds a contestant after the others; a name that is empty, holds a tab or
  // line end, or is already taken, and a null routine, raise and add nothing.
  void Append(TContestant contestant);

  std::size_t Size() const noexcept { return contestants_.size(); }
  const TContestant& operator[](std::size_t index) const { return contestants_.at(index); }
  std::span<const TContestant> All() const noexcept { return contestants_; }
  // Every index, in order: what a run over all contestants takes.
  std::vector<int> Indices() const;
  // The index of the contestant of that name, or -1.
  int IndexOf(const std::string& name) const noexcept;

 private:
  std::vector<TContestant> contestants_;
};

// Stores the routine of row index in MorvaneFunction; any index outside the
// registry, -1 included, raises "Invalid Function Number" and changes nothing.
void SelectFunction(const ContestantRegistry& registry, int index);

// The low 32 bits of the routine's entry address as 8 upper-case hex digits.
std::string FunctionAddressString(TMorvaneFunction routine);
// Its last digit: where in a 16-byte block the routine's code begins.
char AlignmentDigit(TMorvaneFunction routine);

}  // namespace morvane
